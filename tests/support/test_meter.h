// A progress meter for tests: writes down every call in order, keeps the
// meter's state through TMetrDlg, and can play a user who cancels.
//
// Entries: "close()", "setRange(5)", "complete()", "step(1)",
// "setText(Merging pictures)", "setLabel(Merging album FAMILY.ALB)",
// "show()", "isCancelled()".
//
//   TestMeter meter;
//   meter.cancelAfterSteps(3);   // isCancelled answers 1 once 3 steps were taken
//   meter.cancelAtCall(2);       // ... or from the 2nd isCancelled call on
// Either option makes the answer stick, as a real meter's does.
#pragma once

#include <string>
#include <vector>

#include "platform/print/metrdlg.h"

class TestMeter : public TMetrDlg {
public:
    TestMeter() = default;
    // As the batch merge builds its meter; the title is kept by TMetrDlg.
    TestMeter(TWindow* parent, HWND hwnd, const char* firstPath, const char* title, int flag)
        : TMetrDlg(parent, hwnd, firstPath, title, flag) {}

    // Cancel once `steps` steps (the sum of step() arguments) were taken; 0 turns it off.
    void cancelAfterSteps(int steps) { cancelAfterSteps_ = steps; }
    // Cancel from the `call`-th isCancelled call on (from 1); 0 turns it off.
    void cancelAtCall(int call) { cancelAtCall_ = call; }

    const std::vector<std::string>& calls() const { return calls_; }
    std::string log(const std::string& separator = " ") const;
    // The number of entries equal to `entry`, e.g. count("complete()"), or,
    // for a name without parentheses, of calls of that operation.
    int count(const std::string& entry) const;
    int stepsTaken() const { return stepsTaken_; }
    int cancelQueries() const { return queries_; }
    void clearCalls() { calls_.clear(); }

    void close() override;
    void setRange(int steps) override;
    void complete() override;
    void step(int steps) override;
    void setText(const char* text) override;
    void setLabel(const char* label) override;
    void show() override;
    int isCancelled() override;

private:
    std::vector<std::string> calls_;
    int cancelAfterSteps_ = 0;
    int cancelAtCall_ = 0;
    int stepsTaken_ = 0;
    int queries_ = 0;
};
