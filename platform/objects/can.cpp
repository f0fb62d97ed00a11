// The ordered container. Every element remembers where it last stood
// (WNDTHING::canIndex_), so finding it again is O(1) while nothing moved;
// after an insert or detach the positions from there on are re-stamped
// lazily, on the next lookup that misses.
#include "platform/objects/can.h"

#include <algorithm>
#include <limits>

#include "platform/objects/bagmngr.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/system/istream.h"

namespace {
constexpr std::uint16_t kTag = 0x4E43;  // "CN"
}

// Keys of a tab's pictures: open addressing with linear probing, so that
// indexing a large tab costs no allocation per picture.
struct CAN::KeyIndex {
    // One entry stands for all pictures of a key; `item` is the one that was indexed first.
    struct Slot {
        WNDTHING* item = nullptr;  // null: empty
        std::uint32_t key = 0;
        std::uint32_t count = 0;  // pictures of this key (a tab may repeat one)
    };
    std::vector<Slot> slots;
    // Occupied slots, kept to at most half of the table so that a probe for an absent key meets an
    // empty slot and ends.
    std::size_t used = 0;
    // The bag manager's keyGeneration() under which these keys were made; once it differs, they
    // can no longer be compared with new ones.
    std::uint32_t generation = 0;
    // False makes the next findKey() rebuild the index from the elements.
    bool valid = false;

    // Keys 16 apart or more are scattered; nearer keys share a run of 16
    // slots. Pictures added one after another have near keys (their names'
    // ids), so a large index is touched at one place for many of them.
    static std::size_t spread(std::uint32_t key) {
        // Keys 32 to 47 all have key >> 4 equal to 2, so they get one block, and their low four
        // bits place them at offsets 0 to 15 in it.
        const std::uint64_t block = (std::uint64_t(key >> 4) * 0x9E3779B97F4A7C15ull) >> 20;
        return static_cast<std::size_t>(block << 4 | (key & 15));
    }
    // The size is a power of two, so that size - 1 works as a mask, and at least twice `expected`:
    // 20 keys give 64 slots.
    void reset(std::size_t expected) {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        slots.assign(size, Slot{});
        used = 0;
    }
    void prefetch(std::uint32_t key) const {
        __builtin_prefetch(&slots[spread(key) & (slots.size() - 1)]);
    }
    Slot* find(std::uint32_t key) {
        if (slots.empty()) return nullptr;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = spread(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.item == nullptr) return nullptr;
            if (s.key == key) return &s;
        }
    }
    void add(std::uint32_t key, WNDTHING* item) {
        // Growing comes before probing, as it moves every slot. With 16 slots the ninth key
        // triggers it: (8 + 1) * 2 is 18.
        if ((used + 1) * 2 > slots.size()) grow();
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = spread(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots[i];
            if (s.item == nullptr) {
                s = Slot{item, key, 1};
                ++used;
                return;
            }
            if (s.key == key) {
                ++s.count;
                return;
            }
        }
    }
    // Empties `slot`, moving later entries of its run back so that every
    // lookup still reaches them.
    void erase(Slot* slot) {
        // Just emptying the slot would cut the run, and find() would stop there before reaching
        // entries pushed past it.
        const std::size_t mask = slots.size() - 1;
        std::size_t hole = static_cast<std::size_t>(slot - slots.data());
        for (std::size_t i = (hole + 1) & mask; slots[i].item != nullptr; i = (i + 1) & mask) {
            const std::size_t home = spread(slots[i].key) & mask;
            // Move it when its home does not lie in (hole, i].
            const bool between =
                hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
            // With 16 slots, a hole at 14 and an entry at 1, home 15 lies between them and the
            // entry stays; home 13 does not, so the entry moves to 14 and leaves the new hole at
            // 1.
            if (!between) {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole] = Slot{};
        --used;
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots);
        // The old size counts as the expected number, so a full table doubles, 16 to 32; an empty
        // one starts at 16. reset() also zeroes `used`, which the loop counts up again.
        reset(std::max<std::size_t>(used + 1, old.size()));
        for (const Slot& s : old) {
            if (s.item == nullptr) continue;
            Slot* to = insertNew(s.key);
            *to = s;
            ++used;
        }
    }
    // For keys known to be absent: no key is compared, and the caller fills the slot and counts
    // it.
    Slot* insertNew(std::uint32_t key) {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = spread(key) & mask;
        while (slots[i].item != nullptr) i = (i + 1) & mask;
        return &slots[i];
    }
};

namespace {

inline TItem* asPicture(WNDTHING* e) {
    return e != nullptr && e->getKind() == kKindPicture ? static_cast<TItem*>(e) : nullptr;
}

// Without a tab or a bag manager the generation is 0, while a bag manager starts counting at 1.
std::uint32_t generationOf(const TTab* tab) {
    TBagMngr* bags = tab != nullptr ? tab->getBags() : nullptr;
    return bags != nullptr ? bags->keyGeneration() : 0;
}

}  // namespace

CAN::CAN(int delta) : delta_(delta) {}

// Reads only the header. The elements are left to the caller, with their number in readCount_; on
// failure the container stays empty.
CAN::CAN(IStream& stream, int delta) : CAN(delta) {
    if (stream.bad()) return;
    // Two bytes of tag and four of count.
    if (stream.remaining() < 6) {
        stream.setFailed();
        return;
    }
    std::uint16_t tag = 0;
    std::uint32_t n = 0;
    stream.readU16(tag).readU32(n);
    if (stream.bad()) return;
    // The count is checked against the bytes left, at kMinElementBytes an element, so that a
    // damaged file cannot announce more elements than it could hold.
    if (tag != kTag || n > stream.remaining() / kMinElementBytes ||
        n > std::uint32_t(std::numeric_limits<int>::max())) {
        stream.setFailed();
        return;
    }
    readCount_ = static_cast<int>(n);
}

// Makes a deep copy of the tabs and their pictures, bound to the given dictionary and bag manager.
// Elements that are not tabs, or not pictures within a tab, are skipped.
CAN::CAN(CAN* tabs, HWND hwnd, TStrDict* dict, TBagMngr* bags, std::int32_t, TMetrDlg* meter,
         int delta)
    : CAN(delta) {
    if (tabs == nullptr) return;
    reserve(tabs->count());
    // Copies into another dictionary add their texts there: the table of
    // texts is made room in once for a new file name each, and each
    // picture's places in it are fetched a few pictures ahead, as they lie
    // far apart in a large album.
    constexpr int kAhead = 8;
    // The dictionary of the first picture found speaks for the whole source; when it is `dict`
    // itself, no room is made.
    const TStrDict* from0 = nullptr;
    if (dict != nullptr) {
        std::size_t pictures = 0;
        for (int i = 0; i < tabs->count(); ++i) {
            WNDTHING* thing = tabs->at(i);
            if (thing == nullptr || thing->getKind() != kKindTab) continue;
            const CAN* can = static_cast<const TTab*>(thing)->getCan();
            pictures += static_cast<std::size_t>(can->count());
            if (from0 == nullptr && can->count() > 0) from0 = can->at(0)->getDict();
        }
        if (from0 != dict && pictures > 0) dict->reserve(pictures);
    }
    for (int i = 0; i < tabs->count(); ++i) {
        WNDTHING* thing = tabs->at(i);
        if (thing == nullptr || thing->getKind() != kKindTab) continue;
        // Tested once per tab: the tabs copied before the failure stay, and the caller has to ask
        // the dictionary whether the copy is complete.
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
            if (j + kAhead < from->count()) {
                if (const TItem* later = asPicture(from->at(j + kAhead))) later->prefetchCopy(dict);
            }
            TItem* picture = asPicture(from->at(j));
            if (picture == nullptr) continue;
            auto* copy = new TItem(hwnd, picture, dict, bags, tab);
            to->append(copy);
            // The current picture is carried over as its copy, since the source's pointer belongs
            // to another tab.
            if (picture == source->getCurrentItem()) tab->setCurrentItem(copy);
            if (meter != nullptr) meter->step(1);
        }
        append(tab);
    }
}

// The elements are not deleted here; flush() does that, which is why destroyAndFree() calls it
// first.
CAN::~CAN() = default;

void CAN::destroyAndFree(CAN* can) {
    if (can == nullptr) return;
    can->flush();
    delete can;
}

// Afterwards stampFrom_ equals the size, which means that no position is waiting to be re-stamped.
void CAN::stamp(std::size_t from) const {
    for (std::size_t i = from; i < items_.size(); ++i) items_[i]->canIndex_ = i;
    stampFrom_ = items_.size();
}

// Gives the size when the element is null or absent. The remembered position is only a hint,
// believed when the element really stands there, so a stale one does no harm.
std::size_t CAN::find(const WNDTHING* element) const {
    const std::size_t n = items_.size();
    if (element == nullptr) return n;
    std::size_t i = element->canIndex_;
    if (i < n && items_[i] == element) return i;
    // After an insert at 2 among many elements, the first miss re-stamps everything from 2 on, and
    // later lookups hit at once.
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

// cursor_ is the index next() will return. insert() and detach() shift it, so elements may come
// and go during a walk.
WNDTHING* CAN::first(int) {
    cursor_ = 0;
    return next();
}

WNDTHING* CAN::next(int) {
    if (cursor_ >= items_.size()) return nullptr;
    return items_[cursor_++];
}

// An absent element gives null as the last one does, because find() then returns the size.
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
    // The new position is right, but stampFrom_ may move past it only if nothing before it is
    // stale.
    if (stampFrom_ == n) stampFrom_ = n + 1;
    if (asPicture(element) == nullptr) ++others_;
    adopt(element);
    keyAdded(element);
}

// The short way for a picture that is not null and already has its owner: neither is checked or
// set here, and others_ is left alone.
void CAN::appendOwned(TItem* picture) {
    const std::size_t n = items_.size();
    items_.push_back(picture);
    picture->canIndex_ = n;
    if (stampFrom_ == n) stampFrom_ = n + 1;
    if (keys_) keyAdded(picture);
}

// The returned room holds until items_ next changes size. Its slots count as stamped already, so
// each must be filled through place() with its true index, and with pictures only, as others_ is
// not raised.
WNDTHING** CAN::appendRoom(std::size_t n) {
    const std::size_t size = items_.size();
    items_.resize(size + n);  // not zeroed: the reader fills every slot
    if (stampFrom_ == size) stampFrom_ = size + n;
    // Built afresh on first use, once the pictures are there.
    keys_.reset();
    return items_.data() + size;
}

void CAN::place(WNDTHING** slot, std::size_t index, TItem* picture) {
    *slot = picture;
    picture->canIndex_ = index;
}

// A null or absent `before` means the end.
void CAN::insert(WNDTHING* element, WNDTHING* before) {
    if (element == nullptr) return;
    const std::size_t i = find(before);
    if (i == items_.size()) {
        append(element);
        return;
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(i), element);
    stampFrom_ = std::min(stampFrom_, i);
    // The walk goes on at the same element: with the cursor at 3, an insert at 1 moves it to 4. An
    // insert at 3 itself leaves it, and next() returns the new element.
    if (i < cursor_) ++cursor_;
    if (asPicture(element) == nullptr) ++others_;
    adopt(element);
    keyAdded(element);
}

// The element is not deleted: it passes to the caller. Null means it was not in this container.
WNDTHING* CAN::detach(WNDTHING* element) {
    const std::size_t i = find(element);
    if (i == items_.size()) return nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    stampFrom_ = std::min(stampFrom_, i);
    if (asPicture(element) == nullptr) --others_;
    if (i < cursor_) --cursor_;
    keyRemoved(element);
    if (ownerTab_ != nullptr && ownerTab_->getCurrentItem() == element)
        ownerTab_->setCurrentItem(nullptr);
    return element;
}

// Marks first and closes the gaps in one pass, so taking out many costs no shifting for each. The
// result is in container order, whatever the order of `elements`; absent and repeated ones are
// ignored.
std::vector<WNDTHING*> CAN::detachAll(const std::vector<WNDTHING*>& elements) {
    std::vector<char> going(items_.size(), 0);
    for (WNDTHING* element : elements) {
        const std::size_t i = find(element);
        if (i < items_.size()) going[i] = 1;
    }
    std::vector<WNDTHING*> out;
    std::size_t kept = 0, first = items_.size();
    // Compared against the cursor as it was, since cursor_ falls during the loop: with the cursor
    // at 4, taking out 1 and 3 must give 2, but testing 3 against the lowered 3 would miss one.
    const std::size_t cursor = cursor_;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (going[i] == 0) {
            items_[kept++] = items_[i];
            continue;
        }
        if (out.empty()) first = i;
        out.push_back(items_[i]);
        if (i < cursor) --cursor_;
    }
    if (out.empty()) return out;
    items_.resize(kept);
    // Places before the first one taken out still hold.
    stampFrom_ = std::min(stampFrom_, first);
    for (WNDTHING* element : out) {
        keyRemoved(element);
        if (ownerTab_ != nullptr && ownerTab_->getCurrentItem() == element)
            ownerTab_->setCurrentItem(nullptr);
    }
    return out;
}

// Both positions are known, so they are stamped directly and stampFrom_ stays. The key index is
// unaffected, as the same pictures remain.
void CAN::exchange(HWND, WNDTHING* a, WNDTHING* b, int) {
    const std::size_t n = items_.size();
    const std::size_t ia = find(a);
    const std::size_t ib = find(b);
    if (ia == n || ib == n || ia == ib) return;
    std::swap(items_[ia], items_[ib]);
    a->canIndex_ = ib;
    b->canIndex_ = ia;
}

void CAN::invalidate(HWND, int, int) {
    ++invalidations_;
}

void CAN::flush() {
    // The container is emptied and the tab's current picture cleared before the first delete, so
    // neither refers to a deleted element meanwhile.
    Places doomed;
    doomed.swap(items_);
    others_ = 0;
    cursor_ = 0;
    stampFrom_ = 0;
    keys_.reset();
    if (ownerTab_ != nullptr) ownerTab_->setCurrentItem(nullptr);
    for (WNDTHING* e : doomed) delete e;
}

// Writes the header alone, the counterpart of the stream constructor; the elements are not written
// here.
int CAN::write(IStream& stream) const {
    return writeRecord(stream, count());
}

// Nonzero means failure here, as the stream's bad() is passed on. A negative count is written as
// 0.
int CAN::writeRecord(IStream& stream, int count) {
    stream.writeU16(kTag).writeU32(static_cast<std::uint32_t>(std::max(count, 0)));
    return stream.bad();
}

void CAN::freeResources() {
    keys_.reset();
    for (WNDTHING* e : items_) e->freeResources();
}

// Without a valid index there is nothing to update: findKey() will take in every element when it
// builds one.
void CAN::keyAdded(WNDTHING* element) {
    if (!keys_ || !keys_->valid) return;
    if (keys_->generation != generationOf(ownerTab_)) {
        keys_->valid = false;
        return;
    }
    TItem* picture = asPicture(element);
    if (picture == nullptr) return;
    keys_->add(picture->getKey(), element);
}

void CAN::keyRemoved(WNDTHING* element) {
    if (!keys_ || !keys_->valid) return;
    TItem* picture = asPicture(element);
    if (picture == nullptr) return;
    if (keys_->generation != generationOf(ownerTab_)) {
        keys_->valid = false;
        return;
    }
    KeyIndex::Slot* slot = keys_->find(picture->getKey());
    // A picture missing from the index shows that the two no longer agree, so the whole index is
    // given up.
    if (slot == nullptr) {
        keys_->valid = false;
    } else if (--slot->count == 0) {
        keys_->erase(slot);
    } else if (slot->item == element) {
        keys_->valid = false;  // another picture has the key; find it on the next rebuild
    }
}

void CAN::forgetKeys() {
    keys_.reset();
}

// Where pictures share a key, the answer is the one indexed first, which after an insert need not
// be the first in order. Without an owner tab the elements are searched one by one and no index is
// kept.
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
        // Room for all elements at once keeps add() from growing during the loop, which would make
        // the slots fetched ahead useless.
        keys_->reset(items_.size() + 1);
        // Keys first, slots fetched ahead: a large index is far apart in memory.
        constexpr std::size_t kAhead = 32;
        std::pair<std::uint32_t, WNDTHING*> ring[kAhead];
        const std::size_t n = items_.size();
        // Each picture waits 32 steps in the ring between fetch and add, and the extra kAhead
        // steps empty it: with 5 pictures, the one at 4 is added at step 36, the last.
        for (std::size_t i = 0; i < n + kAhead; ++i) {
            if (i >= kAhead && ring[i % kAhead].second != nullptr)
                keys_->add(ring[i % kAhead].first, ring[i % kAhead].second);
            // Cleared even when no picture follows, or the old entry would be added again 32 steps
            // later.
            ring[i % kAhead] = {0, nullptr};
            if (i < n) {
                if (TItem* picture = asPicture(items_[i])) {
                    const std::uint32_t key = picture->getKey();
                    ring[i % kAhead] = {key, items_[i]};
                    keys_->prefetch(key);
                }
            }
        }
        keys_->generation = generation;
        keys_->valid = true;
    }
    KeyIndex::Slot* slot = keys_->find(key);
    return slot == nullptr ? nullptr : slot->item;
}
