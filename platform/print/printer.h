// The printer the album prints through. The host opens a print job (a PDF
// printer, see platform/pdfprinter.h) and hands it to TAlbum::print.
//
// Page geometry is in device pixels at the resolution the device context
// answers (LOGPIXELSX, LOGPIXELSY), the origin at the paper's top left.
#pragma once

#include "platform/system/winapi.h"

// Scratch state the tabs keep across the pages of one print call.
struct TPrintWork {
    int pagesPrinted = 0;
    void* layout = nullptr;
    int capacity = 0;  // pictures per page; 0: the tab's own default
};

// What a printer's device context answers besides the resolution: the
// printable width and height, in device pixels.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;

// A rectangle on the page, in device pixels.
struct TPrintBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

class TPrinter {
public:
    virtual ~TPrinter() = default;

    virtual HDC getDC() = 0;
    virtual void setXOffset(int offset) = 0;
    virtual void setYOffset(int offset) = 0;
    virtual void startPage() = 0;
    // Ends the page; a second endPage on a page already ended does nothing.
    virtual void endPage() = 0;
    virtual void setFont(int fontCode, int pointSize) = 0;
    // Sets the print mode; returns the previous one.
    virtual int setMode(int mode) = 0;
    virtual TPrinter* putControl(int code) = 0;
    virtual void printLine(const char* text) = 0;
    virtual void setFooter(const char* text, int fontCode, int pointSize) = 0;
    virtual void printFooter(const char* text) = 0;

    // ---- pictures and page furniture ----
    // A printer that prints only lines of text keeps these defaults: it has
    // no room for pictures, so the tabs print a line per picture instead.

    // The page's room for pictures: below what the page printed so far and
    // above its foot line. Empty: text lines only.
    virtual TPrintBox pictureArea() { return {}; }
    // How many pictures the printer wants announced ahead of drawing them.
    virtual int picturesAhead() const { return 0; }
    // Announces pictures about to be drawn, in drawing order, at the size
    // of the box they will be drawn into, so they can be prepared early.
    // Announcing a picture already announced changes nothing.
    virtual void expectPictures(const char* const* /*paths*/, int /*count*/, int /*width*/,
                                int /*height*/) {}
    // Draws the picture at `path` centred in `box`, scaled to fit with its
    // aspect kept. 0 when the file cannot be read or decoded: nothing is
    // drawn then.
    virtual int drawPicture(const char* /*path*/, const TPrintBox& /*box*/) { return 0; }
    // A thin frame along the edge of `box`.
    virtual void drawFrame(const TPrintBox& /*box*/) {}
    // `text` centred in `box` at `pointSize`, on as many lines as the box
    // holds; what does not fit is cut with an ellipsis.
    virtual void drawCaption(const char* /*text*/, const TPrintBox& /*box*/, int /*pointSize*/) {}
    // A line of a contents page: the title at the left, the count at the
    // right and dot leaders between, in the current font. The default
    // prints it as one text line.
    virtual void printContentsLine(const char* title, int count);
    // "title ........ count" in `out`, the dots filling kContentsLineWidth
    // characters, at least three of them.
    static void formatContentsLine(char* out, int size, const char* title, int count);
    static constexpr int kContentsLineWidth = 60;
    // The page's place in its category ("page 2 of 3"), in small print at
    // the page foot. The default prints nothing.
    virtual void printPagePlace(const char* /*text*/) {}

    // How many pictures the page's grid holds, announced by the page layout
    // before the pictures are printed; 0 until announced.
    void setPagePictures(int count) { pagePictures_ = count > 0 ? count : 0; }
    int pagePictures() const { return pagePictures_; }

private:
    int pagePictures_ = 0;
};
