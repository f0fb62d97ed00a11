// The progress meter: its state, shown through the installed display.
#include "platform/print/metrdlg.h"

#include <climits>
#include <mutex>
#include <utility>

namespace {

std::mutex displayMutex;
std::shared_ptr<MeterDisplay>& installedDisplay() {
    static std::shared_ptr<MeterDisplay> display;
    return display;
}

// Held for the length of one call, so a display swapped meanwhile stays alive.
std::shared_ptr<MeterDisplay> currentDisplay() {
    return meterDisplay();
}

}  // namespace

void setMeterDisplay(std::shared_ptr<MeterDisplay> display) {
    std::shared_ptr<MeterDisplay> previous;
    {
        std::lock_guard<std::mutex> lock(displayMutex);
        previous = std::exchange(installedDisplay(), std::move(display));
    }
    // `previous` goes here, outside the lock: its destructor may do work.
}

std::shared_ptr<MeterDisplay> meterDisplay() {
    std::lock_guard<std::mutex> lock(displayMutex);
    return installedDisplay();
}

TMetrDlg::TMetrDlg() = default;

// The first path and the flag are the dialog's business on the old system;
// nothing here shows them.
TMetrDlg::TMetrDlg(TWindow*, HWND, const char*, const char* title, int)
    : title_(title != nullptr ? title : "") {}

TMetrDlg::~TMetrDlg() {
    // A meter that goes while shown still leaves its display tidy.
    if (shown_) {
        shown_ = false;
        if (auto display = currentDisplay()) display->closed(*this);
    }
}

void TMetrDlg::close() {
    const bool wasShown = shown_;
    shown_ = false;
    if (!wasShown) return;
    if (auto display = currentDisplay()) display->closed(*this);
}

void TMetrDlg::setRange(int steps) {
    range_ = steps > 0 ? steps : 0;
    position_ = 0;
    if (auto display = currentDisplay()) display->update(*this);
}

void TMetrDlg::complete() {
    position_ = range_;
    if (auto display = currentDisplay()) display->update(*this);
}

void TMetrDlg::step(int steps) {
    const long long next = static_cast<long long>(position_) + steps;
    position_ = next > INT_MAX ? INT_MAX : next < 0 ? 0 : static_cast<int>(next);
    if (auto display = currentDisplay()) display->update(*this);
}

void TMetrDlg::setText(const char* text) {
    text_ = text != nullptr ? text : "";
    if (auto display = currentDisplay()) display->update(*this);
}

void TMetrDlg::setLabel(const char* label) {
    label_ = label != nullptr ? label : "";
    if (auto display = currentDisplay()) display->update(*this);
}

void TMetrDlg::show() {
    shown_ = true;
    if (auto display = currentDisplay()) display->update(*this);
}

int TMetrDlg::isCancelled() {
    if (!cancelled_) {
        if (auto display = currentDisplay(); display && display->isCancelled() != 0) {
            cancelled_ = true;
        }
    }
    return cancelled_ ? 1 : 0;
}
