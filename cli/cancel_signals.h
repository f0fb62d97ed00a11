// Ctrl-C (SIGINT), SIGTERM and SIGHUP during a long command: the first one
// asks the command to stop and removes the temporary file it names at
// once, from the handler, so that no signal leaves one behind; a second
// one ends the program as the signal's default would. A signal that was
// ignored (nohup, a background job) stays ignored.
//
//   CancelSignals signals(temporaryPath);
//   ... work, asking signals.raised() (a meter's isCancelled) ...
//   signals.keepFile();   // before the file takes its final name
//   if (signals.raised()) ... cancelled
//
// One at a time; installed on construction, the previous actions put back
// on destruction.
#pragma once

#include <signal.h>

#include <string>

namespace cli {

class CancelSignals {
public:
    explicit CancelSignals(const std::string& removeOnSignal);
    ~CancelSignals();
    CancelSignals(const CancelSignals&) = delete;
    CancelSignals& operator=(const CancelSignals&) = delete;

    // Whether one of the signals arrived since construction.
    static bool raised();
    // From now on a signal only asks to stop; the file stays where it is.
    void keepFile();

private:
    std::string path_;
    struct sigaction previous_[3]{};
};

}  // namespace cli
