// Arranging an album: renaming and moving categories, moving, copying,
// removing and sorting pictures. Everything named is checked before the
// first change; the album is saved only when something changed.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "album/album.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "ops/metadata.h"
#include "platform/objects/can.h"
#include "platform/objects/casefold.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The pictures named, each once, in the order of their tab.
std::vector<TItem*> namedPictures(Session& session, TTab* tab,
                                  const std::vector<std::string>& names) {
    // cmdRemove comes here without names when only --missing was given.
    if (names.empty()) return {};
    // One slot for each place in the tab. Names that find places 4, 1 and 4 fill slots 1 and 4, so
    // the result holds two pictures in tab order, whatever the order or repetition of the names.
    std::vector<TItem*> atPlace(std::size_t(pictureCount(tab)), nullptr);
    for (const NamedPicture& named : session.requirePictures(tab, names))
        atPlace[std::size_t(named.place)] = named.item;
    std::vector<TItem*> pictures;
    for (TItem* item : atPlace) {
        if (item != nullptr) pictures.push_back(item);
    }
    return pictures;
}

// The pictures of a tab in their order. A tab without a container gives an empty list, and entries
// that are not TItem are passed over.
std::vector<TItem*> picturesOf(const TTab* tab) {
    std::vector<TItem*> out;
    CAN* can = tab->getCan();
    const int n = can != nullptr ? can->count() : 0;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        if (auto* item = dynamic_cast<TItem*>(can->at(i))) out.push_back(item);
    }
    return out;
}

// Takes the pictures off `tab` through the album, all in one pass.
void removePictures(Session& session, TTab* tab, const std::vector<TItem*>& pictures) {
    if (pictures.empty()) return;
    // Every picture handed in must have come off. A smaller count fails here, before the callers
    // reach save, so the file keeps its old contents.
    const int removed = session.album().removePictures(0, tab, pictures, 0);
    if (removed != static_cast<int>(pictures.size()))
        fail("the pictures could not be removed from " + nameOf(tab));
}

// Copies the pictures onto `target` through the album, as a user drops
// them there; a picture the target holds already is refused with the
// engine's warning. Gives the pictures whose copy was taken.
std::vector<TItem*> copyPictures(Session& session, TTab* target,
                                 const std::vector<TItem*>& pictures) {
    TAlbum& album = session.album();
    // addItem is given no tab, so the target has to be the current one before the first copy is
    // added.
    album.setCurrentTab(target);
    std::vector<TItem*> taken;
    for (TItem* picture : pictures) {
        // The copy belongs to this function until the target holds it; a refused one is destroyed
        // at the end of the loop turn.
        auto copy =
            std::make_unique<TItem>(0, picture, album.getPStrDict(), album.getPBagMngr(), target);
        // Both the answer of addItem and the copy's presence in the target are needed. Letting go
        // of a copy the tab does not hold would leak it, and keeping one it does hold would delete
        // it under the tab.
        if (album.addItem(0, copy.get(), nullptr) != 0 &&
            target->getCan()->indexOf(copy.get()) >= 0) {
            copy.release();  // the target's now
            taken.push_back(picture);
        }
    }
    // Asked once after all the copies. Failing here comes before any removal from the source and
    // before the save.
    if (album.getPStrDict() != nullptr && album.getPStrDict()->hasFailed() != 0)
        fail("the pictures' texts could not be kept; " + session.file() + " is left as it was");
    return taken;
}

// Copies first, then takes the originals away for a move, and saves once at the end. The first
// failure therefore leaves the file as it was, with neither half of a move written.
int transfer(const std::string& file, const std::string& from,
             const std::vector<std::string>& names, const std::string& to, bool keepSource) {
    if (names.empty()) fail("no picture was named", kExitUsage);
    Session session(file, Session::Access::Edit);
    TTab* source = session.requireCategory(from);
    TTab* target = session.requireCategory(to);
    // Compared as tabs, not as names, so two spellings that find the same category are caught too.
    if (source == target) fail("the pictures are in " + nameOf(target) + " already", kExitUsage);
    const std::vector<TItem*> pictures = namedPictures(session, source, names);
    const std::vector<TItem*> taken = copyPictures(session, target, pictures);
    // Only pictures whose copy was taken leave the source; refused ones stay. The copies are built
    // from the source's items, so the removal has to come second.
    if (!keepSource) removePictures(session, source, taken);
    if (!taken.empty()) session.save();
    // Counted against the distinct pictures found, not the names given: three names for two
    // pictures, one of them taken, make one refused.
    const std::size_t refused = pictures.size() - taken.size();
    std::string line = std::string(keepSource ? "copied " : "moved ") +
                       counted(static_cast<long long>(taken.size()), "picture", "pictures") +
                       " from " + nameOf(source) + " to " + nameOf(target);
    if (refused > 0)
        line += " (" + grouped(static_cast<long long>(refused)) + " already there" +
                (keepSource ? ")" : ", left in " + nameOf(source) + ")");
    result(line);
    return taken.empty() ? kExitProblem : kExitOk;
}

// What sort-pictures orders by: letters without regard to case first,
// then the bytes, so that the order is total.
std::string sortKey(const std::string& text) {
    // Each character becomes four bytes, so a plain string comparison orders the keys by folded
    // code point. A text that begins another sorts first: "ab" gives 8 bytes, the start of the 12
    // of "abc".
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        // decode tells how many bytes the character took, and the loop moves on by that many.
        i += casefold::decode(s + i, text.size() - i, c);
        const char32_t f = casefold::fold(c);
        // Big-endian code points keep their order as bytes.
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(f >> shift));
    }
    return out;
}

}  // namespace

int cmdRename(const std::string& file, const std::string& category, const std::string& given) {
    // The new name goes through categoryName before the album is opened, and only its result is
    // compared and stored from here on.
    const std::string name = categoryName(given);
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* tab = session.requireCategory(category);
    // Kept now, because after setName the tab answers with the new name and the result line needs
    // both.
    const std::string old = nameOf(tab);
    // Compared letter for letter: "Trips" to "Trips" ends here unsaved, while "Trips" to "trips"
    // goes on as a real rename.
    if (old == name) {
        result("the category " + name + " of " + file + " has that name already");
        return kExitOk;
    }
    // Another letter case of its own name is no clash.
    for (TTab* other : session.tabs()) {
        // Runs before setName, so a clash leaves even the album in memory unchanged. The note on
        // letter case is added only when the two spellings differ.
        if (other != tab && sameIgnoringCase(nameOf(other), name))
            fail(file + " already has a category named " + quoted(nameOf(other)) +
                 (nameOf(other) != name ? " (category names ignore letter case)" : ""));
    }
    tab->setName(name.c_str());
    // A renamed result tab is a category like any other from now on.
    album.tabModified(tab);
    album.modified(1);
    // The contents are made again after the new name is set and before the save, so that the file
    // holds contents that match its tabs.
    album.createTOC(0);
    session.save();
    result("renamed the category " + old + " of " + file + " to " + name);
    return kExitOk;
}

int cmdMove(const std::string& file, const std::string& category, const std::string& before,
            bool toEnd) {
    // Exactly one of the two must be given. Both make true == true and neither makes false ==
    // false, so either mistake fails.
    if (toEnd == !before.empty())
        fail("say where the category goes: --before CATEGORY or --to-end", kExitUsage);
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* moving = session.requireCategory(category);
    // Null stands for "to the end" from here on.
    TTab* target = toEnd ? nullptr : session.requireCategory(before);
    if (moving == target) fail("a category cannot move before itself", kExitUsage);

    CAN* tabs = album.getCurrentTabCan();
    std::unordered_map<const TTab*, TTOCItem*> entries;
    // Looked up by tab, not by position, so the entries still fit their tabs while the loop below
    // changes the order.
    for (TTab* tab : session.tabs()) entries[tab] = session.entryOf(tab);
    int from = tabs->indexOf(moving);
    // Taking the tab out shifts later ones down by one. Among A B C D, moving A before D has from
    // 0 and to 3, so place 2; moving D before B has from 3 and to 1, so place 1; moving A to the
    // end has to 4, so place 3.
    const int to = toEnd ? tabs->count() : tabs->indexOf(target);
    // Its place once it stands right before the target (or last).
    const int place = from < to ? to - 1 : to;
    const std::string where = toEnd ? "last" : "before " + nameOf(target);
    // Already in place: nothing is exchanged or saved.
    if (from == place) {
        result(nameOf(moving) + " stands " + where + " already");
        return kExitOk;
    }
    // The contents reorder tabs by exchanging two at a time: step the tab
    // along its neighbours until it stands where it should.
    while (from != place) {
        // One step towards the place, from either side. Exchanging neighbours only keeps the order
        // of all the other tabs; one exchange over a distance would also displace the tab at the
        // far end.
        const int next = from < place ? from + 1 : from - 1;
        auto* neighbour = dynamic_cast<TTab*>(tabs->at(next));
        TTOCItem* a = entries[moving];
        TTOCItem* b = entries[neighbour];
        if (a == nullptr || b == nullptr) fail(file + " has a category without a contents entry");
        album.shuffleObjects(0, a, b);
        // Each step is checked, since the loop counts on `from` being the true position. A failure
        // comes before the save.
        if (tabs->indexOf(moving) != next) fail(nameOf(moving) + " could not be moved");
        from = next;
    }
    // The contents follow the tabs again.
    album.createTOC(0);
    session.save();
    result("moved " + nameOf(moving) + " " + (toEnd ? "to the end" : where));
    return kExitOk;
}

int cmdMovePictures(const std::string& file, const std::string& from,
                    const std::vector<std::string>& pictures, const std::string& to) {
    return transfer(file, from, pictures, to, false);
}

int cmdCopyPictures(const std::string& file, const std::string& from,
                    const std::vector<std::string>& pictures, const std::string& to) {
    return transfer(file, from, pictures, to, true);
}

int cmdRemove(const std::string& file, const std::string& category,
              const std::vector<std::string>& names, bool missing) {
    // Names and --missing may be given together; only the lack of both is refused.
    if (names.empty() && !missing) fail("no picture was named (or give --missing)", kExitUsage);
    Session session(file, Session::Access::Edit);
    TTab* tab = session.requireCategory(category);
    std::vector<TItem*> pictures = namedPictures(session, tab, names);
    if (missing) {
        // Rebuilds the list from the whole tab as the union of named and missing pictures. A
        // picture that is both named and gone enters once, and the tab's order is kept.
        std::unordered_set<TItem*> named(pictures.begin(), pictures.end());
        pictures.clear();
        for (TItem* item : picturesOf(tab)) {
            std::error_code error;
            // Gone means that the lookup succeeded and found nothing. When it fails, as in a
            // folder that may not be read, the picture is kept.
            const bool gone = !fs::exists(pathOf(item), error) && !error;
            if (gone || named.count(item) != 0) pictures.push_back(item);
        }
    }
    if (pictures.empty()) {
        result("every picture of " + nameOf(tab) + " is there; nothing was removed");
        return kExitOk;
    }
    // The path is read while the picture is still in the album. It is filled only for a single
    // picture; otherwise it stays empty and the result gives a count.
    const std::string only = pictures.size() == 1 ? pathOf(pictures.front()) : "";
    removePictures(session, tab, pictures);
    session.save();
    result("removed " +
           (only.empty() ? counted(static_cast<long long>(pictures.size()), "picture", "pictures")
                         : only) +
           " from " + nameOf(tab) + "; it holds " +
           counted(pictureCount(tab), "picture", "pictures"));
    return kExitOk;
}

int cmdSortPictures(const std::string& file, const std::string& category, const std::string& by) {
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* tab = session.requireCategory(category);
    const std::vector<TItem*> before = picturesOf(tab);
    std::vector<std::pair<std::string, TItem*>> keyed;
    keyed.reserve(before.size());
    if (by == "date") {
        // Dates are read from the files now (the album keeps none); a
        // picture without one goes last, in its old order.
        std::vector<std::string> paths;
        paths.reserve(before.size());
        for (TItem* item : before) paths.push_back(pathOf(item));
        // Matched to the pictures by index below, so the paths must stay in the order of `before`.
        const std::vector<TPictureInfo> infos = readInfos(paths);
        for (std::size_t i = 0; i < before.size(); ++i) {
            const std::string& taken = infos[i].taken;
            // The leading digit splits the two groups: every "0" key sorts before "1". All undated
            // pictures share the same key, which lets the stable sort keep their order.
            keyed.emplace_back(taken.empty() ? std::string("1") : "0" + taken, before[i]);
        }
    } else {
        for (TItem* item : before) {
            // Any other word than path or caption sorts by file name.
            const std::string text = by == "path"      ? pathOf(item)
                                     : by == "caption" ? captionOf(item)
                                                       : fileNameOf(item);
            keyed.emplace_back(sortKey(text), item);
        }
    }
    // Only the keys are compared, so pictures with equal keys keep their present order and sorting
    // again changes nothing.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each picture is exchanged into its place once.
    CAN* can = tab->getCan();
    bool changed = false;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        // Read anew at each place, since earlier exchanges move pictures further down. From C A B,
        // place 0 swaps C and A to give A C B, place 1 swaps C and B to give A B C, and place 2
        // already fits.
        WNDTHING* there = can->at(static_cast<int>(i));
        if (there == keyed[i].second) continue;
        can->exchange(0, there, keyed[i].second, 1);
        changed = true;
    }
    if (!changed) {
        result("the pictures of " + nameOf(tab) + " are in order already");
        return kExitOk;
    }
    album.modified(1);
    session.save();
    result("sorted the " + counted(static_cast<long long>(keyed.size()), "picture", "pictures") +
           " of " + nameOf(tab) + " by " + by);
    return kExitOk;
}

}  // namespace cli
