/*
 * Printer calls are turned into text entries and appended to one list, while the page operations
 * also build a list of pages for a test to read afterwards. Printed text goes to the last page as
 * long as that page is open; lines and footers that come with no page open land in the stray
 * lines, while labels and page places are then dropped. State is updated before the entry is
 * recorded, so the hook run by record finds the printer as the call left it. Drawing and measuring
 * answer from the settings and record no entry.
 */
#include "support/recording_printer.h"

#include <cstdio>

namespace {
std::string text(const char* s) {
    return s != nullptr ? s : "null";
}
}  // namespace

int FixedDeviceContext::deviceCaps(int index) const {
    if (index == LOGPIXELSX) return ppiX_;
    if (index == LOGPIXELSY) return ppiY_;
    return 0;
}

// The entry is stored first, so the hook already finds it in calls(). The hook gets the local
// string and not the stored element, so it may print more or clear the list without losing its
// argument. An unset hook is skipped, since calling an empty std::function throws.
void RecordingPrinter::record(std::string entry) {
    calls_.push_back(entry);
    if (onCall) onCall(entry);
}

std::string RecordingPrinter::log(const std::string& separator) const {
    std::string out;
    for (const std::string& call : calls_) {
        if (!out.empty()) out += separator;
        out += call;
    }
    return out;
}

int RecordingPrinter::count(const std::string& entry) const {
    // Without a parenthesis the entry is an operation name: "setMode" is compared as "setMode("
    // with the first 8 characters of a call, so "setMode(1)" counts, while a mere prefix such as
    // "set" matches nothing.
    const bool byName = entry.find('(') == std::string::npos;
    int n = 0;
    for (const std::string& call : calls_) {
        if (byName ? call.compare(0, entry.size() + 1, entry + "(") == 0 : call == entry) ++n;
    }
    return n;
}

int RecordingPrinter::pagesEnded() const {
    int n = 0;
    for (const Page& page : pages_) n += page.ended ? 1 : 0;
    return n;
}

HDC RecordingPrinter::getDC() {
    record("getDC()");
    return nullDC_ ? nullptr : &dc_;
}

void RecordingPrinter::setXOffset(int offset) {
    record("setXOffset(" + std::to_string(offset) + ")");
}

void RecordingPrinter::setYOffset(int offset) {
    record("setYOffset(" + std::to_string(offset) + ")");
}

void RecordingPrinter::startPage() {
    // A page left open is ended by the next one, as a real job would.
    if (pageOpen()) pages_.back().ended = true;
    // The earlier page must be closed before this push, because pageOpen and back() look at the
    // last page alone.
    pages_.push_back(Page{});
    pages_.back().documentPage = documentPage();
    record("startPage()");
}

void RecordingPrinter::endPage() {
    if (pageOpen()) pages_.back().ended = true;
    record("endPage()");
}

void RecordingPrinter::setFont(int fontCode, int pointSize) {
    fontCode_ = fontCode;
    pointSize_ = pointSize;
    record("setFont(" + std::to_string(fontCode) + "," + std::to_string(pointSize) + ")");
}

int RecordingPrinter::setMode(int mode) {
    const int previous = mode_;
    mode_ = mode;
    record("setMode(" + std::to_string(mode) + ")");
    return previous;
}

TPrinter* RecordingPrinter::putControl(int code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
    record(std::string("putControl(") + hex + ")");
    return nullControl_ ? nullptr : this;
}

RecordingPrinter::Page* RecordingPrinter::currentPage() {
    return pageOpen() ? &pages_.back() : nullptr;
}

void RecordingPrinter::printLine(const char* t) {
    if (Page* page = currentPage()) {
        page->lines.push_back(text(t));
    } else {
        stray_.push_back(text(t));
    }
    record("printLine(" + text(t) + ")");
}

void RecordingPrinter::setFooter(const char* t, int fontCode, int pointSize) {
    footer_ = text(t);
    record("setFooter(" + text(t) + "," + std::to_string(fontCode) + "," +
           std::to_string(pointSize) + ")");
}

void RecordingPrinter::printFooter(const char* t) {
    if (Page* page = currentPage()) {
        page->lines.push_back(text(t));
    } else {
        stray_.push_back(text(t));
    }
    record("printFooter(" + text(t) + ")");
}

int RecordingPrinter::drawPicture(const char* path, const TPrintBox& box) {
    return !area_.empty() && path != nullptr && !box.empty() ? 1 : 0;
}

void RecordingPrinter::drawLabel(TLabel kind, const char* t, const TPrintBox& box, int) {
    if (Page* page = currentPage()) page->labels.push_back({kind, text(t), box});
}

int RecordingPrinter::captionLines(const char* t, int width, int) {
    if (characterWidth_ <= 0 || width <= 0 || t == nullptr) return 1;
    long long characters = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
    // letter adds 1.
    for (const char* p = t; *p != '\0'; ++p)
        characters += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    // Rounds up: 25 characters of 10 pixels in a width of 100 give (250 + 99) / 100 = 3 lines. An
    // empty text gives 0 here and is raised to 1 below.
    const long long lines = (characters * characterWidth_ + width - 1) / width;
    return lines < 1 ? 1 : lines > 1000 ? 1000 : int(lines);
}

void RecordingPrinter::printPagePlace(const char* t) {
    if (Page* page = currentPage()) page->place = text(t);
}

int RecordingPrinter::pagesForLines(int lines) {
    if (linesPerPage_ <= 0 || lines <= 0) return 1;
    // Rounds up: 45 lines at 20 a page give 64 / 20 = 3 pages, 40 lines give 59 / 20 = 2.
    return (lines + linesPerPage_ - 1) / linesPerPage_;
}
