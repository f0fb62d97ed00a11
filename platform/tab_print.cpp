// Printing a category: one line per picture of the page, and the tab's
// line on a contents page.
#include <algorithm>
#include <string>

#include "platform/can.h"
#include "platform/item.h"
#include "platform/metrdlg.h"
#include "platform/printer.h"
#include "platform/tab.h"
#include "platform/tocitem.h"

// Returns 0 and counts nothing without a printer or with a negative first; otherwise the page
// counts and the result is 1, even when no line was printed.
int TTab::printImages(TPrinter* printer, int first, int remaining, int, TMetrDlg* meter,
                      int& counter, TModule*, unsigned, TPrintWork& work) {
    if (printer == nullptr || first < 0) return 0;
    const int capacity = work.capacity > 0 ? work.capacity : kPicturesPerPage;
    // The nearest limit ends the page: first 20, capacity 12, remaining 5 and count 23 give last
    // 23. Entries skipped below still use up their place in this range.
    const int last = std::min({first + std::min(capacity, remaining), pictures_->count()});
    std::string line;
    char buffer[kPathCapacity];
    for (int i = first; i < last; ++i) {
        auto* picture = static_cast<TItem*>(pictures_->at(i));
        if (picture == nullptr || picture->getKind() != kKindPicture) continue;
        // line takes its own copy of the name, because getCaption writes over buffer next.
        line = picture->getFileName(buffer, sizeof buffer);
        picture->getCaption(buffer, sizeof buffer);
        if (buffer[0] != '\0') {
            line += "  ";
            line += buffer;
        }
        printer->printLine(line.c_str());
        ++counter;
        // The page's meter range is a quarter of its pictures.
        if (meter != nullptr && (i - first) % 4 == 3) meter->step(1);
    }
    ++work.pagesPrinted;
    return 1;
}

int TTab::printTOCLine(TPrinter* printer, int, int, TMetrDlg* meter) {
    if (printer == nullptr) return 0;
    char line[kNameSize + 96];
    // The count covers every entry of pictures_, also those printImages would skip for their kind.
    TTOCItem::formatLine(line, sizeof line, name_, pictures_->count());
    printer->printLine(line);
    if (meter != nullptr) meter->step(1);
    return 1;
}
