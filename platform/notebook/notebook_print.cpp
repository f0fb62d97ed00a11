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
    return pageCapacity_;
}

void NOTEBOOK::setPageCapacity(int capacity) {
    pageCapacity_ = capacity < 1 ? 1 : capacity;
}

void NOTEBOOK::printPage(TPrinter* printer, int remaining, int page, int total, const char* heading,
                         const char* footLine) {
    if (printer == nullptr) return;
    // The tab lays its pictures out in the grid announced here.
    printer->setPagePictures(pageCapacity_);
    if (heading != nullptr) printer->printLine(heading);
    if (total > 0 && remaining > 0 && page >= 0) {
        const std::int64_t pages = (std::int64_t(total) + pageCapacity_ - 1) / pageCapacity_;
        char place[64];
        wsprintf(place, sizeof place, "page %d of %lld", page + 1, static_cast<long long>(pages));
        printer->printPagePlace(place);
    }
    if (footLine != nullptr) printer->printFooter(footLine);
}
