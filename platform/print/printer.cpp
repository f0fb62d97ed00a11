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

// The columns a terminal gives a code point: two for the wide East Asian
// scripts and full-width forms, none for combining marks and joiners, one
// for the rest. A table, not wcwidth: the answer must not hang on the
// locale a host happens to run in.
int columnsOf(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kNone[] = {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},
                                      {0x0610, 0x061A}, {0x064B, 0x065F}, {0x1AB0, 0x1AFF},
                                      {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF},
                                      {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
    static constexpr Range kTwo[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
                                     {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
                                     {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},
                                     {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
                                     {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}};
    for (const Range& r : kNone)
        if (c >= r.first && c <= r.last) return 0;
    for (const Range& r : kTwo)
        if (c >= r.first && c <= r.last) return 2;
    return 1;
}

// Columns, not bytes or characters: "Été" takes three like "Sea", "京都"
// four. A byte that starts no UTF-8 sequence counts as one column.
int columns(const char* text) {
    int n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        const int length = *p < 0x80       ? 1
                           : *p >> 5 == 6  ? 2
                           : *p >> 4 == 14 ? 3
                           : *p >> 3 == 30 ? 4
                                           : 1;
        char32_t c = length == 1 ? *p : *p & (0x7F >> length);
        int taken = 1;
        while (taken < length && (p[taken] & 0xC0) == 0x80) c = (c << 6) | (p[taken++] & 0x3F);
        n += taken == length ? columnsOf(c) : 1;
        p += taken;
    }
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
    int dots = kContentsLineWidth - columns(title) - digits - 2;
    if (dots < 3) dots = 3;
    int used = std::snprintf(out, std::size_t(size), "%s ", title);
    if (used >= size) used = size - 1;  // the title alone filled the buffer
    for (int i = 0; i < dots && used >= 0 && used < size - 1; ++i) out[used++] = '.';
    if (used >= 0 && used < size) {
        out[used] = '\0';
        std::snprintf(out + used, std::size_t(size - used), " %s", number);
    }
}
