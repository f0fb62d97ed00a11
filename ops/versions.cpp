/*
 * Lists, compares and restores the earlier versions of an album. Every restore, whether by number,
 * on an album already open or as an undo, ends in one shared path: the version is opened and
 * counted first, then the album must be writable, and only then does the engine save a copy of the
 * version over it. A comparison opens both albums for reading, flattens each into a map of
 * pictures by path and category, and works out additions, removals and moves from the two maps.
 */
#include "ops/versions.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "album/album.h"
#include "group/group.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/failure_text.h"
#include "ops/file_use.h"
#include "ops/notices.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/refusal.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

namespace {

// The result points into `all`, so the caller must keep that vector alive and unchanged for as
// long as it uses the version.
const versions::Version& requireVersion(const std::vector<versions::Version>& all,
                                        const std::string& file, long number) {
    for (const versions::Version& v : all)
        if (v.number == number) return v;
    refuse(Kind::NotFound, file + " has no version " + std::to_string(number));
}

// Each picture of an album by path: its category, caption. A picture in
// two categories counts in each.
using Placement = std::map<std::pair<std::string, std::string>, std::string>;

// Category names are kept apart from the placements so that a category without pictures still
// shows up in a comparison.
struct Contents {
    std::vector<std::string> categories;
    Placement pictures;  // (path, category) -> caption
};

Contents contentsOf(OpenedAlbum& album) {
    Contents out;
    for (TTab* tab : album.tabs()) {
        // The search result tab is left out, or the copies a search put there would count as
        // pictures added to a category.
        if (tab == album.album().getFoundTab()) continue;
        const std::string category = nameOf(tab);
        out.categories.push_back(category);
        CAN* can = tab->getCan();
        // A tab without a container counts as empty, but its name has been listed already.
        const int n = can != nullptr ? can->count() : 0;
        // Entries that are not a TItem are passed over. The map holds one entry for a path in a
        // category, so when a picture stands there twice the later caption wins.
        for (int i = 0; i < n; ++i)
            if (auto* item = dynamic_cast<TItem*>(can->at(i)))
                out.pictures[{pathOf(item), category}] = captionOf(item);
    }
    return out;
}

// A version is held only by the close of the album a save just replaced,
// which a worker finishes in a moment: waited for, up to two seconds,
// without a word (it is no other program's).
void waitForVersion(const std::string& file) {
    // The lock is tested before each sleep, so a free file costs no wait; 200 rounds of 10 ms make
    // the two seconds. If it is still held then, this returns all the same and the caller's open
    // decides.
    for (int i = 0; i < 200 && lockState(file, false) == LockState::Held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Opens a version to check it whole and count it; refuses a damaged one.
std::pair<long, long> checkedCounts(const versions::Version& v, const std::string& file) {
    const std::string damaged =
        "version " + std::to_string(v.number) + " of " + file + " is damaged and is not restored";
    if (v.damaged) refuse(Kind::Invalid, damaged);
    waitForVersion(v.file);
    try {
        // `old` lives only inside this block, so the version is closed again before restore goes
        // on to copy it.
        OpenedAlbum old(v.file, OpenedAlbum::Access::Read);
        TGroup* group = old.album().getGroup();
        if (group == nullptr || group->getCan() == nullptr) refuse(Kind::Invalid, damaged);
        return {group->getCan()->count(), group->getNumberItems(nullptr)};
    } catch (const Refusal&) {
        // Whatever the reason for the refusal, the user is told that the version is damaged; the
        // inner text is dropped.
        refuse(Kind::Invalid, damaged);
    }
}

Restored restore(OpenedAlbum& album, const versions::Version& v, const std::string& why) {
    // Comes first so that a bad version is refused before the engine is asked to change anything.
    // The two counts go along to saveCopyOf with the file.
    const std::pair<long, long> counts = checkedCounts(v, album.file());
    album.requireWritable();
    TAlbum& engine = album.album();
    engine.describeEdit(why);
    const int code = engine.saveCopyOf(v.file.c_str(), counts.first, counts.second);
    if (code != kAlbumOk) refuse(Kind::Failed, saveFailure(code, engine, album.file()));
    // Reached only after a successful save, since it speaks of the album as saved.
    noticeVersionNotKept(album);
    return {v.number, engine.getKeptVersion()};
}

}  // namespace

std::vector<versions::Version> listVersions(const std::string& file) {
    const std::string path = albumPath(file);
    struct stat st;
    // Tested here so that a missing album is refused by name instead of being looked up for
    // versions.
    if (::stat(path.c_str(), &st) != 0) refuse(Kind::Invalid, file + " does not exist");
    return versions::list(path);
}

Restored restoreHeld(OpenedAlbum& album, long number, const std::string& why) {
    // Looked up under the engine's own path, while messages use the name the album was opened by.
    const std::vector<versions::Version> all = versions::list(album.album().getPath());
    return restore(album, requireVersion(all, album.file(), number), why);
}

Restored restoreVersion(const std::string& file, long number) {
    OpenedAlbum album(file, OpenedAlbum::Access::Edit);
    const std::vector<versions::Version> all = versions::list(album.album().getPath());
    const versions::Version& v = requireVersion(all, file, number);
    return restore(album, v, "restored version " + std::to_string(number));
}

Restored undoLastEdit(const std::string& file) {
    OpenedAlbum album(file, OpenedAlbum::Access::Edit);
    const std::vector<versions::Version> all = versions::list(album.album().getPath());
    if (all.empty()) refuse(Kind::NotFound, file + " has no earlier version to go back to");
    // The list runs oldest first, so the last entry is the version that the latest edit replaced.
    const versions::Version& last = all.back();
    struct stat st;
    const versions::Written& w = last.written;
    // The album must still be the very file the last edit wrote: same device, inode, size and
    // modification time to the nanosecond. One difference, a failed stat or an unknown record is
    // enough to refuse, because undoing would then throw out a change made later than that edit.
    const bool same = w.known && ::stat(album.album().getPath(), &st) == 0 &&
                      st.st_dev == w.device && st.st_ino == w.inode && st.st_size == w.size &&
                      st.st_mtim.tv_sec == w.modifiedSeconds &&
                      st.st_mtim.tv_nsec == w.modifiedNanoseconds;
    if (!same)
        refuse(Kind::Conflict,
               file + " was changed since its last edit (" +
                   (last.description.empty() ? std::string("version ") + std::to_string(last.number)
                                             : last.description) +
                   ") by another program or by a save that kept no version; nothing was undone "
                   "(album restore can still bring back version " +
                   std::to_string(last.number) + ")");
    return restore(album, last,
                   "undid the edit: " +
                       (last.description.empty() ? std::string("unknown") : last.description));
}

VersionDiff diffVersion(const std::string& file, long number) {
    OpenedAlbum now(file, OpenedAlbum::Access::Read);
    const std::vector<versions::Version> all = versions::list(now.album().getPath());
    const versions::Version& v = requireVersion(all, file, number);
    if (v.damaged)
        refuse(Kind::Invalid, "version " + std::to_string(number) + " of " + file + " is damaged");
    Contents before;
    waitForVersion(v.file);
    try {
        OpenedAlbum old(v.file, OpenedAlbum::Access::Read);
        // Everything needed is copied out as strings, so nothing in `before` points into the old
        // album once it closes.
        before = contentsOf(old);
    } catch (const Refusal&) {
        refuse(Kind::Invalid, "version " + std::to_string(number) + " of " + file + " is damaged");
    }
    const Contents after = contentsOf(now);

    VersionDiff diff;
    diff.number = number;
    // The sets serve only for lookup; the loops run over the lists, so the names come out in the
    // order of the album's tabs.
    const std::set<std::string> had(before.categories.begin(), before.categories.end());
    const std::set<std::string> has(after.categories.begin(), after.categories.end());
    for (const std::string& c : after.categories)
        if (had.count(c) == 0) diff.categoriesAdded.push_back(c);
    for (const std::string& c : before.categories)
        if (has.count(c) == 0) diff.categoriesRemoved.push_back(c);

    // A path that left one category and arrived in another moved.
    std::map<std::string, std::vector<std::string>> gone, came;
    // The key is path and category together: the same key on both sides can only differ in
    // caption, and a key missing now means that the picture left that category.
    for (const auto& [key, caption] : before.pictures) {
        const auto found = after.pictures.find(key);
        if (found == after.pictures.end())
            gone[key.first].push_back(key.second);
        else if (found->second != caption)
            diff.captionsChanged.push_back({key.first, key.second, caption, found->second});
    }
    for (const auto& [key, caption] : after.pictures)
        if (before.pictures.count(key) == 0) came[key.first].push_back(key.second);
    // Departures and arrivals of a path are paired in order, and the map's sorting makes that
    // order alphabetical. A picture gone from Beach and Sea that arrived in Trip is reported as
    // moved from Beach to Trip and removed from Sea.
    for (auto& [path, from] : gone) {
        auto arrived = came.find(path);
        std::size_t moved = 0;
        if (arrived != came.end()) {
            for (; moved < from.size() && moved < arrived->second.size(); ++moved)
                diff.picturesMoved.push_back({path, from[moved], arrived->second[moved]});
            // Paired arrivals are taken out so that the last loop does not report them as added
            // too; a list left empty adds nothing there.
            arrived->second.erase(arrived->second.begin(),
                                  arrived->second.begin() + static_cast<long>(moved));
        }
        for (std::size_t i = moved; i < from.size(); ++i)
            diff.picturesRemoved.push_back({path, from[i]});
    }
    for (const auto& [path, to] : came)
        for (const std::string& category : to) diff.picturesAdded.push_back({path, category});
    return diff;
}

void noticeVersionNotKept(OpenedAlbum& album) {
    // Describes the latest save, so this belongs after a save and before the next one. The cause's
    // number is the key under which a reason counts as said, so a different reason later is still
    // reported.
    const versions::Cause cause = album.album().getVersionCause();
    if (cause == versions::Cause::Kept || cause == versions::Cause::Off) return;
    // Once for each reason while the album is open: a host that saves
    // often (album serve) says it once.
    if (!album.firstTimeSaid(static_cast<int>(cause))) return;
    notice(album.file() + " was saved, but no earlier version was kept: " +
           versions::causeText(cause, album.album().getVersionError()));
}

}  // namespace ops
