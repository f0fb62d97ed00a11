// The contents line of an entry: its title, a dotted leader and its count.
#include <cstdio>
#include <cstring>

#include "platform/print/metrdlg.h"
#include "platform/print/printer.h"
#include "platform/objects/tocitem.h"

void TTOCItem::formatLine(char* out, int size, const char* title, int count) {
    if (out == nullptr || size <= 0) return;
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%d", count);
    const int titleLength = static_cast<int>(std::strlen(title));
    // At least three dots between title and count, more to fill the width.
    int dots = kLineWidth - titleLength - digits - 2;
    if (dots < 3) dots = 3;
    int used = std::snprintf(out, std::size_t(size), "%s ", title);
    if (used >= size) used = size - 1;  // the title alone filled the buffer
    for (int i = 0; i < dots && used >= 0 && used < size - 1; ++i) out[used++] = '.';
    if (used >= 0 && used < size) {
        out[used] = '\0';
        std::snprintf(out + used, std::size_t(size - used), " %s", number);
    }
}

int TTOCItem::printTOCLine(TPrinter* printer, int, int, TMetrDlg* meter) {
    if (printer == nullptr) return 0;
    printer->printContentsLine(title_, count_);
    if (meter != nullptr) meter->step(1);
    return 1;
}
