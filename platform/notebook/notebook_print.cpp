// The notebook's page layout for printing: how many pictures a page holds
// and the frame of a category page.
#include <cstdint>

#include "platform/notebook/notebook.h"
#include "platform/print/printer.h"

namespace {

// The smallest cell, thumbnail and caption together, that still shows a
// picture well enough to tell what it is.
constexpr double kReadableCellInches = 55.0 / 25.4;
// Room the heading and the foot line take, with the gaps around them.
constexpr double kHeadingAndFootInches = 0.85;

}  // namespace

int NOTEBOOK::pageCapacity(CAN*, int ppiX, int ppiY, HDC dc) {
    if (chosenPictures_ > 0) {
        pageCapacity_ = chosenPictures_;
        pageColumns_ = chosenColumns_;
        return pageCapacity_;
    }
    const int width = GetDeviceCaps(dc, HORZRES);
    const int height = GetDeviceCaps(dc, VERTRES);
    // A printer that does not tell its paper gets the capacity set last.
    if (width <= 0 || height <= 0 || ppiX <= 0 || ppiY <= 0) return pageCapacity_;
    const int cellWidth = int(kReadableCellInches * ppiX);
    const int cellHeight = int(kReadableCellInches * ppiY);
    const int room = height - int(kHeadingAndFootInches * ppiY);
    const int columns = width / cellWidth > 0 ? width / cellWidth : 1;
    const int rows = room / cellHeight > 0 ? room / cellHeight : 1;
    setPageCapacity(columns * rows);
    pageColumns_ = columns;
    return pageCapacity_;
}

void NOTEBOOK::setPageCapacity(int capacity) {
    pageCapacity_ = capacity < 1 ? 1 : capacity;
    pageColumns_ = 0;
}

void NOTEBOOK::setPageGrid(int columns, int rows) {
    const bool chosen = columns > 0 && rows > 0 && columns <= 1000 && rows <= 1000;
    chosenColumns_ = chosen ? columns : 0;
    chosenPictures_ = chosen ? columns * rows : 0;
}

void NOTEBOOK::setPicturesPerPage(int pictures) {
    chosenColumns_ = 0;
    chosenPictures_ = pictures > 0 ? pictures : 0;
}

void NOTEBOOK::printPage(TPrinter* printer, int remaining, int page, int total, const char* heading,
                         const char* footLine) {
    if (printer == nullptr) return;
    // The tab lays its pictures out in the grid announced here.
    printer->setPagePictures(pageCapacity_, pageColumns_);
    if (heading != nullptr) printer->printLine(heading);
    if (total > 0 && remaining > 0 && page >= 0) {
        const std::int64_t pages = (std::int64_t(total) + pageCapacity_ - 1) / pageCapacity_;
        char place[96];
        // The page in the whole print first, the page in the category
        // beside it.
        const int inAll = printer->pagePlan().pagesInAll;
        if (printer->documentPage() > 0 && inAll > 0) {
            wsprintf(place, sizeof place, "page %d of %d \xC2\xB7 %d of %lld in this category",
                     printer->documentPage(), inAll, page + 1, static_cast<long long>(pages));
        } else {
            wsprintf(place, sizeof place, "page %d of %lld", page + 1,
                     static_cast<long long>(pages));
        }
        printer->printPagePlace(place);
    }
    if (footLine != nullptr) printer->printFooter(footLine);
}
