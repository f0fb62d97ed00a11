// What a printer without pictures does with the operations it lacks, and
// the plain contents line.
#include "platform/print/printer.h"

#include <cstdio>
#include <cstring>

void TPrinter::drawLabel(TLabel, const char* text, const TPrintBox& box, int pointSize) {
    drawCaption(text, box, pointSize);
}

void TPrinter::printContentsLine(const char* title, int count, int startPage) {
    char line[kContentsLineWidth + 160];
    formatContentsLine(line, sizeof line, title != nullptr ? title : "", count, startPage);
    printLine(line);
}

namespace {

// Characters, not bytes: "Été" takes three columns like "Sea".
int characters(const char* text) {
    int n = 0;
    for (const char* p = text; *p != '\0'; ++p)
        n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return n;
}

}  // namespace

void TPrinter::formatContentsLine(char* out, int size, const char* title, int count,
                                  int startPage) {
    if (out == nullptr || size <= 0) return;
    if (title == nullptr) title = "";
    char number[48];
    const int digits = std::snprintf(number, sizeof number, "%d", count);
    // The page goes after the count, so the counts keep their column.
    if (startPage > 0)
        std::snprintf(number + digits, sizeof number - std::size_t(digits), "  page %d", startPage);
    // At least three dots between title and count, more to fill the width.
    int dots = kContentsLineWidth - characters(title) - digits - 2;
    if (dots < 3) dots = 3;
    int used = std::snprintf(out, std::size_t(size), "%s ", title);
    if (used >= size) used = size - 1;  // the title alone filled the buffer
    for (int i = 0; i < dots && used >= 0 && used < size - 1; ++i) out[used++] = '.';
    if (used >= 0 && used < size) {
        out[used] = '\0';
        std::snprintf(out + used, std::size_t(size - used), " %s", number);
    }
}
