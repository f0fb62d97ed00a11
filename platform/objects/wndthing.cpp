// The notebook's things: what tabs, pictures and contents entries share.
#include "platform/objects/wndthing.h"

#include <cstring>
#include <string>

#include "platform/objects/casefold.h"

// Holds the window handle, dictionary and bags common to the derived things, and supplies defaults
// for them to override. getTitle calls the virtual getName, so overriding the name changes the
// title too, while copyOut does the bounded copying for both.
WNDTHING::WNDTHING(IStream& stream, HWND hwnd, TStrDict* dict, TBagMngr* bags)
    : TGroupBase(stream), hwnd_(hwnd), dict_(dict), bags_(bags) {}

WNDTHING::~WNDTHING() = default;

char* WNDTHING::copyOut(char* buffer, int length, const char* text, std::size_t size) {
    // A length of zero or less would make the subtraction below wrap to a huge limit.
    if (buffer == nullptr || length <= 0) return buffer;
    std::size_t n = casefold::cutOnBoundary(std::string_view(text, size), std::size_t(length) - 1);
    if (n != 0) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return buffer;
}

char* WNDTHING::getName(char* buffer, int length) const {
    return copyOut(buffer, length, "", 0);
}

char* WNDTHING::getTitle(char* buffer, int length) const {
    return getName(buffer, length);
}

int WNDTHING::matches(const char*) {
    return 0;
}

TTab* WNDTHING::getOwner() const {
    return nullptr;
}

const casefold::Words* WNDTHING::foldedSearch(const char* text) {
    struct Cache {
        std::string raw;
        casefold::Words words;
        bool valid = false;
    };
    thread_local Cache cache;
    if (text == nullptr || *text == '\0') return nullptr;
    if (!cache.valid || std::strcmp(cache.raw.c_str(), text) != 0) {
        cache.raw.assign(text);
        casefold::makeWords(cache.raw, cache.words);
        cache.valid = true;
    }
    // The pointer refers to this thread's cache: a later call here with a different text
    // overwrites the words it points to.
    return cache.words.empty() ? nullptr : &cache.words;
}
