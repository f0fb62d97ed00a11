// A printer that prints into a PDF file: pages through cairo, text laid out
// by pango (fonts found through fontconfig), pictures as embedded JPEG
// thumbnails decoded ahead on worker threads (platform/print/thumbnails.h).
//
// The host opens the print job by constructing the printer with the output
// path and the paper, hands it to TAlbum::print, and closes the job with
// close() (or by destroying the printer).
//
//   TPdfPrinter printer("album.pdf", TPdfPrinter::Paper::A4);
//   album.print(&printer, ...);
//   if (!printer.close()) ... the PDF could not be written
//
// What the operations mean here. All positions are in device pixels at the
// printer's resolution (300 per inch unless chosen otherwise), counted from
// the top left of the paper.
// - The printable area is the paper less a 15 mm margin on every side. The
//   x and y offsets move the start of the text lines right and down from
//   that area's top left corner.
// - startPage begins a page (ending one left open); endPage ends it, and
//   does nothing when no page is open. Drawing with no page open begins one.
// - setFont(code, size): the font of the text that follows, size in
//   points. Every font code gives the sans-serif family (16 is the one the
//   album uses).
// - setMode(mode): 0 prints lines flush left, 1 centres them, 2 sets them
//   flush right; answers the previous mode.
// - putControl(0x8002) is a line feed: the current line moves down by one
//   line of the current font, leaving a blank line. Other codes are
//   ignored. Either way it answers the printer itself.
// - printLine prints the text on the current line, in the current font and
//   mode, cut with an ellipsis when wider than the printable area, and
//   moves the current line down. A line that would run into the foot of the
//   page goes onto a new page: the announced foot line is printed at the
//   foot of the full one first, and the new page starts at the top.
// - setFooter(text, code, size) announces the page's foot line and its
//   font; the announcement holds until the page is ended.
// - printFooter(text) prints the text on the last line of the printable
//   area, in the announced foot-line font (the current font when none was
//   announced) and the current mode.
// - pictureArea is the room between the current line and the foot line.
// - A page whose number in the whole print is known (documentPage) and that
//   shows no place of its own gets "page N of M" beside its foot line; a
//   page broken off by a long list counts on from the number announced.
#pragma once

#include <cairo.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/picturecheck.h"
#include "platform/print/printer.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontMap PangoFontMap;
class ThumbnailLoader;

class TPdfPrinter : public TPrinter {
public:
    enum class Paper { A4, Letter };
    struct Options {
        int resolution = 300;  // device pixels per inch, 72 to 1200
        int threads = 0;       // thumbnail workers; 0: one per processor
        int inMemory = 0;      // thumbnails held at once; 0: the loader's default
        int jpegQuality = 85;
        // Pictures of more pixels than this print as placeholders, never
        // decoded; <= 0: kDefaultMaxPixels.
        long long maxPixels = kDefaultMaxPixels;
        // Bytes of thumbnails decoded ahead at once; 0: the loader's default.
        long long memoryBudget = 0;
        // Bytes the decoders under way need together; 0:
        // kDefaultDecodeBudget. A picture whose decoder needs more decodes
        // alone, up to `decodeLimit` (0: the larger of the budget and
        // kDefaultDecodeLimit); above it, it prints as a placeholder
        // (TooCostly).
        long long decodeBudget = 0;
        long long decodeLimit = 0;
    };
    // A picture that printed as a placeholder, and why.
    struct Placeholder {
        std::string path;
        PictureCheck why;
    };

    // Opens the print job: creates (or replaces) the PDF file at `path`.
    // ok() tells whether that worked.
    TPdfPrinter(const std::string& path, Paper paper);
    TPdfPrinter(const std::string& path, Paper paper, const Options& options);
    ~TPdfPrinter() override;
    TPdfPrinter(const TPdfPrinter&) = delete;
    TPdfPrinter& operator=(const TPdfPrinter&) = delete;

    // "a4" or "letter" (any letter case); false for anything else.
    static bool paperFromName(const char* name, Paper& paper);
    // The paper's width and height in points (1/72 inch).
    static void paperSize(Paper paper, double& width, double& height);

    // True while the job is open and nothing failed.
    bool ok() const;
    // Ends an open page and closes the job; true when the whole file was
    // written. Later calls answer the same and do nothing.
    bool close();
    // The errno of the write, open or close that failed; 0 when none did
    // (a job that failed otherwise, out of memory say).
    int writeError() const { return writeError_; }
    // Pages begun so far (automatic page breaks included).
    int pageCount() const { return pages_; }
    int resolution() const { return resolution_; }
    const ThumbnailLoader* thumbnails() const { return loader_.get(); }
    // The pictures printed as placeholders so far, as they were found (a
    // picture drawn twice is named twice). Complete after close().
    const std::vector<Placeholder>& placeholders() const { return placeholders_; }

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

    TPrintBox pictureArea() override;
    int picturesAhead() const override;
    void expectPictures(const char* const* paths, int count, int width, int height) override;
    int drawPicture(const char* path, const TPrintBox& box) override;
    void drawFrame(const TPrintBox& box) override;
    void drawCaption(const char* text, const TPrintBox& box, int pointSize) override;
    int captionLines(const char* text, int width, int pointSize) override;
    int labelLineHeight(int pointSize) override;
    void drawLabel(TLabel kind, const char* text, const TPrintBox& box, int pointSize) override;
    void printContentsLine(const char* title, int count, int startPage) override;
    void printPagePlace(const char* text) override;
    int pagesForLines(int lines) override;

    // Characters laid out so far that no installed font has a glyph for
    // (they print as boxes).
    int unknownGlyphs() const { return unknownGlyphs_; }

private:
    static cairo_status_t writeBytes(void* closure, const unsigned char* data, unsigned int length);
    class Device : public DeviceContext {
    public:
        int deviceCaps(int index) const override;
        int ppi = 300, width = 0, height = 0;
    };

    // A page ended but not yet drawn: its drawing waits until its pictures
    // are decoded, so that the album goes on to the next pages (and their
    // pictures are decoded) meanwhile.
    struct Page {
        std::vector<std::function<void()>> draw;
        std::vector<std::string> pictures;
    };
    void ensurePage();
    void breakPage();
    void finishPage();
    // Draws the pages waiting, oldest first: all of them, or those whose
    // pictures are decoded and as many more as it takes to leave the loader
    // room for decoding ahead.
    void drawPages(bool all);
    void defer(std::function<void()> draw) { page_.draw.push_back(std::move(draw)); }
    void text(const std::string& text, int pointSize, int x, int y, int width, int height,
              int align);
    void frame(const TPrintBox& box);
    void caption(const std::string& text, const TPrintBox& box, int pointSize);
    void label(TLabel kind, const std::string& text, const TPrintBox& box, int pointSize);
    void printPlace(const std::string& text);
    int lineHeight(int pointSize) const;
    // Lays `text` out in `pointSize` in a box `width` wide (0: no limit),
    // one line unless `height` allows more (in pixels, or below 0 as that
    // many lines); answers the layout's height.
    int layOut(const char* text, int pointSize, int width, int height, int align);
    void showAt(int x, int y);
    int footTop() const;  // where the foot line begins
    int px(double mm) const;

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    PangoFontMap* fontMap_ = nullptr;
    PangoLayout* layout_ = nullptr;
    std::unique_ptr<ThumbnailLoader> loader_;
    Options options_;
    Device dc_;
    int resolution_ = 300;
    int pageWidth_ = 0, pageHeight_ = 0, margin_ = 0;
    int xOffset_ = 0, yOffset_ = 0;
    bool open_ = false;    // the job
    bool closed_ = false;  // close() ran
    bool written_ = false;
    int fd_ = -1;
    int writeError_ = 0;
    bool pageOpen_ = false;
    int pages_ = 0;
    int cursorY_ = 0;
    int fontCode_ = 16, pointSize_ = 10;
    int mode_ = 0;
    bool footerAnnounced_ = false;
    std::string footerText_;
    int footerPointSize_ = 8;
    int footLineTop_ = -1;  // where this page's printed foot line began; -1: none yet
    bool placed_ = false;   // this page shows its place
    int unknownGlyphs_ = 0;
    Page page_;  // the open page
    std::deque<Page> waiting_;
    int waitingPictures_ = 0;
    std::vector<Placeholder> placeholders_;
};
