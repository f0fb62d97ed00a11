/*
 * Points an album's stored paths at new places, for a whole folder or for one picture. A folder
 * change has two steps: planRelocation tries it on an album opened only for the trial and counts
 * the pictures it reaches, then relocateFolder has the batch call change the album file itself.
 * The plan carries the exact folder text and engine path that worked in the trial, so both steps
 * ask for the same change. A single picture is changed in the caller's open album, which is marked
 * as modified and left for the caller to save. There, every conflict is looked for before the
 * first path is set.
 */
#include "ops/relocate.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "album/album.h"
#include "batch/batch.h"
#include "ops/album_items.h"
#include "ops/batch_calls.h"
#include "ops/file_use.h"
#include "ops/fingerprints.h"
#include "ops/notices.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/picture_search.h"
#include "ops/refusal.h"
#include "ops/repair.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace fs = std::filesystem;

namespace ops {

namespace {

// The outcome of one trial: changed counts pictures whose path differs afterwards, and enginePath
// is the album's path as the engine holds it, which the real change needs.
struct Trial {
    int changed = 0;
    int reset = 0;  // below 0: the change cannot be made
    std::string enginePath;
};

// The change made on the album in memory, never saved: how many pictures
// it reaches. The stored folders nearest to `from` are kept the first time.
Trial tryChange(const std::string& file, const std::string& from, const std::string& to,
                std::vector<std::string>& nearest) {
    Trial trial;
    // This album lives only as long as the trial; its changes go with it.
    OpenedAlbum album(file, OpenedAlbum::Access::Edit);
    trial.enginePath = album.album().getPath();
    std::vector<std::size_t> before;
    std::hash<std::string> hash;
    // The first pass notes a hash of each path, then the change is made, and the second pass
    // compares position by position. If two of three pictures lie under the folder, changed ends
    // as 2. Both passes must meet the pictures in the same order and skip the same entries.
    for (int pass = 0; pass < 2; ++pass) {
        std::size_t at = 0;
        for (TTab* tab : album.tabs()) {
            CAN* pictures = tab->getCan();
            const int n = pictures != nullptr ? pictures->count() : 0;
            for (int i = 0; i < n; ++i) {
                auto* item = dynamic_cast<TItem*>(pictures->at(i));
                if (item == nullptr) continue;
                const std::size_t h = hash(pathOf(item));
                if (pass == 0) {
                    before.push_back(h);
                } else if (at < before.size() && before[at] != h) {
                    ++trial.changed;
                }
                ++at;
            }
        }
        if (pass == 0) {
            // Asked before the paths are reset, while the stored folders are still the old ones. A
            // second trial keeps what the first one found.
            if (nearest.empty()) nearest = nearestFolders(album, from, 3);
            trial.reset = album.album().resetPaths(from.c_str(), to.c_str());
        }
    }
    return trial;
}

}  // namespace

FolderRelocation planRelocation(const std::string& file, const std::string& oldPath,
                                const std::string& newPath) {
    if (oldPath.empty()) refuse(Kind::Usage, "the old path is empty");
    if (newPath.empty()) refuse(Kind::Usage, "the new path is empty");
    FolderRelocation plan;
    plan.file = file;
    plan.to = localFolder(newPath);
    // A relative folder is taken from the current folder, as add takes it.
    plan.from = localFolder(oldPath);
    std::vector<std::string> nearest;
    Trial trial = tryChange(file, plan.from, plan.to, nearest);
    // The album may store the folder just as the user typed it, in a form localFolder alters. That
    // text gets a trial of its own, but only when the first reached nothing and was not rejected.
    if (trial.changed == 0 && trial.reset >= 0 && plan.from != oldPath) {
        Trial given = tryChange(file, oldPath, plan.to, nearest);
        // Taken over only if it reaches a picture; otherwise the refusal below names the local
        // form.
        if (given.changed != 0) {
            trial = given;
            plan.from = oldPath;
        }
    }
    // A rejected change is not reported as "no picture": the plan goes out, and relocateFolder
    // reports the reason from the batch call's code.
    if (trial.changed == 0 && trial.reset >= 0) {
        std::string line = "no picture of " + file + " lies under " + plan.from;
        if (!nearest.empty()) {
            line += " (the nearest stored folders:";
            for (std::size_t i = 0; i < nearest.size(); ++i)
                line += (i == 0 ? " " : ", ") + nearest[i];
            line += ")";
        }
        refuse(Kind::NotFound, line + "; nothing was changed");
    }
    plan.changed = trial.changed;
    plan.enginePath = trial.enginePath;
    if (std::string warning = notAFolderWarning(newPath, plan.to); !warning.empty())
        plan.warnings.push_back(std::move(warning));
    return plan;
}

void relocateFolder(const FolderRelocation& plan) {
    // The batch call takes writable character buffers, so each text gets its own copy, which must
    // last through the call.
    std::vector<char> oldBuffer = batchText(plan.from);
    std::vector<char> newBuffer = batchText(plan.to);
    std::vector<char> albumBuffer = batchText(plan.enginePath);
    int code = -1;
    const std::string& file = plan.file;
    // The last point at which an interruption can still prevent the change. One noticed after the
    // call gets a notice only, because the file has been saved by then.
    if (editStopAsked())
        refuse(Kind::Failed,
               "interrupted: the paths of " + file + " were not changed; it is left as it was");
    // Held until the function returns, so it spans the batch call and the reading of its cause.
    const FileUse use(plan.enginePath);
    CHANGEALBUMPATHS(oldBuffer.data(), newBuffer.data(), albumBuffer.data(), 0, &code);
    // Handled first because the code alone does not say why the save failed; the cause and system
    // error are fetched separately.
    if (code == kAlbumWriteFailed) {
        int error = 0;
        const FileCause cause = lastPathChangeSaveCause(&error);
        refuse(Kind::Failed,
               batchWriteFailure(file, cause, error, "path change", "it is left as it was"));
    }
    if (code == kBatchPathTooLong)
        refuse(Kind::Invalid,
               file + " is left as it was: a folder would grow longer than a path may be");
    if (code == kBatchPicturesWouldMerge)
        refuse(Kind::Conflict,
               file + " is left as it was: two pictures of a category would end with one path");
    // Every other code that is not success ends here, with its number as the only clue.
    if (code != kAlbumOk)
        refuse(Kind::Failed, file + " could not be changed (code " + std::to_string(code) + ")");
    if (editStopAsked())
        notice("interrupted while " + file +
               " was saved: the save ended, and it holds the new paths");
}

RelocatedPicture relocatePicture(OpenedAlbum& album, const std::string& oldPath,
                                 const std::string& newPath) {
    if (oldPath.empty()) refuse(Kind::Usage, "the old path is empty");
    if (newPath.empty()) refuse(Kind::Usage, "the new path is empty");
    album.requireWritable();
    const std::string& file = album.file();
    const std::string absolute = absolutePath(oldPath);
    std::vector<TItem*> items;
    std::vector<std::string> sameName;
    // What follows the folder part: "/a/b/x.jpg" has the folder "/a/b/", five characters, which
    // leaves "x.jpg".
    const std::string name(oldPath.substr(folderOf(oldPath).size()));
    for (TTab* tab : album.tabs()) {
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(can->at(i));
            if (item == nullptr) continue;
            const std::string path = pathOf(item);
            // The path counts as typed or made absolute. The search goes on after a match, because
            // the same file may be in several categories and all its entries must move together.
            if (path == oldPath || path == absolute) {
                // At most three paths with the same file name are kept, as hints for the refusal.
                items.push_back(item);
            } else if (fileNameOf(item) == name && sameName.size() < 3) {
                sameName.push_back(path);
            }
        }
    }
    if (items.empty()) {
        std::string line = "no picture of " + file + " is stored as " + oldPath;
        if (!sameName.empty()) {
            line += " (stored with that name:";
            for (std::size_t i = 0; i < sameName.size(); ++i)
                line += (i == 0 ? " " : ", ") + sameName[i];
            line += ")";
        }
        refuse(Kind::NotFound, line);
    }
    RelocatedPicture out;
    // A copy of the stored path, since the item's own changes below while the messages still need
    // the old one.
    out.from = pathOf(items[0]);
    const std::string& from = out.from;

    std::string to = localFolder(newPath);
    std::error_code error;
    // A folder takes the picture under its own name.
    if (fs::is_directory(to, error) || to.back() == '/')
        to = (to.back() == '/' ? to : to + "/") + from.substr(folderOf(from).size());
    // A path of exactly kPathCapacity bytes is refused too: the terminating zero needs the last
    // one.
    if (to.size() >= std::size_t(kPathCapacity)) refuse(Kind::Invalid, to + " is too long a path");
    if (to == from)
        refuse(Kind::Conflict, from + " is already stored as " + to + "; nothing was changed");
    // Every category is checked before any path is set, so a conflict in the last one does not
    // leave the earlier ones changed.
    for (TItem* item : items) {
        TTab* tab = item->getOwner();
        CAN* can = tab != nullptr ? tab->getCan() : nullptr;
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* other = dynamic_cast<TItem*>(can->at(i));
            if (other != nullptr && other != item && pathOf(other) == to)
                refuse(Kind::Conflict,
                       nameOf(tab) + " already holds " + to + "; " + file + " was not changed");
        }
        out.categories.push_back(nameOf(tab));
    }
    // Only a warning: the picture may be pointed at a file this machine cannot see.
    if (!isRegularFile(to)) out.warnings.push_back(to + " is not a file on this machine");

    TBagMngr* bags = album.album().getPBagMngr();
    // The picture's content is what it was: its fingerprint goes along.
    const TFingerprint* held = items.empty() ? nullptr : fingerprintOf(album.album(), items[0]);
    // Copied by value, because the pointer leads into the album's own data, which the changes
    // below may touch.
    const std::optional<TFingerprint> print =
        held != nullptr ? std::optional<TFingerprint>(*held) : std::nullopt;
    for (TItem* item : items) {
        // The path is read back as well, so a reset that reports success but stores another text
        // is still refused.
        if (bags == nullptr || bags->resetPicturePath(*item, to.c_str()) == 0 || pathOf(item) != to)
            refuse(Kind::Failed,
                   from + " could not be pointed at " + to + "; " + file + " was not changed");
        // Set after the path, and for every entry, though it was read from the first one only.
        if (print) setFingerprint(album.album(), item, *print);
    }
    album.album().modified(1);
    // Moved only now, since the loop and its messages use it to the end.
    out.to = std::move(to);
    return out;
}

}  // namespace ops
