#include "ops/categories.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "ops/texts.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

namespace ops {

namespace {

// The contents entry handed to addTab, which takes a picture or an entry
// through one pointer type.
TItem* asPlace(TTOCItem* entry) {
    return reinterpret_cast<TItem*>(static_cast<WNDTHING*>(entry));
}

[[noreturn]] void nameTaken(const OpenedAlbum& opened, const std::string& taken,
                            const std::string& name) {
    refuse(Kind::Conflict, opened.file() + " already has a category named " + quoted(taken) +
                               (taken != name ? " (category names ignore letter case)" : ""));
}

}  // namespace

TTab* addCategory(OpenedAlbum& opened, const std::string& given, TTab* before) {
    opened.requireWritable();
    const std::string name = categoryName(given);
    TAlbum& album = opened.album();
    if (album.isDupCategory(name.c_str()) != 0) {
        TTab* taken = opened.findCategory(name);
        nameTaken(opened, taken != nullptr ? nameOf(taken) : name, name);
    }
    TTOCItem* entry = nullptr;
    if (before != nullptr) {
        entry = opened.entryOf(before);
        if (entry == nullptr)
            refuse(Kind::Failed, opened.file() + " has no contents entry for " + nameOf(before));
    }
    auto tab = std::make_unique<TTab>(0, name.c_str(), album.getPStrDict(), album.getPBagMngr());
    const int accepted = entry != nullptr ? album.addTab(tab.get(), asPlace(entry), 1)
                                          : album.addNewTab(tab.get(), nullptr, 0);
    if (accepted == 0) nameTaken(opened, name, name);
    return tab.release();  // the group's now
}

RenamedCategory renameCategory(OpenedAlbum& opened, TTab* tab, const std::string& given) {
    opened.requireWritable();
    const std::string name = categoryName(given);
    RenamedCategory out;
    out.old = nameOf(tab);
    if (out.old == name) return out;
    for (TTab* other : opened.tabs()) {
        if (other != tab && sameIgnoringCase(nameOf(other), name))
            nameTaken(opened, nameOf(other), name);
    }
    TAlbum& album = opened.album();
    tab->setName(name.c_str());
    // A renamed result tab is a category like any other from now on.
    album.tabModified(tab);
    album.modified(1);
    album.createTOC(0);
    out.changed = true;
    return out;
}

RemovedCategory removeCategory(OpenedAlbum& opened, TTab* tab) {
    opened.requireWritable();
    TAlbum& album = opened.album();
    RemovedCategory out{nameOf(tab), pictureCount(tab)};
    // Removed the way the user does it: through its contents entry.
    if (TTOCItem* entry = opened.entryOf(tab); entry != nullptr) {
        opened.notebook().setTarget(entry);
        if (album.removeItem(0, static_cast<WNDTHING*>(entry), 0) != 1)
            refuse(Kind::Failed,
                   "the category " + out.name + " could not be removed from " + opened.file());
    } else {
        album.removeTab(tab);
    }
    return out;
}

bool moveCategory(OpenedAlbum& opened, TTab* moving, TTab* before) {
    opened.requireWritable();
    if (moving == before) refuse(Kind::Usage, "a category cannot move before itself");
    TAlbum& album = opened.album();
    CAN* tabs = album.getCurrentTabCan();
    int from = tabs->indexOf(moving);
    const int to = before != nullptr ? tabs->indexOf(before) : tabs->count();
    // Its place once it stands right before the target (or last).
    const int place = from < to ? to - 1 : to;
    if (from == place) return false;
    // The entries of the tabs it steps past, each looked up once, before
    // the first step.
    std::unordered_map<const TTab*, TTOCItem*> entries;
    for (int i = std::min(from, place); i <= std::max(from, place); ++i) {
        auto* tab = dynamic_cast<TTab*>(tabs->at(i));
        TTOCItem* entry = tab != nullptr ? opened.entryOf(tab) : nullptr;
        if (entry == nullptr)
            refuse(Kind::Failed, opened.file() + " has a category without a contents entry");
        entries[tab] = entry;
    }
    // The contents reorder tabs by exchanging two at a time: step the tab
    // along its neighbours until it stands where it should.
    while (from != place) {
        const int next = from < place ? from + 1 : from - 1;
        auto* neighbour = dynamic_cast<TTab*>(tabs->at(next));
        album.shuffleObjects(0, entries[moving], entries[neighbour]);
        if (tabs->indexOf(moving) != next)
            refuse(Kind::Failed, nameOf(moving) + " could not be moved");
        from = next;
    }
    // The contents follow the tabs again.
    album.createTOC(0);
    return true;
}

SortedCategories sortCategories(OpenedAlbum& opened) {
    opened.requireWritable();
    TAlbum& album = opened.album();
    const std::vector<TTab*> before = opened.tabs();
    album.alphabetize(0);
    SortedCategories out;
    out.order = opened.tabs();
    out.changed = out.order != before;
    // Sorting is no edit to the engine; to the user it is.
    if (out.changed) album.modified(1);
    return out;
}

}  // namespace ops
