// The progress of the long commands told as a user counts it: the album
// of how many a merge is at, the page of how many a print is at, each with
// one bar for the whole command rather than one per album or category.
#pragma once

#include <functional>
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

// A print of `pages` pages in all; `done` tells how many have begun.
class PrintProgress : public MeterDisplay {
public:
    PrintProgress(int pages, std::function<int()> done);
    ~PrintProgress() override;
    void update(const TMetrDlg& meter) override;
    void closed(const TMetrDlg& meter) override;
    int isCancelled() override;
    // The line drawn on a terminal of `columns` columns.
    std::string line(const TMetrDlg& meter, int columns) const;

private:
    std::unique_ptr<TerminalMeterDisplay> terminal_;
    int pages_;
    std::function<int()> done_;
    std::string logged_;
    bool lineOpen_ = false;
};

// Installs a display for the lifetime of the object.
class ProgressScope {
public:
    explicit ProgressScope(std::shared_ptr<MeterDisplay> display);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    bool cancelled() const;

private:
    std::shared_ptr<MeterDisplay> display_;
};

}  // namespace cli
