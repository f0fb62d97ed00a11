// The family of things a notebook shows: tabs, pictures, contents entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "albumengine/export.h"
#include "platform/objects/groupbase.h"

class TStrDict;
class TBagMngr;
class TTab;
namespace casefold {
struct Words;
}

class ALBUM_API WNDTHING : public TGroupBase {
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
    // Nonzero when every word of `text` (a part in double quotes is one
    // word) occurs in the caption, the keywords, the file name or the
    // folder path, letters compared without regard to case or accents. A
    // text without words matches nothing. The folded text is cached, so a
    // search folds it once, not per picture.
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

    // The words of the search text, folded again only when the text
    // differs from the last one; null for a text without words.
    static const casefold::Words* foldedSearch(const char* text);
    // Copies `text` into buffer as getName does.
    static char* copyOut(char* buffer, int length, const char* text, std::size_t size);

private:
    // Where this thing last stood in a container; lets CAN find it in O(1).
    mutable std::size_t canIndex_ = 0;
    friend class CAN;
};
