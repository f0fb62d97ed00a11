/*
 * Each override writes its entry and then forwards to TMetrDlg, so the log grows beside the
 * meter's usual state. step and isCancelled also keep the step sum and the query count, which
 * decide when a cancel is played.
 */
#include "support/test_meter.h"

namespace {
std::string text(const char* s) {
    return s != nullptr ? s : "null";
}
}  // namespace

std::string TestMeter::log(const std::string& separator) const {
    std::string out;
    for (const std::string& call : calls_) {
        if (!out.empty()) out += separator;
        out += call;
    }
    return out;
}

int TestMeter::count(const std::string& entry) const {
    const bool byName = entry.find('(') == std::string::npos;
    int n = 0;
    for (const std::string& call : calls_) {
        if (byName ? call.compare(0, entry.size() + 1, entry + "(") == 0 : call == entry) ++n;
    }
    return n;
}

void TestMeter::close() {
    calls_.push_back("close()");
    TMetrDlg::close();
}

void TestMeter::setRange(int steps) {
    calls_.push_back("setRange(" + std::to_string(steps) + ")");
    TMetrDlg::setRange(steps);
}

void TestMeter::complete() {
    calls_.push_back("complete()");
    TMetrDlg::complete();
}

void TestMeter::step(int steps) {
    calls_.push_back("step(" + std::to_string(steps) + ")");
    stepsTaken_ += steps;
    TMetrDlg::step(steps);
}

void TestMeter::setText(const char* t) {
    calls_.push_back("setText(" + text(t) + ")");
    TMetrDlg::setText(t);
}

void TestMeter::setLabel(const char* label) {
    calls_.push_back("setLabel(" + text(label) + ")");
    TMetrDlg::setLabel(label);
}

void TestMeter::show() {
    calls_.push_back("show()");
    TMetrDlg::show();
}

// The query is counted before the test: with cancelAtCall(2) the first call leaves queries_ at 1
// and passes, the second makes it 2 and sets cancelled_. Nothing here clears that flag, and
// clearCalls leaves both counters running.
int TestMeter::isCancelled() {
    calls_.push_back("isCancelled()");
    ++queries_;
    if ((cancelAfterSteps_ > 0 && stepsTaken_ >= cancelAfterSteps_) ||
        (cancelAtCall_ > 0 && queries_ >= cancelAtCall_)) {
        cancelled_ = true;
    }
    return TMetrDlg::isCancelled();
}
