// What a printer without pictures does with the operations it lacks, and
// the plain contents line.
#include "platform/print/printer.h"

#include <cstdio>
#include <cstring>

void TPrinter::printContentsLine(const char* title, int count) {
    char line[kContentsLineWidth + 128];
    formatContentsLine(line, sizeof line, title != nullptr ? title : "", count);
    printLine(line);
}

void TPrinter::formatContentsLine(char* out, int size, const char* title, int count) {
    if (out == nullptr || size <= 0) return;
    char number[16];
    const int digits = std::snprintf(number, sizeof number, "%d", count);
    const int titleLength = static_cast<int>(std::strlen(title));
    // At least three dots between title and count, more to fill the width.
    int dots = kContentsLineWidth - titleLength - digits - 2;
    if (dots < 3) dots = 3;
    int used = std::snprintf(out, std::size_t(size), "%s ", title);
    if (used >= size) used = size - 1;  // the title alone filled the buffer
    for (int i = 0; i < dots && used >= 0 && used < size - 1; ++i) out[used++] = '.';
    if (used >= 0 && used < size) {
        out[used] = '\0';
        std::snprintf(out + used, std::size_t(size - used), " %s", number);
    }
}
