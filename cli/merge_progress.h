// The progress of a merge of many albums: which album of how many is under
// way, and one bar for the whole merge rather than one per album.
#pragma once

#include <memory>
#include <string>

#include "platform/print/metrdlg.h"

class TerminalMeterDisplay;

namespace cli {

class MergeProgress : public MeterDisplay {
public:
    explicit MergeProgress(int albums);
    ~MergeProgress() override;
    void update(const TMetrDlg& meter) override;
    void closed(const TMetrDlg& meter) override;
    int isCancelled() override;

    // The album under way (from 1; 0 before the first) and the share of
    // the whole merge done, in thousandths.
    int album() const { return album_; }
    int permille() const;
    // The line drawn on a terminal of `columns` columns.
    std::string line(const TMetrDlg& meter, int columns) const;

private:
    std::unique_ptr<TerminalMeterDisplay> terminal_;  // Ctrl-C, and the terminal
    int albums_;
    int album_ = 0;
    std::string label_;
    int within_ = 0;  // thousandths of the album under way
    bool copying_ = false;
    bool lineOpen_ = false;
    void follow(const TMetrDlg& meter);
};

// Installs a MergeProgress for the lifetime of the object.
class MergeProgressScope {
public:
    explicit MergeProgressScope(int albums);
    ~MergeProgressScope();
    MergeProgressScope(const MergeProgressScope&) = delete;
    MergeProgressScope& operator=(const MergeProgressScope&) = delete;
    bool cancelled() const;

private:
    std::shared_ptr<MergeProgress> display_;
};

}  // namespace cli
