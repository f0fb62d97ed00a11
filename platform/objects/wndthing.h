// The family of things a notebook shows: tabs, pictures, contents entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/objects/groupbase.h"

class TStrDict;
class TBagMngr;
class TTab;
namespace casefold {
struct Needle;
}

class WNDTHING : public TGroupBase {
public:
    WNDTHING(HWND hwnd, TStrDict* dict, TBagMngr* bags)
        : TGroupBase(0), hwnd_(hwnd), dict_(dict), bags_(bags) {}
    WNDTHING(IStream& stream, HWND hwnd, TStrDict* dict, TBagMngr* bags);
    ~WNDTHING() override;

    // Copies the thing's name into buffer (at most length - 1 bytes, cut
    // on a character boundary) and returns buffer.
    virtual char* getName(char* buffer, int length) const;
    // The contents entry's title (others: their name), into buffer.
    virtual char* getTitle(char* buffer, int length) const;
    // Nonzero when `text`, ignoring letter case, occurs in the caption,
    // the keywords or the file name. An empty text matches nothing. The
    // folded text is cached, so a search folds it once, not per picture.
    virtual int matches(const char* text);
    // A picture's tab; a contents entry's tab; null otherwise.
    virtual TTab* getOwner() const;

    HWND getHwnd() const { return hwnd_; }
    TStrDict* getDict() const { return dict_; }
    TBagMngr* getBags() const { return bags_; }

protected:
    HWND hwnd_;
    TStrDict* dict_;
    TBagMngr* bags_;

    // The folded form of the search text, folded again only when the text
    // differs from the last one; null for a null or empty text.
    static const casefold::Needle* foldedSearch(const char* text);
    // Copies `text` into buffer as getName does.
    static char* copyOut(char* buffer, int length, const char* text, std::size_t size);

private:
    // Where this thing last stood in a container; lets CAN find it in O(1).
    mutable std::size_t canIndex_ = 0;
    friend class CAN;
};
