// Merging another album into this one, preparing the target of a batch
// merge, and redirecting the stored picture paths.
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "album/album.h"
#include "frame/frame.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"

namespace {

// A tab's name as tabMatch compares it: read into a name-sized buffer and
// upper-cased in place.
std::string foldedName(const WNDTHING* tab) {
    char name[TTab::kNameSize] = {};
    tab->getName(name, TTab::kNameSize);
    AnsiUpper(name);
    return std::string(name);
}

// Whether something other than nothing lies at `path`.
bool holdsData(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return false;
    if (!std::filesystem::is_regular_file(status)) return true;
    const auto size = std::filesystem::file_size(path, error);
    return error || size > 0;
}

bool dictionaryFailed(const TStrDict* dict) {
    return dict == nullptr || dict->hasFailed() != 0;
}

// Picture keys present in a tab: open addressing in one array, so that a
// million pictures cost no allocation each.
class KeySet {
public:
    explicit KeySet(std::size_t expected) {
        std::size_t size = 16;
        while (size < expected * 2) size *= 2;
        resize(size);
    }
    bool contains(std::uint32_t key) const {
        if (key == 0) return hasZero_;
        for (std::size_t i = home(key);; i = (i + 1) & mask_) {
            if (slots_[i] == key) return true;
            if (slots_[i] == 0) return false;
        }
    }
    void insert(std::uint32_t key) {
        if (key == 0) {
            hasZero_ = true;
            return;
        }
        if ((used_ + 1) * 2 > slots_.size()) grow();
        std::size_t i = home(key);
        while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) & mask_;
        if (slots_[i] == 0) {
            slots_[i] = key;
            ++used_;
        }
    }

private:
    std::vector<std::uint32_t> slots_;  // 0: empty
    std::size_t mask_ = 0;
    int shift_ = 64;
    std::size_t used_ = 0;
    bool hasZero_ = false;

    // Keys 16 apart or more are scattered (the top bits of a multiplicative
    // hash); nearer keys share a run of 16 slots. The pictures of a tab
    // mostly have near keys one after another (their names' ids).
    std::size_t home(std::uint32_t key) const {
        const std::uint64_t block = (std::uint64_t(key >> 4) * 0x9E3779B97F4A7C15ull) >> shift_;
        return static_cast<std::size_t>((block << 4 | (key & 15)) & mask_);
    }
    void resize(std::size_t size) {
        slots_.assign(size, 0);
        mask_ = size - 1;
        shift_ = 64 - __builtin_ctzll(size);
    }
    void grow() {
        std::vector<std::uint32_t> old;
        old.swap(slots_);
        resize(old.size() * 2);
        for (std::uint32_t key : old) {
            if (key == 0) continue;
            std::size_t i = home(key);
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = key;
        }
    }
};

TItem* findByKey(CAN* pictures, std::uint32_t key) {
    for (int i = 0, n = pictures->count(); i < n; ++i) {
        auto* item = static_cast<TItem*>(pictures->at(i));
        if (item != nullptr && item->getKey() == key) return item;
    }
    return nullptr;
}

}  // namespace

TTab* TAlbum::tabMatch(TTab* tab) {
    if (tab == nullptr || pGroup == nullptr || pGroup->getCan() == nullptr) return nullptr;
    char wanted[TTab::kNameSize] = {};
    tab->getName(wanted, TTab::kNameSize);
    AnsiUpper(wanted);
    CAN* tabs = pGroup->getCan();
    for (WNDTHING* thing = tabs->first(0); thing != nullptr; thing = tabs->next(-1)) {
        char name[TTab::kNameSize] = {};
        thing->getName(name, TTab::kNameSize);
        AnsiUpper(name);
        if (lstrcmp(wanted, name) == 0) return static_cast<TTab*>(thing);
    }
    return nullptr;
}

int TAlbum::mergeTab(CAN* target, CAN* source, TTab* ownerTab, TMetrDlg* meter) {
    if (target == nullptr || source == nullptr) return dictionaryFailed(pStrDict) ? 0 : 1;
    std::optional<WaitCursor> cursor;
    if (meter == nullptr) cursor.emplace();

    // Only a target that held pictures before the call is searched; the
    // copies appended since then are searched as well. A set of the keys
    // present answers each search in constant time.
    const int initial = target->count();
    KeySet keys(initial > 0 ? static_cast<std::size_t>(initial) + std::size_t(source->count()) : 0);
    if (initial > 0) {
        for (int i = 0; i < initial; ++i) {
            if (WNDTHING* thing = target->at(i)) keys.insert(static_cast<TItem*>(thing)->getKey());
        }
    }

    for (WNDTHING* thing = source->first(0); thing != nullptr && !dictionaryFailed(pStrDict);
         thing = source->next(-1)) {
        const TItem* picture = static_cast<TItem*>(thing);
        if (initial > 0 && keys.contains(picture->getKey())) {
            // The copy already there keeps its own texts and takes the
            // caption or keywords it lacks: a merge loses no caption.
            TItem* present = ownerTab != nullptr && ownerTab->getCan() == target
                                 ? ownerTab->findKey(picture->getKey())
                                 : findByKey(target, picture->getKey());
            if (present != nullptr) present->fillTextsFrom(*picture);
            continue;
        }
        TItem* copy = new (std::nothrow) TItem(hwnd, picture, pStrDict, pBagMngr, ownerTab);
        if (copy == nullptr) continue;
        target->append(copy);
        copy->update();
        if (initial > 0) keys.insert(copy->getKey());
    }
    return dictionaryFailed(pStrDict) ? 0 : 1;
}

int TAlbum::merge(TAlbum* other, HWND hwnd, TMetrDlg* meter, int insertDirectly) {
    // An album without a dictionary or a group cannot take anything in.
    if (pStrDict == nullptr || pGroup == nullptr || pGroup->getCan() == nullptr) return 0;
    CAN* otherTabs =
        (other != nullptr && other->pGroup != nullptr) ? other->getCurrentTabCan() : nullptr;
    int cancelled = 0;
    if (meter != nullptr) {
        meter->setRange(other != nullptr && other->pGroup != nullptr ? other->getNumberImages()
                                                                     : 0);
        meter->setText(loadText(kTextMergingPictures));
    }

    CAN* copy = nullptr;
    if (otherTabs != nullptr) {
        copy = new (std::nothrow) CAN(otherTabs, hwnd, pStrDict, pBagMngr, 0, meter, 48);
    }
    if (dictionaryFailed(pStrDict)) {
        if (copy != nullptr) CAN::destroyAndFree(copy);
        return 0;
    }
    // Texts the other album could not deliver would come over empty: such a
    // copy is not merged, and the caller learns of it from 0.
    if (copy != nullptr && other->pStrDict != nullptr && other->pStrDict->hasFailed()) {
        CAN::destroyAndFree(copy);
        return 0;
    }
    if (meter != nullptr) {
        meter->complete();
        cancelled = meter->isCancelled();
    }
    if (copy == nullptr) return dictionaryFailed(pStrDict) ? 0 : 1;
    if (cancelled) {
        CAN::destroyAndFree(copy);
        return dictionaryFailed(pStrDict) ? 0 : 1;
    }

    if (meter != nullptr) {
        meter->setRange(otherTabs->count());
        meter->setText(loadText(kTextAddingTabs));
    }

    // The first tab of the group under each upper-cased name, kept in step
    // as tabs join, so that matching does not walk the group per tab. The
    // group only grows at its end here, so this gives what tabMatch gives.
    CAN* groupTabs = pGroup->getCan();
    std::unordered_map<std::string, TTab*> byName;
    byName.reserve(static_cast<std::size_t>(groupTabs->count()) +
                   static_cast<std::size_t>(copy->count()));
    for (int i = 0, n = groupTabs->count(); i < n; ++i) {
        WNDTHING* thing = groupTabs->at(i);
        if (thing != nullptr) byName.emplace(foldedName(thing), static_cast<TTab*>(thing));
    }

    // Tabs that went into the group; every other copied tab is destroyed
    // with the copy.
    std::unordered_set<const WNDTHING*> joined;
    for (WNDTHING* thing = copy->first(0); thing != nullptr && !dictionaryFailed(pStrDict);
         thing = copy->next(-1)) {
        TTab* tab = static_cast<TTab*>(thing);
        if (meter != nullptr) {
            cancelled = meter->isCancelled();
            if (cancelled) break;
            meter->step(1);
        }
        std::string name = foldedName(tab);
        auto found = byName.find(name);
        if (found != byName.end()) {
            TTab* match = found->second;
            mergeTab(match->getCan(), tab->getCan(), match, meter);
            continue;
        }
        int added;
        if (insertDirectly) {
            added = pGroup->insert(tab, nullptr, 0, nullptr);
            tab->update();
        } else {
            added = addNewTab(tab, meter, 1);
        }
        if (added) {
            joined.insert(tab);
            byName.emplace(std::move(name), tab);
        }
        if (TItem* current = tab->getCurrentItem()) current->update();
    }

    // The tabs that stayed in the copy are destroyed through a container
    // of their own; the copy itself lets its elements live.
    CAN leftOver(48);
    for (int i = 0, n = copy->count(); i < n; ++i) {
        WNDTHING* element = copy->at(i);
        if (element != nullptr && joined.count(element) == 0) leftOver.append(element);
    }
    delete copy;
    leftOver.flush();

    if (meter != nullptr && !cancelled) meter->complete();
    return dictionaryFailed(pStrDict) ? 0 : 1;
}

int TAlbum::initMerge(HWND hwnd, unsigned tabArg) {
    const int readResult = read(path, tabArg, hwnd, 1);
    if (readResult == kAlbumOk) return kAlbumOk;
    // An album file that is there but cannot be read (busy, damaged, of
    // another format) must not be replaced by an empty album when the
    // batch saves: its read code is answered instead. Only a missing or
    // empty file gives way to an empty album.
    if (holdsData(path)) return readResult;

    // What a failed read left behind gives way to the empty album.
    discardReadObjects();

    int ok = 0;
    pStrDict = new (std::nothrow) TStrDict(&ok, 1);
    if (pStrDict == nullptr) return kAlbumNoDictionary;
    pStrDict->freeResources();
    if (!ok) return kAlbumNoDictionary;
    pBagMngr = new (std::nothrow) TBagMngr(this, pStrDict);
    if (pBagMngr == nullptr) return kAlbumNoBagManager;
    initHeader();
    pGroup = new (std::nothrow) TGroup(loadText(kTextArrangements), 0, nullptr, hwnd);
    if (pGroup == nullptr) return kAlbumNoBagManager;
    return kAlbumOk;
}

namespace {

// The number of different pictures on each tab, tab by tab.
std::vector<int> distinctPictures(CAN* tabs) {
    std::vector<int> out;
    if (tabs == nullptr) return out;
    for (int t = 0, n = tabs->count(); t < n; ++t) {
        auto* tab = static_cast<TTab*>(tabs->at(t));
        CAN* pictures = tab != nullptr ? tab->getCan() : nullptr;
        const int count = pictures != nullptr ? pictures->count() : 0;
        KeySet keys(static_cast<std::size_t>(count));
        int distinct = 0;
        for (int i = 0; i < count; ++i) {
            auto* picture = dynamic_cast<TItem*>(pictures->at(i));
            if (picture == nullptr) continue;
            const std::uint32_t key = picture->getKey();
            if (keys.contains(key)) continue;
            keys.insert(key);
            ++distinct;
        }
        out.push_back(distinct);
    }
    return out;
}

}  // namespace

int TAlbum::resetPaths(const char* oldPath, const char* newPath) {
    if (pBagMngr == nullptr) return 0;
    // Two pictures of a category that would end with one path are refused
    // rather than merged: one of them, with its caption and keywords, would
    // be lost.
    CAN* tabs = pGroup != nullptr ? pGroup->getCan() : nullptr;
    const std::vector<int> before = distinctPictures(tabs);
    return pBagMngr->resetPaths(oldPath, newPath, [&] { return distinctPictures(tabs) == before; });
}
