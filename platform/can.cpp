// The ordered container. Every element remembers where it last stood
// (WNDTHING::canIndex_), so finding it again is O(1) while nothing moved;
// after an insert or detach the positions from there on are re-stamped
// lazily, on the next lookup that misses.
#include "platform/can.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "platform/bagmngr.h"
#include "platform/istream.h"
#include "platform/item.h"
#include "platform/metrdlg.h"
#include "platform/strdict.h"
#include "platform/tab.h"

namespace {
constexpr std::uint16_t kTag = 0x4E43;  // "CN"
}

// Lookup table behind findKey, from a picture's key to one picture that has it. `generation` is
// the tab's key generation at build time. Once that number moves on, the stored keys can't be
// relied on and the table is rebuilt.
struct CAN::KeyIndex {
    struct Entry {
        WNDTHING* item;
        std::uint32_t count;  // pictures of this key (a tab may repeat one)
    };
    std::unordered_map<std::uint32_t, Entry> map;
    std::uint32_t generation = 0;
    bool valid = false;
};

namespace {

inline TItem* asPicture(WNDTHING* e) {
    return e != nullptr && e->getKind() == kKindPicture ? static_cast<TItem*>(e) : nullptr;
}

// Without a tab or a bag manager the generation is a constant 0, so only the `valid` flag can then
// retire the table.
std::uint32_t generationOf(const TTab* tab) {
    TBagMngr* bags = tab != nullptr ? tab->getBags() : nullptr;
    return bags != nullptr ? bags->keyGeneration() : 0;
}

}  // namespace

CAN::CAN(int delta) : delta_(delta) {}

// Reads only the six-byte header, a 2-byte tag and a 4-byte count. The count is left in readCount_
// and items_ stays empty, since no element is read here.
CAN::CAN(IStream& stream, int delta) : CAN(delta) {
    if (stream.bad()) return;
    if (stream.remaining() < 6) {
        stream.setFailed();
        return;
    }
    std::uint16_t tag = 0;
    std::uint32_t n = 0;
    stream.readU16(tag).readU32(n);
    if (stream.bad()) return;
    // Dividing what is left by the smallest element size bounds the count without a multiplication
    // that could overflow. The int limit keeps the cast below exact.
    if (tag != kTag || n > stream.remaining() / kMinElementBytes ||
        n > std::uint32_t(std::numeric_limits<int>::max())) {
        stream.setFailed();
        return;
    }
    readCount_ = static_cast<int>(n);
}

// Deep copy: each tab and each picture is created anew, and elements of other kinds are skipped.
// The meter advances once per picture copied.
CAN::CAN(CAN* tabs, HWND hwnd, TStrDict* dict, TBagMngr* bags, std::int32_t, TMetrDlg* meter,
         int delta)
    : CAN(delta) {
    if (tabs == nullptr) return;
    reserve(tabs->count());
    for (int i = 0; i < tabs->count(); ++i) {
        WNDTHING* thing = tabs->at(i);
        if (thing == nullptr || thing->getKind() != kKindTab) continue;
        // A failed dictionary ends the copy between tabs, so the result may hold fewer tabs than
        // the source.
        if (dict != nullptr && dict->hasFailed()) break;
        const auto* source = static_cast<const TTab*>(thing);
        char name[TTab::kNameSize];
        source->getName(name, sizeof name);
        auto* tab = new TTab(hwnd, name, dict, bags);
        tab->setFlags(source->getFlags());
        const CAN* from = source->getCan();
        CAN* to = tab->getCan();
        to->reserve(from->count());
        for (int j = 0; j < from->count(); ++j) {
            TItem* picture = asPicture(from->at(j));
            if (picture == nullptr) continue;
            auto* copy = new TItem(hwnd, picture, dict, bags, tab);
            to->append(copy);
            // The new tab's current picture must be its own copy, not the source tab's object.
            if (picture == source->getCurrentItem()) tab->setCurrentItem(copy);
            if (meter != nullptr) meter->step(1);
        }
        append(tab);
    }
}

// Does not delete the elements; flush does that, which is why destroyAndFree calls it first.
CAN::~CAN() = default;

void CAN::destroyAndFree(CAN* can) {
    if (can == nullptr) return;
    can->flush();
    delete can;
}

// Elements below stampFrom_ have been given their position, and stampFrom_ equal to the size means
// that none is pending.
void CAN::stamp(std::size_t from) const {
    for (std::size_t i = from; i < items_.size(); ++i) items_[i]->canIndex_ = i;
    stampFrom_ = items_.size();
}

// Returns the size when the element is null or absent. A remembered position counts only if the
// element really stands there, so a stale one costs time, not correctness. With A, B, C at 0, 1,
// 2, detaching A leaves B remembering 1, where C now stands; the miss re-stamps from 0 and B is
// found at 0.
std::size_t CAN::find(const WNDTHING* element) const {
    const std::size_t n = items_.size();
    if (element == nullptr) return n;
    std::size_t i = element->canIndex_;
    if (i < n && items_[i] == element) return i;
    if (stampFrom_ < n) {
        stamp(stampFrom_);
        i = element->canIndex_;
        if (i < n && items_[i] == element) return i;
    }
    // Absent, or stamped since by another container it also stands in.
    auto it = std::find(items_.begin(), items_.end(), element);
    if (it == items_.end()) return n;
    i = static_cast<std::size_t>(it - items_.begin());
    element->canIndex_ = i;
    return i;
}

WNDTHING* CAN::first(int) {
    cursor_ = 0;
    return next();
}

WNDTHING* CAN::next(int) {
    if (cursor_ >= items_.size()) return nullptr;
    return items_[cursor_++];
}

// Null for the last element and for an absent one, whose position is already the size.
WNDTHING* CAN::nextAfter(const WNDTHING* element) const {
    std::size_t i = find(element);
    return i + 1 < items_.size() ? items_[i + 1] : nullptr;
}

WNDTHING* CAN::at(int index) const {
    if (index < 0 || std::size_t(index) >= items_.size()) return nullptr;
    return items_[std::size_t(index)];
}

int CAN::count() const {
    return static_cast<int>(items_.size());
}

int CAN::indexOf(const WNDTHING* element) const {
    std::size_t i = find(element);
    return i == items_.size() ? -1 : static_cast<int>(i);
}

void CAN::reserve(int n) {
    if (n > 0) items_.reserve(std::size_t(n));
}

void CAN::adopt(WNDTHING* element) {
    if (ownerTab_ == nullptr) return;
    if (TItem* picture = asPicture(element)) picture->setOwner(ownerTab_);
}

void CAN::append(WNDTHING* element) {
    if (element == nullptr) return;
    const std::size_t n = items_.size();
    items_.push_back(element);
    element->canIndex_ = n;
    // The boundary moves only if nothing was pending. Otherwise it stays at the earlier element
    // that still needs stamping.
    if (stampFrom_ == n) stampFrom_ = n + 1;
    adopt(element);
    keyAdded(element);
}

// A null or absent `before` appends.
void CAN::insert(WNDTHING* element, WNDTHING* before) {
    if (element == nullptr) return;
    const std::size_t i = find(before);
    if (i == items_.size()) {
        append(element);
        return;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), element);
    stampFrom_ = std::min(stampFrom_, i);
    // Keeps next() on the same element: with the cursor at 2, an insert at 1 moves it to 3. An
    // insert exactly at the cursor is returned by the next call.
    if (i < cursor_) ++cursor_;
    adopt(element);
    keyAdded(element);
}

// Hands the element back without deleting it; null when it isn't here.
WNDTHING* CAN::detach(WNDTHING* element) {
    const std::size_t i = find(element);
    if (i == items_.size()) return nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    stampFrom_ = std::min(stampFrom_, i);
    // Lets a loop detach what next() just returned: after the first element the cursor is 1,
    // detaching it gives 0, and next() returns the former second one.
    if (i < cursor_) --cursor_;
    keyRemoved(element);
    if (ownerTab_ != nullptr && ownerTab_->getCurrentItem() == element)
        ownerTab_->setCurrentItem(nullptr);
    return element;
}

void CAN::exchange(HWND, WNDTHING* a, WNDTHING* b, int) {
    const std::size_t n = items_.size();
    const std::size_t ia = find(a);
    const std::size_t ib = find(b);
    if (ia == n || ib == n || ia == ib) return;
    std::swap(items_[ia], items_[ib]);
    // Both positions are written directly, so the swap leaves nothing to re-stamp.
    a->canIndex_ = ib;
    b->canIndex_ = ia;
}

void CAN::invalidate(HWND, int, int) {
    ++invalidations_;
}

void CAN::flush() {
    std::vector<WNDTHING*> doomed;
    // The list is emptied and the tab's current picture cleared before the first delete, so a
    // destructor reaching back here finds no dying element.
    doomed.swap(items_);
    cursor_ = 0;
    stampFrom_ = 0;
    keys_.reset();
    if (ownerTab_ != nullptr) ownerTab_->setCurrentItem(nullptr);
    for (WNDTHING* e : doomed) delete e;
}

int CAN::write(IStream& stream) const {
    return writeRecord(stream, count());
}

// Writes just the header that the stream constructor reads; a negative count is written as 0.
// Nonzero means the stream has failed.
int CAN::writeRecord(IStream& stream, int count) {
    stream.writeU16(kTag).writeU32(static_cast<std::uint32_t>(std::max(count, 0)));
    return stream.bad();
}

void CAN::freeResources() {
    keys_.reset();
    for (WNDTHING* e : items_) e->freeResources();
}

void CAN::keyAdded(WNDTHING* element) {
    if (!keys_ || !keys_->valid) return;
    if (keys_->generation != generationOf(ownerTab_)) {
        keys_->valid = false;
        return;
    }
    TItem* picture = asPicture(element);
    if (picture == nullptr) return;
    // An existing entry keeps its picture and only its count grows: a second picture with key 7
    // turns {A, 1} into {A, 2}.
    auto [it, added] = keys_->map.try_emplace(picture->getKey(), KeyIndex::Entry{element, 0});
    ++it->second.count;
}

void CAN::keyRemoved(WNDTHING* element) {
    if (!keys_ || !keys_->valid) return;
    TItem* picture = asPicture(element);
    if (picture == nullptr) return;
    if (keys_->generation != generationOf(ownerTab_)) {
        keys_->valid = false;
        return;
    }
    // From {A, 2}, removing the other picture leaves {A, 1}, still right. Removing A would leave
    // the entry pointing at a detached picture, so the table is retired. A key not found means the
    // table no longer matches the pictures.
    auto it = keys_->map.find(picture->getKey());
    if (it == keys_->map.end()) {
        keys_->valid = false;
    } else if (--it->second.count == 0) {
        keys_->map.erase(it);
    } else if (it->second.item == element) {
        keys_->valid = false;  // another picture has the key; find it on the next rebuild
    }
}

// Without an owner tab there is no generation to check a table against, so the elements are
// scanned in order.
WNDTHING* CAN::findKey(std::uint32_t key) const {
    if (ownerTab_ == nullptr) {
        for (WNDTHING* e : items_)
            if (TItem* picture = asPicture(e); picture != nullptr && picture->getKey() == key)
                return e;
        return nullptr;
    }
    if (!keys_) keys_ = std::make_unique<KeyIndex>();
    const std::uint32_t generation = generationOf(ownerTab_);
    if (!keys_->valid || keys_->generation != generation) {
        keys_->map.clear();
        keys_->map.reserve(items_.size());
        for (WNDTHING* e : items_) {
            TItem* picture = asPicture(e);
            if (picture == nullptr) continue;
            // On a rebuild the first picture in order with a given key is the one kept.
            auto [it, added] = keys_->map.try_emplace(picture->getKey(), KeyIndex::Entry{e, 0});
            ++it->second.count;
        }
        keys_->generation = generation;
        keys_->valid = true;
    }
    auto it = keys_->map.find(key);
    return it == keys_->map.end() ? nullptr : it->second.item;
}
