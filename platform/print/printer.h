// The printer the album prints through. The host opens a print job (a PDF
// printer, see platform/print/pdfprinter.h) and hands it to TAlbum::print.
//
// Page geometry is in device pixels at the resolution the device context
// answers (LOGPIXELSX, LOGPIXELSY), the origin at the paper's top left.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/system/winapi.h"

// Scratch state the tabs keep across the pages of one print call.
struct TPrintWork {
    int pagesPrinted = 0;
    void* layout = nullptr;
    int capacity = 0;  // pictures per page; 0: the tab's own default
    // The names a category's pictures print under where the file name alone
    // is shared with another picture of it, by picture number; worked out
    // once for the category `namesOf`.
    const void* namesOf = nullptr;
    std::unordered_map<int, std::string> names;
};

// What prints under each picture (the image flags of a print call); none
// set means the usual caption and file name.
enum : unsigned {
    kLabelCaption = 1,
    kLabelKeywords = 2,
    kLabelPath = 4,
    kLabelDate = 8,  // the date taken, as the picture file says it
    kLabelDefault = kLabelCaption | kLabelPath,
};

// The lines under a picture, for printers that set them apart.
enum class TLabel { Caption, Keywords, Path, Date };

// Where the pages of one print call fall, worked out before the first page
// is drawn: the number of pages in all and the page each category starts on
// (from 1). Categories are known by their address only.
struct TPagePlan {
    int pagesInAll = 0;
    std::unordered_map<const void*, int> starts;
    int mostPictures = 0;  // the largest count of the contents page, for its column
    // The page `category` starts on; 0 when it has no page.
    int startOf(const void* category) const {
        const auto found = starts.find(category);
        return found != starts.end() ? found->second : 0;
    }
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
    // The height of a line of labels at `pointSize`, in device pixels; 0:
    // the tab reckons 1.2 times the size.
    virtual int labelLineHeight(int /*pointSize*/) { return 0; }
    // How many lines `text` takes at `pointSize` in a box `width` wide,
    // wrapped at words; a printer that does not wrap answers 1.
    virtual int captionLines(const char* /*text*/, int /*width*/, int /*pointSize*/) { return 1; }
    // One of the lines under a picture; the default draws it as a caption.
    virtual void drawLabel(TLabel kind, const char* text, const TPrintBox& box, int pointSize);
    // A line of a contents page: the title at the left, the count and the
    // page the category starts on (0: none) at the right and dot leaders
    // between, in the current font. The default prints it as one text line.
    virtual void printContentsLine(const char* title, int count, int startPage);
    // "title ........ count" in `out`, the dots filling kContentsLineWidth
    // characters (UTF-8 counted by characters), at least three of them;
    // then "  page N" when `startPage` is positive.
    static void formatContentsLine(char* out, int size, const char* title, int count,
                                   int startPage = 0);
    static constexpr int kContentsLineWidth = 60;
    // The page's place in its category and in the whole print ("page 14 of
    // 126 · 2 of 3 in Holidays"), in small print at the page foot. The
    // default prints nothing.
    virtual void printPagePlace(const char* /*text*/) {}
    // How many pages, the open one included, `lines` more text lines in the
    // current font take. A printer that never breaks a page answers 1.
    virtual int pagesForLines(int /*lines*/) { return 1; }

    // How many pictures the page's grid holds and in how many columns (0:
    // the tab chooses), announced by the page layout before the pictures
    // are printed; 0 until announced.
    void setPagePictures(int count, int columns = 0) {
        pagePictures_ = count > 0 ? count : 0;
        pageColumns_ = columns > 0 && columns <= pagePictures_ ? columns : 0;
    }
    int pagePictures() const { return pagePictures_; }
    int pageColumns() const { return pageColumns_; }

    // The plan of the print under way, set by the album before its pages.
    void setPagePlan(const TPagePlan& plan) { plan_ = plan; }
    const TPagePlan& pagePlan() const { return plan_; }
    // The number of the page being printed in the whole print (from 1), as
    // the album announces it at the start of each page; 0 when unknown.
    // A printer that breaks a page itself counts on from there.
    void setDocumentPage(int page) { documentPage_ = page > 0 ? page : 0; }
    int documentPage() const { return documentPage_; }

protected:
    int documentPage_ = 0;

private:
    int pagePictures_ = 0;
    int pageColumns_ = 0;
    TPagePlan plan_;
};
