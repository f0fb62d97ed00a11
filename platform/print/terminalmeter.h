// A meter display for the command line: one progress line on standard
// error (title, label, text, a bar and the steps), redrawn in place, when
// standard error is a terminal; silent otherwise. While a display is alive,
// Ctrl-C (SIGINT) asks the meter to stop instead of ending the program; a
// second Ctrl-C ends it as before when nothing else handled SIGINT.
//
//   auto display = std::make_shared<TerminalMeterDisplay>();
//   setMeterDisplay(display);
//   ... run the batch with a TMetrDlg ...
//   setMeterDisplay(nullptr);
#pragma once

#include <functional>
#include <string>

#include "platform/print/metrdlg.h"

class TerminalMeterDisplay : public MeterDisplay {
public:
    // What a title, label or text becomes on the line: the host makes the
    // names it shows safe for its terminal. None: drawn as they are.
    using TextFilter = std::function<std::string(const std::string&)>;

    // Draws on `fd` (standard error by default) when it is a terminal.
    // Installs the SIGINT handler; the first display alive installs it and
    // the last one to go puts the previous handler back.
    explicit TerminalMeterDisplay(int fd = 2, TextFilter filter = {});
    ~TerminalMeterDisplay() override;
    TerminalMeterDisplay(const TerminalMeterDisplay&) = delete;
    TerminalMeterDisplay& operator=(const TerminalMeterDisplay&) = delete;

    // Redraws the line of a shown meter.
    void update(const TMetrDlg& meter) override;
    // Ends the line of a meter that was drawn.
    void closed(const TMetrDlg& meter) override;
    // Nonzero once SIGINT arrived while a display was alive.
    int isCancelled() override;

    // Forgets an earlier Ctrl-C, for the next operation.
    void resetCancel();
    // Whether the display draws (its descriptor is a terminal).
    bool drawing() const { return drawing_; }

    // The line drawn for `meter` in `columns` columns (without control
    // characters); kept apart so it can be checked without a terminal.
    static std::string formatLine(const TMetrDlg& meter, int columns, bool cancelling,
                                  const TextFilter& filter = {});

private:
    int columns() const;
    void writeAll(const std::string& bytes) const;

    int fd_;
    TextFilter filter_;
    bool drawing_;
    bool lineOpen_ = false;
};
