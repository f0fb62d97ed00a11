// The ordered container of tabs, pictures and contents entries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "albumengine/export.h"
#include "platform/system/largebuffer.h"
#include "platform/system/winapi.h"

class IStream;
class WNDTHING;
class TStrDict;
class TBagMngr;
class TMetrDlg;
class TTab;
class TItem;

// An ordered container with its own cursor. It does not own its elements
// unless told to destroy them (flush, destroyAndFree). next, nextAfter, at,
// count and append are O(1) (amortised) whatever the size.
class ALBUM_API CAN {
public:
    explicit CAN(int delta = 48);
    // Reads the container's own record (the element count) and nothing
    // else; the elements follow in the stream and are appended by the
    // reader. readCount() tells how many the record announced.
    CAN(IStream& stream, int delta);
    // Deep copy of another album's container of tabs: every tab and every
    // picture is copied into `dict` and `bags`. Steps `meter` (when given)
    // once per picture.
    CAN(CAN* tabs, HWND hwnd, TStrDict* dict, TBagMngr* bags, std::int32_t reserved,
        TMetrDlg* meter, int delta);
    // Leaves the elements alive.
    virtual ~CAN();
    CAN(const CAN&) = delete;
    CAN& operator=(const CAN&) = delete;

    // Destroys the elements, then the container.
    static void destroyAndFree(CAN* can);

    // Cursor walk: first resets the cursor; both give null at the end.
    WNDTHING* first(int = 0);
    WNDTHING* next(int = -1);
    // The element after `element`, null after the last or when absent;
    // does not use the cursor.
    WNDTHING* nextAfter(const WNDTHING* element) const;
    WNDTHING* at(int index) const;  // null past the end
    int count() const;
    int indexOf(const WNDTHING* element) const;  // -1 when absent

    void append(WNDTHING* element);
    // append for a picture made for this container's tab (its owner set):
    // the reader's path, without asking the element what it is.
    void appendOwned(TItem* picture);
    // Room for `n` pictures made for this container's tab at the end, to be
    // filled with place() before the container is used again: lets pictures
    // being read be made on other threads. The room stays where it is.
    WNDTHING** appendRoom(std::size_t n);
    // Puts `picture` in the slot of appendRoom's room that stands at
    // `index` in the container.
    static void place(WNDTHING** slot, std::size_t index, TItem* picture);
    // Inserts before `before`; at the end when `before` is null or absent.
    void insert(WNDTHING* element, WNDTHING* before);
    // Takes `element` out without destroying it; returns it, or null.
    WNDTHING* detach(WNDTHING* element);
    // Takes every element of `elements` out in one pass, keeping the order
    // of the rest; returns those it held, in their order here.
    std::vector<WNDTHING*> detachAll(const std::vector<WNDTHING*>& elements);
    // Exchanges the places of a and b (flag 0: sorting; 1: a reordering
    // carried over from the contents).
    void exchange(HWND hwnd, WNDTHING* a, WNDTHING* b, int flag);
    // Asks the view to redraw: records the request for the host.
    void invalidate(HWND hwnd, int all, int id);
    int invalidations() const { return invalidations_; }
    // Destroys every element and empties the container.
    void flush();
    // Writes the container's record (its element count); returns
    // IStream::bad() afterwards.
    int write(IStream& stream) const;
    // Writes a container record announcing `count` elements.
    static int writeRecord(IStream& stream, int count);
    // Lets every element release what it can reload.
    void freeResources();

    // The element count the container's record carried when read.
    int readCount() const { return readCount_; }
    void clearReadCount() { readCount_ = 0; }

    // The least number of bytes an element's record takes in a file; a
    // record announcing more elements than the rest of the file can hold is
    // damaged.
    static constexpr std::uint64_t kMinElementBytes = 20;
    void reserve(int n);
    // Whether every element is a picture, and the elements in order: lets
    // a writer of many pictures go through them without a call each.
    bool holdsOnlyPictures() const { return others_ == 0; }
    WNDTHING* const* elements() const { return items_.data(); }

    // Makes this the picture container of `tab`: pictures put in are owned
    // by the tab, the tab's current picture is cleared when it is taken
    // out, and a key index is kept for findKey.
    void setOwnerTab(TTab* tab) { ownerTab_ = tab; }
    TTab* getOwnerTab() const { return ownerTab_; }
    // The picture whose key is `key`, or null. O(1) on average: the index
    // is built on first use and then kept in step with every change (and
    // rebuilt after the bag manager's keys changed).
    WNDTHING* findKey(std::uint32_t key) const;
    // Drops the key index, to be built afresh on the next findKey: the
    // pictures took keys of another bag manager.
    void forgetKeys();

private:
    struct KeyIndex;
    // Megabytes for a tab of a million pictures, filled when it is read.
    using Places = std::vector<WNDTHING*, largebuffer::Allocator<WNDTHING*>>;
    Places items_;
    std::size_t cursor_ = 0;
    int delta_;
    int readCount_ = 0;
    int invalidations_ = 0;
    std::size_t others_ = 0;  // elements that are no pictures
    // Positions of elements are cached in the elements themselves and
    // re-stamped lazily from here on after an insert or detach.
    mutable std::size_t stampFrom_ = 0;
    void stamp(std::size_t from) const;
    std::size_t find(const WNDTHING* element) const;  // size() when absent
    TTab* ownerTab_ = nullptr;
    mutable std::unique_ptr<KeyIndex> keys_;
    void keyAdded(WNDTHING* element);
    void keyRemoved(WNDTHING* element);
    void adopt(WNDTHING* element);
    friend class WNDTHING;
};
