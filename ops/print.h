// Printing an album into a PDF file through the PDF printer: the
// contents page, the categories asked for, the page layout and the labels
// under the pictures. The host gives the file to write and publishes it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "album/album.h"
#include "platform/print/pdfprinter.h"
#include "platform/print/printer.h"

class CAN;
class NOTEBOOK;

namespace ops {

class OpenedAlbum;

// The most pictures across or down a page, and on a page: more leave
// thumbnails too small to tell one picture from another.
constexpr int kMostAcross = 10;
constexpr int kMostOnAPage = kMostAcross * kMostAcross;

struct PrintRequest {
    std::string pdf;    // the file the printer writes
    std::string shown;  // the PDF as sentences name it
    TPdfPrinter::Paper paper = TPdfPrinter::Paper::A4;
    bool contents = true;
    std::vector<std::string> categories;  // by name, in this order; empty: all, in the album's
    int columns = 0, rows = 0;            // 0: the paper's layout
    int perPage = 0;                      // 0: the paper's layout
    unsigned labels = kLabelDefault;
    long long maxPixels = 0;  // 0: the printer's default
    // The title, heading and foot line in place of the album's own, and
    // the date stamp's form (localDateStamp); unset keeps the album's.
    TPrintTexts texts;
};

// The most bytes a title, heading or foot line may hold.
constexpr std::size_t kMostPrintTextBytes = 200;

// The date stamp as the user's locale writes a date (LC_ALL, else
// LC_TIME, else LANG, as the C library reads them); none (the album's own
// month/day/year) when that is unset, C or POSIX, or not installed.
std::function<std::string()> localDateStamp();

// What the host is told while the pages are made: the engine's meter
// shows through the meter display the host installs when it begins.
struct PrintWatch {
    // The pages the print makes in all, and how many have begun so far
    // (to be asked until ends).
    std::function<void(int pages, std::function<int()> begun)> begins;
    // Asked as the print goes: whether to stop.
    std::function<bool()> stop;
    std::function<void()> ends;
};

struct PrintedAlbum {
    bool stopped = false;  // stopped before the end: the file is no print
    int pages = 0;
    // The files that printed as placeholders, each once, with the first
    // reason found.
    std::vector<TPdfPrinter::Placeholder> placeholders;
};
// Refuses before writing anything when a category is not the album's or
// there is nothing to print (no contents page and no picture).
PrintedAlbum printAlbum(OpenedAlbum& album, const PrintRequest& request,
                        const PrintWatch& watch = {});

// The pages TAlbum::print makes of `categories` on `printer` with the
// view's page layout: the contents page when asked for, and each
// category's pictures a page's capacity at a time.
int pagesToPrint(NOTEBOOK& view, CAN* categories, TPrinter& printer, bool contents);

}  // namespace ops
