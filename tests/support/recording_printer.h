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
// (300 unless set). Given a picture area (setPictureArea) it draws every
// picture and keeps the labels drawn under them with each page; the page
// place, the labels and the page's number in the whole print are kept
// with the page, not written down as calls. Failure hooks: getDC can answer null, putControl can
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
    struct Label {
        TLabel kind;
        std::string text;
        TPrintBox box;
    };
    struct Page {
        std::vector<std::string> lines;  // printLine texts and the printed foot line
        bool ended = false;
        std::string place;     // printPagePlace
        int documentPage = 0;  // as announced when the page began
        std::vector<Label> labels;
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
    TPrintBox pictureArea() override { return area_; }
    int drawPicture(const char* path, const TPrintBox& box) override;
    void drawLabel(TLabel kind, const char* text, const TPrintBox& box, int pointSize) override;
    int captionLines(const char* text, int width, int pointSize) override;
    void printPagePlace(const char* text) override;
    int pagesForLines(int lines) override;

    // Room for pictures on every page (empty: lines of text only).
    void setPictureArea(const TPrintBox& area) { area_ = area; }
    // Captions wrap as if each character were `pixels` wide (0: never).
    void setCharacterWidth(int pixels) { characterWidth_ = pixels; }
    // A list of lines breaks onto a new page every `lines` lines (0: never).
    void setLinesPerPage(int lines) { linesPerPage_ = lines; }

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
    TPrintBox area_;
    int characterWidth_ = 0;
    int linesPerPage_ = 0;
};
