// The PDF printer: cairo pages, pango text, libvips thumbnails.
#include "platform/print/pdfprinter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "platform/print/picturefile.h"
#include "platform/print/thumbnails.h"

namespace {

// Lengths in millimetres reach the page through px(), so they follow the resolution: at 300 dpi
// the margin is 177 pixels and the gap 24.
constexpr double kMarginMm = 15.0;
constexpr double kGapMm = 2.0;
constexpr int kPlacePointSize = 8;

// Every font code maps to the sans-serif family.
const char* familyFor(int) {
    return "Sans";
}

// Any mode other than 1 or 2 is set flush left, so setMode can store its argument unchecked.
PangoAlignment alignmentFor(int mode) {
    switch (mode) {
        case 1:
            return PANGO_ALIGN_CENTER;
        case 2:
            return PANGO_ALIGN_RIGHT;
        default:
            return PANGO_ALIGN_LEFT;
    }
}

}  // namespace

// The area reported is the page inside its margins, as the constructor computed it; offsets set
// later do not shrink it. An index not listed answers 0.
int TPdfPrinter::Device::deviceCaps(int index) const {
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return ppi;
        case HORZRES:
            return width;
        case VERTRES:
            return height;
        default:
            return 0;
    }
}

// Case does not matter. On a null or unknown name the result is false and `paper` keeps the value
// it came with.
bool TPdfPrinter::paperFromName(const char* name, Paper& paper) {
    if (name == nullptr) return false;
    if (strcasecmp(name, "a4") == 0) {
        paper = Paper::A4;
        return true;
    }
    if (strcasecmp(name, "letter") == 0) {
        paper = Paper::Letter;
        return true;
    }
    return false;
}

// Sizes are in points, 72 to the inch: Letter is 612 by 792, A4 about 595.3 by 841.9. Whatever is
// not Letter gets A4.
void TPdfPrinter::paperSize(Paper paper, double& width, double& height) {
    if (paper == Paper::Letter) {
        width = 612.0;
        height = 792.0;
    } else {
        width = 210.0 / 25.4 * 72.0;
        height = 297.0 / 25.4 * 72.0;
    }
}

TPdfPrinter::TPdfPrinter(const std::string& path, Paper paper)
    : TPdfPrinter(path, paper, Options{}) {}

// Sets up the job in steps and raises open_ last. When the file or the surface fails, it returns
// early with open_ still false: the drawing calls then do nothing, close() reports false, and the
// destructor frees what was made.
TPdfPrinter::TPdfPrinter(const std::string& path, Paper paper, const Options& options)
    : options_(options) {
    resolution_ = std::clamp(options.resolution, 72, 1200);
    double widthPt = 0, heightPt = 0;
    paperSize(paper, widthPt, heightPt);
    // Layout is done in whole pixels of the chosen resolution while the surface is sized in
    // points. A4 at 300 dpi becomes 2480 by 3508 pixels, and 2126 by 3154 inside the margins.
    pageWidth_ = int(std::lround(widthPt / 72.0 * resolution_));
    pageHeight_ = int(std::lround(heightPt / 72.0 * resolution_));
    margin_ = px(kMarginMm);
    dc_.ppi = resolution_;
    dc_.width = pageWidth_ - 2 * margin_;
    dc_.height = pageHeight_ - 2 * margin_;

    // Written through a descriptor of our own, so that a failed write
    // keeps its errno: a full disk is said as such.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) {
        writeError_ = errno;
        return;
    }
    surface_ =
        cairo_pdf_surface_create_for_stream(&TPdfPrinter::writeBytes, this, widthPt, heightPt);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "albumengine");
    cr_ = cairo_create(surface_);
    // From here on one cairo unit is one printer pixel, so the layout's integer coordinates go to
    // cairo as they are. At 300 dpi the factor is 0.24 points a pixel.
    cairo_scale(cr_, 72.0 / resolution_, 72.0 / resolution_);
    // A font map of the job's own: the fonts it loaded go with it.
    fontMap_ = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(fontMap_);
    pango_cairo_update_context(cr_, context);
    // Unhinted metrics: text scales exactly with the resolution.
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, fontOptions);
    cairo_font_options_destroy(fontOptions);
    layout_ = pango_layout_new(context);
    // The layout holds its own reference to the context, so this one can go at once.
    g_object_unref(context);

    ThumbnailLoader::Options loaderOptions;
    loaderOptions.threads = options.threads;
    loaderOptions.inMemory = options.inMemory;
    loaderOptions.jpegQuality = options.jpegQuality;
    loaderOptions.maxPixels = options.maxPixels;
    loaderOptions.decodeBudget = options.decodeBudget;
    loaderOptions.decodeLimit = options.decodeLimit;
    loaderOptions.memoryBudget = options.memoryBudget;
    loader_ = std::make_unique<ThumbnailLoader>(loaderOptions);
    open_ = true;
}

// The surface and descriptor are still here when construction stopped early, since close() returns
// before its own cleanup then. The surface goes first, because cairo may still write through the
// descriptor while it is destroyed.
TPdfPrinter::~TPdfPrinter() {
    close();
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (fd_ >= 0) ::close(fd_);
}

// Cairo hands over the PDF's bytes here. Short writes continue where they stopped and an
// interrupted one is repeated. The first error is kept in writeError_ and makes later calls fail
// at once, so the errno reported is that of the original failure.
cairo_status_t TPdfPrinter::writeBytes(void* closure, const unsigned char* data,
                                       unsigned int length) {
    auto* printer = static_cast<TPdfPrinter*>(closure);
    if (printer->writeError_ != 0) return CAIRO_STATUS_WRITE_ERROR;
    for (unsigned int done = 0; done < length;) {
        const ssize_t n = ::write(printer->fd_, data + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, and trying again could loop for ever, so
            // it is recorded as a full disk.
            printer->writeError_ = n < 0 ? errno : ENOSPC;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        done += unsigned(n);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The test of open_ comes first because cr_ and surface_ are null once closed. It also makes this
// false after a successful close(), whose own result tells whether the file was written.
bool TPdfPrinter::ok() const {
    return open_ && cairo_status(cr_) == CAIRO_STATUS_SUCCESS &&
           cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
}

// Draws what is still waiting, then takes the job down in order: the queued drawing needs the
// loader, layout and cairo context, and finishing the surface writes the rest of the file, so the
// descriptor closes last. A second call repeats the first result.
bool TPdfPrinter::close() {
    if (closed_) return written_;
    closed_ = true;
    if (!open_) return false;
    if (pageOpen_) endPage();
    drawPages(true);
    loader_.reset();
    // Read before cr_ is destroyed: an error in drawing stays on the context and need not show on
    // the surface.
    const bool drawn = cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
    g_object_unref(layout_);
    layout_ = nullptr;
    g_object_unref(fontMap_);
    fontMap_ = nullptr;
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    written_ = drawn && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    // Closing can be the first to report a failed write, so its error counts as well, unless an
    // earlier one is already kept. An interrupted close is not taken as a failure.
    if (fd_ >= 0 && ::close(fd_) != 0 && writeError_ == 0 && errno != EINTR) {
        writeError_ = errno;
        written_ = false;
    }
    fd_ = -1;
    open_ = false;
    return written_;
}

int TPdfPrinter::px(double mm) const {
    return int(std::lround(mm / 25.4 * resolution_));
}

HDC TPdfPrinter::getDC() {
    return &dc_;
}

// Held to half the printable width, so a line keeps at least the other half. The offset counts
// from the next line or box on.
void TPdfPrinter::setXOffset(int offset) {
    xOffset_ = std::clamp(offset, 0, dc_.width / 2);
}

// Held to half the printable height. The cursor of a page under way stays where it is; the next
// page starts at the new offset.
void TPdfPrinter::setYOffset(int offset) {
    yOffset_ = std::clamp(offset, 0, dc_.height / 2);
}

// Ends a page still open before starting the next. A foot line top of -1 means none is printed
// yet. documentPage_ is left alone here, while breakPage advances it.
void TPdfPrinter::startPage() {
    if (!open_) return;
    if (pageOpen_) endPage();
    pageOpen_ = true;
    ++pages_;
    cursorY_ = margin_ + yOffset_;
    footLineTop_ = -1;
    placed_ = false;
}

// Forgets the announced footer without printing it: breakPage is what prints one unasked. A
// document's last page therefore needs its own printFooter before this call, and the next document
// its own setFooter.
void TPdfPrinter::endPage() {
    if (!open_ || !pageOpen_) return;
    finishPage();
    pageOpen_ = false;
    footerAnnounced_ = false;
    footerText_.clear();
}

void TPdfPrinter::ensurePage() {
    if (open_ && !pageOpen_) startPage();
}

// Moves on to a new page within one document. The footer has to be printed before finishPage hands
// the page over, and is skipped if the caller already printed a foot line. pageOpen_ and the
// announcement stay, so the following pages get the footer too.
void TPdfPrinter::breakPage() {
    if (footerAnnounced_ && footLineTop_ < 0) printFooter(footerText_.c_str());
    finishPage();
    ++pages_;
    if (documentPage_ > 0) ++documentPage_;
    cursorY_ = margin_ + yOffset_;
    footLineTop_ = -1;
    placed_ = false;
}

// Queues the page with its picture count, then draws whichever pages are due. page_ is replaced
// explicitly because a moved-from object has no contents to rely on.
void TPdfPrinter::finishPage() {
    waitingPictures_ += int(page_.pictures.size());
    waiting_.push_back(std::move(page_));
    page_ = Page{};
    drawPages(false);
}

// Draws waiting pages strictly oldest first, stopping at the first whose pictures are not all
// decoded, since cairo emits pages in the order they are shown. With `all`, or once too much
// waits, a page is drawn without asking whether its pictures are ready.
void TPdfPrinter::drawPages(bool all) {
    // Pictures of waiting pages stay in the loader until drawn: at most half
    // of it, so that the other half decodes the pages to come.
    constexpr std::size_t kMostWaiting = 8;
    const int budget = loader_ != nullptr ? loader_->limit() / 2 : 0;
    while (!waiting_.empty()) {
        const Page& oldest = waiting_.front();
        // With a loader limit of 16 the budget is 8 pictures: two waiting pages of 6 make 12, so
        // the older one is forced out, which leaves 6. A ninth waiting page forces the oldest as
        // well, even if it has no pictures.
        const bool forced = all || waiting_.size() > kMostWaiting || waitingPictures_ > budget;
        if (!forced) {
            bool decoded = true;
            for (const std::string& path : oldest.pictures) {
                if (!loader_->ready(path)) {
                    decoded = false;
                    break;
                }
            }
            if (!decoded) return;
        }
        Page page = std::move(waiting_.front());
        waiting_.pop_front();
        waitingPictures_ -= int(page.pictures.size());
        for (auto& draw : page.draw) draw();
        cairo_show_page(cr_);
    }
}

void TPdfPrinter::setFont(int fontCode, int pointSize) {
    fontCode_ = fontCode;
    pointSize_ = std::clamp(pointSize, 1, 200);
}

// Hands back the mode it replaces, so that a caller can restore it. The mode aligns the text of
// printLine and printFooter.
int TPdfPrinter::setMode(int mode) {
    const int previous = mode_;
    mode_ = mode;
    return previous;
}

// Code 0x8002 moves the cursor down one line without checking for the end of the page; the next
// printLine makes the break if one is due. Other codes do nothing.
TPrinter* TPdfPrinter::putControl(int code) {
    if (open_ && code == 0x8002) {
        ensurePage();
        cursorY_ += lineHeight(pointSize_);
    }
    return this;
}

// At 200 dpi a 10 point line is 33.3 pixels, so 34. Page breaks and foot lines are reckoned from
// this figure, not from the measured text.
int TPdfPrinter::lineHeight(int pointSize) const {
    // Line spacing of the sans-serif face: 1.2 em, rounded up.
    return int(std::ceil(pointSize * 1.2 * resolution_ / 72.0));
}

// Fills the one shared layout_ and returns its height in pixels; whatever is shown or measured
// next must come before another call. A width of 0 or less means no limit and no ellipsis. A
// positive height limits pixels, a negative one counts lines (-3 is three lines), and 0 keeps the
// text to a single line.
int TPdfPrinter::layOut(const char* text, int pointSize, int width, int height, int align) {
    // Pango wants valid UTF-8, and names or captions may hold other bytes; the bad ones become
    // replacement characters.
    gchar* valid = g_utf8_make_valid(text != nullptr ? text : "", -1);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, familyFor(fontCode_));
    // The absolute size is in the page's own pixels, which keeps Pango from applying a resolution
    // of its own on top.
    pango_font_description_set_absolute_size(font,
                                             pointSize * double(resolution_) / 72.0 * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);
    pango_layout_set_width(layout_, width > 0 ? width * PANGO_SCALE : -1);
    pango_layout_set_ellipsize(layout_, width > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    if (height != 0) {
        pango_layout_set_single_paragraph_mode(layout_, FALSE);
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_height(layout_, height > 0 ? height * PANGO_SCALE : height);
    } else {
        pango_layout_set_single_paragraph_mode(layout_, TRUE);
        pango_layout_set_height(layout_, -1);
    }
    pango_layout_set_alignment(layout_, alignmentFor(align));
    unknownGlyphs_ += pango_layout_get_unknown_glyphs_count(layout_);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    return logical.height;
}

void TPdfPrinter::showAt(int x, int y) {
    cairo_set_source_rgb(cr_, 0, 0, 0);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout_);
}

// The upper edge of the foot: the line already printed on this page, or else the room one would
// take in the announced footer's size, or in the current size if none is announced.
int TPdfPrinter::footTop() const {
    if (footLineTop_ >= 0) return footLineTop_;
    return pageHeight_ - margin_ - lineHeight(footerAnnounced_ ? footerPointSize_ : pointSize_);
}

void TPdfPrinter::printLine(const char* text) {
    if (!open_) return;
    ensurePage();
    const int height = lineHeight(pointSize_);
    const int top = margin_ + yOffset_;
    // A line at the very top is printed even if it does not fit, or a font too tall for the page
    // would break pages without end.
    if (cursorY_ > top && cursorY_ + height > footTop() - px(kGapMm)) breakPage();
    const int left = margin_ + xOffset_;
    this->text(text != nullptr ? text : "", pointSize_, left, cursorY_, pageWidth_ - margin_ - left,
               0, mode_);
    cursorY_ += height;
}

// The text and its settings are copied into the deferred call, because the caller's string and the
// current font and mode may have changed by the time the page is drawn.
void TPdfPrinter::text(const std::string& text, int pointSize, int x, int y, int width, int height,
                       int align) {
    defer([this, text, pointSize, x, y, width, height, align] {
        layOut(text.c_str(), pointSize, width, height, align);
        showAt(x, y);
    });
}

void TPdfPrinter::setFooter(const char* text, int fontCode, int pointSize) {
    (void)fontCode;  // one family for every code
    footerAnnounced_ = true;
    footerText_ = text != nullptr ? text : "";
    footerPointSize_ = std::clamp(pointSize, 1, 200);
}

void TPdfPrinter::printFooter(const char* text) {
    if (!open_) return;
    ensurePage();
    const int size = footerAnnounced_ ? footerPointSize_ : pointSize_;
    const int y = pageHeight_ - margin_ - lineHeight(size);
    this->text(text != nullptr ? text : "", size, margin_, y, pageWidth_ - 2 * margin_, 0, mode_);
    // Keeps the highest foot line when several are printed in different sizes, so that body text
    // stays clear of them all.
    footLineTop_ = footLineTop_ < 0 ? y : std::min(footLineTop_, y);
    const int inAll = pagePlan().pagesInAll;
    // Adds the page's place unless one was already printed on this page, and only when both the
    // document's page number and the total are known.
    if (!placed_ && documentPage_ > 0 && inAll > 0)
        printPlace("page " + std::to_string(documentPage_) + " of " + std::to_string(inAll));
}

void TPdfPrinter::printPagePlace(const char* text) {
    if (!open_) return;
    ensurePage();
    printPlace(text != nullptr ? text : "");
}

void TPdfPrinter::printPlace(const std::string& place) {
    // In the margin under the foot line, clear of a foot line in any size
    // and mode.
    const int y = pageHeight_ - margin_ + px(kGapMm);
    text(place, kPlacePointSize, margin_, y, pageWidth_ - 2 * margin_, 0, 2);
    placed_ = true;
}

// Must keep to the same arithmetic as printLine. At 300 dpi on A4 with 10 point text, no offset
// and no footer, lines run from 177 to 3257, 61 to a page. From the top of a page, 130 lines leave
// 69 after the first, which take two more: 3 pages.
int TPdfPrinter::pagesForLines(int lines) {
    if (!open_) return 1;
    ensurePage();
    // The page breaks printLine makes, without printing.
    const int height = lineHeight(pointSize_);
    const int top = margin_ + yOffset_;
    const int bottom = footTop() - px(kGapMm);
    int pages = 1;
    int y = cursorY_;
    const int perPage = std::max(1, (bottom - top) / height);
    if (lines > 0 && y > top && y + height > bottom) {
        ++pages;
        y = top;
    }
    // What fits on the page under way, then full pages.
    const int here = y + height <= bottom ? std::max(1, (bottom - y) / height) : 1;
    if (lines > here) {
        const long long rest = lines - here;
        pages += int(std::min<long long>((rest + perPage - 1) / perPage, 1 << 30));
    }
    return pages;
}

// The room left between the cursor and the foot, with a gap at both ends. An empty box means
// nothing fits; no page break is made here, so that is for the caller to decide.
TPrintBox TPdfPrinter::pictureArea() {
    if (!open_) return {};
    ensurePage();
    TPrintBox box;
    box.x = margin_ + xOffset_;
    box.y = cursorY_ + px(kGapMm);
    box.width = pageWidth_ - margin_ - box.x;
    box.height = footTop() - px(kGapMm) - box.y;
    if (box.empty()) return {};
    return box;
}

int TPdfPrinter::picturesAhead() const {
    return loader_ != nullptr ? loader_->limit() : 0;
}

void TPdfPrinter::expectPictures(const char* const* paths, int count, int width, int height) {
    if (!open_ || paths == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (paths[i] != nullptr) loader_->request(paths[i], width, height);
    }
}

// Returns 0 and notes a placeholder when the header check refuses the picture. Otherwise it asks
// for decoding and returns 1, which is not yet a promise that it decodes: a failure found when the
// page is drawn puts a frame with the path in the box instead.
int TPdfPrinter::drawPicture(const char* path, const TPrintBox& box) {
    if (!open_ || path == nullptr || box.empty()) return 0;
    // A file that does not open as a picture is the caller's to show; the
    // header alone is read here, and weighed as it is decoded to fit.
    long long cost = 0;
    if (const PictureCheck why = weighPicture(PictureFile(path), box.width, box.height,
                                              loader_->maxPixels(), loader_->decodeLimit(), cost);
        why != PictureCheck::Ok) {
        placeholders_.push_back({path, why});
        return 0;
    }
    ensurePage();
    loader_->request(path, box.width, box.height);
    // drawPages looks through this list to see whether the page can be drawn yet.
    page_.pictures.emplace_back(path);
    const std::string file = path;
    defer([this, file, box] {
        PictureCheck why = PictureCheck::Undecodable;
        cairo_surface_t* picture = loader_->take(file, box.width, box.height, &why);
        if (picture == nullptr) {  // it opened, but did not decode
            placeholders_.push_back({file, why});
            frame(box);
            const int inset = px(kGapMm);
            caption(file,
                    {box.x + inset, box.y + inset, box.width - 2 * inset, box.height - 2 * inset},
                    kPlacePointSize);
            return;
        }
        const int w = cairo_image_surface_get_width(picture);
        const int h = cairo_image_surface_get_height(picture);
        // The smaller ratio fits the whole picture in without distortion. A 300 by 100 picture in
        // a 600 by 400 box is scaled by 2 to 600 by 200 and starts 200 pixels down.
        const double scale = std::min(double(box.width) / w, double(box.height) / h);
        const double drawnW = w * scale, drawnH = h * scale;
        // Centred across, standing on the bottom of the box: captions under
        // pictures of one row then line up.
        const double x = box.x + (box.width - drawnW) / 2;
        const double y = box.y + box.height - drawnH;
        cairo_save(cr_);
        cairo_translate(cr_, x, y);
        cairo_scale(cr_, scale, scale);
        cairo_set_source_surface(cr_, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
        cairo_rectangle(cr_, 0, 0, w, h);
        cairo_fill(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(picture);  // the page keeps its own reference
    });
    return 1;
}

void TPdfPrinter::drawFrame(const TPrintBox& box) {
    if (!open_ || box.empty()) return;
    ensurePage();
    defer([this, box] { frame(box); });
}

// Half the line's width is taken off on each side, as cairo strokes centred on the path; the frame
// then stays within its box. At 300 dpi the line is 4 pixels wide, drawn 2 pixels in.
void TPdfPrinter::frame(const TPrintBox& box) {
    const double line = std::max(1, px(0.3));
    cairo_save(cr_);
    cairo_set_source_rgb(cr_, 0.45, 0.45, 0.45);
    cairo_set_line_width(cr_, line);
    cairo_rectangle(cr_, box.x + line / 2, box.y + line / 2, box.width - line, box.height - line);
    cairo_stroke(cr_);
    cairo_restore(cr_);
}

void TPdfPrinter::drawCaption(const char* text, const TPrintBox& box, int pointSize) {
    if (!open_ || box.empty() || text == nullptr || text[0] == '\0') return;
    ensurePage();
    const std::string copy = text;
    const int size = std::clamp(pointSize, 1, 200);
    defer([this, copy, box, size] { caption(copy, box, size); });
}

void TPdfPrinter::caption(const std::string& text, const TPrintBox& box, int pointSize) {
    // At least one line, however low the box.
    const int height = std::max(box.height, lineHeight(pointSize));
    const int used = layOut(text.c_str(), pointSize, box.width, height, 1);
    // Centred down as well when it is a placeholder's text in a tall box.
    const int y = box.height > 3 * lineHeight(pointSize) ? box.y + (box.height - used) / 2 : box.y;
    showAt(box.x, y);
}

// Lays the text out as a centred caption of at most 100 lines and counts them. The answer is at
// least 1, also for a null text or a closed printer, so that callers can reserve room by it.
int TPdfPrinter::captionLines(const char* text, int width, int pointSize) {
    if (!open_ || text == nullptr || width <= 0) return 1;
    layOut(text, pointSize, width, -100, 1);
    return std::max(1, pango_layout_get_line_count(layout_));
}

int TPdfPrinter::labelLineHeight(int pointSize) {
    if (!open_) return 0;
    // Tall enough for a line in any script the fonts have, so that labels
    // in Japanese or Arabic keep to the grid as Latin ones do.
    const int measured = layOut("Ag\xE6\xBC\xA2\xD8\xB9", pointSize, 0, 0, 0);
    // layOut counted the sample's missing glyphs too; they are taken off again, as they are not
    // part of the print.
    unknownGlyphs_ -= pango_layout_get_unknown_glyphs_count(layout_);
    return std::max(measured, lineHeight(pointSize));
}

void TPdfPrinter::drawLabel(TLabel kind, const char* text, const TPrintBox& box, int pointSize) {
    if (!open_ || box.empty() || text == nullptr || text[0] == '\0') return;
    ensurePage();
    const std::string copy = text;
    const int size = std::clamp(pointSize, 1, 200);
    defer([this, kind, copy, box, size] { label(kind, copy, box, size); });
}

// Runs when the page is drawn. The italics and the middle ellipsis are set after layOut, which
// resets both on each call, and the text is shown directly because showAt would paint it black.
void TPdfPrinter::label(TLabel kind, const std::string& text, const TPrintBox& box, int pointSize) {
    if (kind == TLabel::Caption) {
        // As many lines as the box was given, the last one ending in an
        // ellipsis when the caption goes on.
        const int lines = std::max(1, box.height / std::max(1, labelLineHeight(pointSize)));
        layOut(text.c_str(), pointSize, box.width, -lines, 1);
        showAt(box.x, box.y);
        return;
    }
    // Keywords in italics, the file name in grey; a long name loses its
    // middle, so that both its folder and its name still show.
    layOut(text.c_str(), pointSize, box.width, 0, 1);
    if (kind == TLabel::Keywords) {
        PangoFontDescription* font =
            pango_font_description_copy(pango_layout_get_font_description(layout_));
        pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
        pango_layout_set_font_description(layout_, font);
        pango_font_description_free(font);
    } else {
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_MIDDLE);
    }
    const double grey = kind == TLabel::Path || kind == TLabel::Date ? 0.35 : 0.15;
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_move_to(cr_, box.x, box.y);
    pango_cairo_show_layout(cr_, layout_);
}

// Breaks the page as printLine does, and moves the cursor at once while the drawing waits. The
// columns are measured inside the deferred call, since measuring goes through the shared layout_.
void TPdfPrinter::printContentsLine(const char* title, int count, int startPage) {
    if (!open_) return;
    ensurePage();
    const int height = lineHeight(pointSize_);
    const int top = margin_ + yOffset_;
    if (cursorY_ > top && cursorY_ + height > footTop() - px(kGapMm)) breakPage();
    const int left = margin_ + xOffset_;
    const int width = pageWidth_ - margin_ - left;
    const int y = cursorY_;
    const int size = pointSize_;
    const std::string name = title != nullptr ? title : "";
    const int inAll = pagePlan().pagesInAll;
    const int most = pagePlan().mostPictures;
    defer([this, name, count, startPage, inAll, most, left, width, y, size] {
        PangoRectangle extent;
        auto widthOf = [&](const std::string& text) {
            layOut(text.c_str(), size, 0, 0, 0);
            pango_layout_get_pixel_extents(layout_, nullptr, &extent);
            return extent.width;
        };
        const int dot = std::max(1, widthOf("."));
        // The start pages in a column at the right, as wide as the widest
        // number of the print; the counts right-aligned before it.
        const int pageColumn =
            inAll > 0 ? widthOf(std::string(std::to_string(inAll).size(), '0')) + 4 * dot : 0;
        const std::string number = std::to_string(count) + (count == 1 ? " picture" : " pictures");
        const int countRight = width - pageColumn;
        // Leaders end where the widest count of any line would begin, so
        // that they line up whatever the counts.
        const int numberWidth = std::max(
            widthOf(number),
            widthOf(std::string(std::to_string(std::max(count, most)).size(), '0') + " pictures"));

        // The title leaves room for the count and a leader of three dots.
        layOut(name.c_str(), size, std::max(dot, countRight - numberWidth - 5 * dot), 0, 0);
        pango_layout_get_pixel_extents(layout_, nullptr, &extent);
        const int titleWidth = extent.width;
        showAt(left, y);

        layOut(number.c_str(), size, countRight, 0, 2);
        showAt(left, y);
        if (startPage > 0) {
            layOut(std::to_string(startPage).c_str(), size, width, 0, 2);
            showAt(left, y);
        }

        // Dots on a grid of their own width, so leaders of all lines line
        // up whatever the letters of their titles.
        const int first = (titleWidth + dot + dot - 1) / dot;
        // Rounded down to end at least a dot before the widest count: with a right edge of 1500
        // and counts 200 wide, 1290 / 10 gives 129. The longest title allowed there, 1250, starts
        // its dots at column 126, which leaves the three promised.
        const int last = (countRight - numberWidth - dot) / dot;
        if (last > first) {
            const std::string leader(std::size_t(last - first), '.');
            layOut(leader.c_str(), size, 0, 0, 0);
            showAt(left + first * dot, y);
        }
    });
    cursorY_ += height;
}
