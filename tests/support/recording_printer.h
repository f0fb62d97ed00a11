// A printer for tests: writes down every call in order and keeps the pages
// it was given, each as the lines printed on it.
//
// Entries: "getDC()", "setXOffset(0)", "setYOffset(0)", "startPage()",
// "endPage()", "setFont(16,18)", "setMode(1)", "putControl(0x8002)",
// "printLine(Album FAMILY.ALB)", "setFooter(Printed by ...,16,8)",
// "printFooter(Printed by ...)". Every call is written down, also an
// endPage on a page already ended, which changes nothing else.
//
// getDC answers a device context whose LOGPIXELSX and LOGPIXELSY are fixed
// (300 unless set). Failure hooks: getDC can answer null, putControl can
// answer null, and onCall runs after each call is written down (a test can
// cancel a meter there, for instance).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/print/printer.h"
#include "platform/system/winapi.h"

// A device context with fixed pixels per inch; other capabilities are 0.
class FixedDeviceContext : public DeviceContext {
public:
    explicit FixedDeviceContext(int ppiX = 300, int ppiY = 300) : ppiX_(ppiX), ppiY_(ppiY) {}
    int deviceCaps(int index) const override;
    void set(int ppiX, int ppiY) {
        ppiX_ = ppiX;
        ppiY_ = ppiY;
    }

private:
    int ppiX_, ppiY_;
};

class RecordingPrinter : public TPrinter {
public:
    struct Page {
        std::vector<std::string> lines;  // printLine texts and the printed foot line
        bool ended = false;
    };

    explicit RecordingPrinter(int ppiX = 300, int ppiY = 300) : dc_(ppiX, ppiY) {}

    HDC getDC() override;
    void setXOffset(int offset) override;
    void setYOffset(int offset) override;
    void startPage() override;
    void endPage() override;
    void setFont(int fontCode, int pointSize) override;
    int setMode(int mode) override;
    TPrinter* putControl(int code) override;
    void printLine(const char* text) override;
    void setFooter(const char* text, int fontCode, int pointSize) override;
    void printFooter(const char* text) override;

    const std::vector<std::string>& calls() const { return calls_; }
    std::string log(const std::string& separator = " ") const;
    // The number of entries equal to `entry`, or, for a name without
    // parentheses, of calls of that operation.
    int count(const std::string& entry) const;
    void clearCalls() { calls_.clear(); }

    const std::vector<Page>& pages() const { return pages_; }
    int pagesEnded() const;
    // Lines printed while no page was open.
    const std::vector<std::string>& strayLines() const { return stray_; }
    bool pageOpen() const { return !pages_.empty() && !pages_.back().ended; }
    int mode() const { return mode_; }
    int fontCode() const { return fontCode_; }
    int pointSize() const { return pointSize_; }
    const std::string& footer() const { return footer_; }
    FixedDeviceContext& deviceContext() { return dc_; }

    // Failure hooks.
    void setNullDC(bool on) { nullDC_ = on; }
    void setNullControl(bool on) { nullControl_ = on; }
    std::function<void(const std::string& entry)> onCall;

private:
    void record(std::string entry);
    Page* currentPage();  // null when no page is open

    FixedDeviceContext dc_;
    std::vector<std::string> calls_;
    std::vector<Page> pages_;
    std::vector<std::string> stray_;
    int mode_ = 0;
    int fontCode_ = 0;
    int pointSize_ = 0;
    std::string footer_;
    bool nullDC_ = false;
    bool nullControl_ = false;
};
