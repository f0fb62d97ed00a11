// A contents entry: a title, a picture count and its tab.
#include "platform/objects/tocitem.h"

#include <cstring>
#include <string_view>

#include "platform/objects/casefold.h"

// Keeps its own copy of the title, cut to at most 79 bytes on a character boundary, with null
// taken as empty. The count is a snapshot given by the caller, and getTitle goes through getName,
// so both deliver the same text.
TTOCItem::TTOCItem(HWND hwnd, const char* title, int count, TTab* tab, TStrDict* dict,
                   TBagMngr* bags)
    : WNDTHING(hwnd, dict, bags), count_(count), tab_(tab) {
    std::string_view text = title != nullptr ? title : "";
    const std::size_t n = casefold::cutOnBoundary(text, sizeof title_ - 1);
    if (n != 0) std::memcpy(title_, text.data(), n);
    title_[n] = '\0';
}

TTOCItem::~TTOCItem() = default;

char* TTOCItem::getName(char* buffer, int length) const {
    return copyOut(buffer, length, title_, std::strlen(title_));
}

char* TTOCItem::getTitle(char* buffer, int length) const {
    return getName(buffer, length);
}
