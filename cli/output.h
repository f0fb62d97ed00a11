// Where the commands write: results to standard output, messages and
// progress to standard error.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/print/metrdlg.h"

class TerminalMeterDisplay;

namespace cli {

// One line of result on standard output.
void result(const std::string& line);
// A JSON document on standard output. Texts from album files that are not
// valid UTF-8 come out with replacement characters rather than failing.
void resultJson(const nlohmann::json& document);
// One line of message on standard error, after "album: ".
void message(const std::string& line);

// The meter display of the long commands: the terminal's progress line
// when standard error is a terminal; otherwise one line per album or job
// the meter names, so that logs show progress too. Ctrl-C asks the meter
// to stop either way.
class CommandMeterDisplay : public MeterDisplay {
public:
    CommandMeterDisplay();
    ~CommandMeterDisplay() override;
    void update(const TMetrDlg& meter) override;
    void closed(const TMetrDlg& meter) override;
    int isCancelled() override;

private:
    std::unique_ptr<TerminalMeterDisplay> terminal_;
    std::string lastLine_;
};

// Installs a CommandMeterDisplay for the lifetime of the object.
class MeterScope {
public:
    MeterScope();
    ~MeterScope();
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;
    bool cancelled() const;

private:
    std::shared_ptr<CommandMeterDisplay> display_;
};

}  // namespace cli
