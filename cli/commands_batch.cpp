// merge and relocate: the two batch functions, MERGEALBUMS and
// CHANGEALBUMPATHS. They write with no questions asked, so every album is
// opened and checked here first, and closed again before the batch runs.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "batch/batch.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "ops/file_use.h"
#include "ops/repair.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Only warns, and the command goes on. The folder is tested in its resolved form but named as the
// user typed it; a failed test warns as well.
void warnIfNoFolder(const std::string& given, const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        message("warning: " + given + " is not a folder on this machine");
}

// A mutable copy for the batch functions, which take char pointers (and
// CHANGEALBUMPATHS upper-cases what it is given).
std::vector<char> buffer(const std::string& text) {
    // The one extra char is the terminating null, so the data reads as a C string. An empty text
    // still gives one char and a valid pointer.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A batch's failed save, told by its cause; `work` names what was not
// written, `kept` what the file holds instead.
std::string writeFailure(const std::string& target, FileCause cause, int error,
                         const std::string& work, const std::string& kept) {
    // When another program made or changed the file, `kept` would be untrue, so these two causes
    // have sentences of their own. The remaining ones give the cause, if it has a text, and then
    // `kept`.
    if (cause == FileCause::Appeared)
        return target + " was created by another program during the " + work +
               "; it is left as it is, and the " + work + " was not written";
    if (cause == FileCause::Changed)
        return target + " was changed by another program during the " + work +
               "; it is left as the other program made it, and the " + work + " was not written";
    const std::string why = causeText(cause, error);
    return target + " could not be written" + (why.empty() ? "" : ": " + why) + "; " + kept;
}

// Turns a merge's code into a sentence that also tells what the target holds now. Albums are
// merged one after another, so most of these stops leave the earlier ones in place.
std::string batchFailure(int code, const std::string& target) {
    switch (code) {
        case kAlbumWriteFailed: {
            int error = 0;
            // Tells of the latest merge save, so it has to be asked before another merge runs.
            const FileCause cause = lastMergeSaveCause(&error);
            return writeFailure(target, cause, error, "merge", "it keeps what was saved before");
        }
        case kAlbumNoBagManager:
            return "the texts of " + target + " could not be kept; it keeps what was saved before";
        case kAlbumNotOpened:
            return "an album could not be opened during the merge; " + target +
                   " keeps the albums merged before it";
        case kAlbumReadFailed:
            return "an album turned out to be damaged during the merge; " + target +
                   " keeps the albums merged before it";
        case kBatchPathTooLong:
            return "the pictures of an album could not be moved: a folder would grow longer than "
                   "a path may be; " +
                   target + " keeps the albums merged before it";
        case kBatchPicturesWouldMerge:
            return "the pictures of an album could not be moved: two of a category would end "
                   "with one path; " +
                   target + " keeps the albums merged before it";
        default:
            return "the merge into " + target + " stopped (code " + std::to_string(code) + "); " +
                   target + " keeps the albums merged before";
    }
}

}  // namespace

// Checks the target and every source, then hands their paths to MERGEALBUMS in one call.
// Afterwards it opens the target again to report what it holds.
int cmdMerge(const std::string& target, const std::vector<std::string>& sources,
             const std::string* redirect) {
    if (sources.empty()) fail("no album to merge was named", kExitUsage);
    if (target.empty()) fail("no target album was named", kExitUsage);
    const std::string targetPath = albumPath(target);
    std::error_code error;
    // Looks at the entry itself without following a link, so a link that leads nowhere counts as
    // existing and has to pass the check as an album.
    const bool targetExists = fs::exists(fs::symlink_status(targetPath, error));
    if (targetExists) {
        // Opened only for its checks and closed at the end of this block, so the album is not held
        // when the batch opens it.
        Session check(target, Session::Access::Edit);
    } else if (!fs::is_directory(fs::path(targetPath).parent_path(), error)) {
        fail("the folder of " + target + " does not exist");
    }

    std::vector<std::string> sourcePaths;
    for (const std::string& source : sources) {
        // A target that does not exist yet cannot be one of the sources, so the comparison is
        // skipped then.
        if (targetExists && sameFile(source, targetPath))
            fail(source + " is the target album itself");
        Session check(source, Session::Access::Read);
        sourcePaths.push_back(albumPath(source));
    }
    std::string newPath;
    // Null means no redirect was asked for, and the batch gets null too; an empty folder name is a
    // mistake.
    if (redirect != nullptr) {
        if (redirect->empty()) fail("the folder to redirect to is empty", kExitUsage);
        newPath = localFolder(*redirect);
        warnIfNoFolder(*redirect, newPath);
    }
    if (!targetExists) message(target + " does not exist; the merge makes it");

    std::vector<char> targetBuffer = buffer(targetPath);
    std::vector<std::vector<char>> sourceBuffers;
    std::vector<char*> sourceList;
    for (const std::string& path : sourcePaths) sourceBuffers.push_back(buffer(path));
    // These pointers lead into sourceBuffers, which must stay unchanged until MERGEALBUMS has
    // returned.
    for (auto& b : sourceBuffers) sourceList.push_back(b.data());
    std::vector<char> newBuffer = buffer(newPath);

    // Marked as this command's while the batch holds them.
    std::vector<std::unique_ptr<FileUse>> uses;
    // The marks last until the command returns, so they also cover the reading of the result
    // below.
    for (const std::string& path : sourcePaths) uses.push_back(std::make_unique<FileUse>(path));
    if (targetExists) uses.push_back(std::make_unique<FileUse>(targetPath));

    int code = -1;
    bool cancelled = false;
    {
        ProgressScope meter(std::make_shared<MergeProgress>(static_cast<int>(sourceList.size())));
        MERGEALBUMS(targetBuffer.data(), sourceList.data(), static_cast<int>(sourceList.size()),
                    redirect != nullptr ? newBuffer.data() : nullptr, 0, 0, &code);
        // Read inside the block, because the meter is gone once it ends.
        cancelled = meter.cancelled();
    }
    if (code != kAlbumOk) fail(batchFailure(code, target));

    // The counts come from the written file, not from adding up the sources.
    Session merged(target, Session::Access::Read);
    const int categories = static_cast<int>(merged.tabs().size());
    const int pictures = merged.album().getNumberImages();
    const std::string holds = "holds " + plural(categories, "category", "categories") + " and " +
                              plural(pictures, "picture", "pictures");
    // A stop at Ctrl-C gets here with a good code, as failures have left above. What was merged
    // stays, but the exit still tells of a problem.
    if (cancelled) {
        result("merging stopped; " + target + " " + holds);
        message("merging stopped at Ctrl-C; " + target + " keeps what was merged until then");
        return kExitProblem;
    }
    result("merged " + plural(static_cast<int>(sources.size()), "album", "albums") + " into " +
           target + "; it " + holds);
    return kExitOk;
}

// Tries the change in memory first to find which form of the old path matches and how many
// pictures it reaches. Only then does CHANGEALBUMPATHS change the file.
int cmdRelocate(const std::string& file, const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty()) fail("the old path is empty", kExitUsage);
    if (newPath.empty()) fail("the new path is empty", kExitUsage);
    const std::string to = localFolder(newPath);

    // A trial on the album in memory, never saved: how many pictures the
    // change reaches.
    int reset = 0;  // below 0: the change cannot be made
    std::string enginePath;
    std::vector<std::string> nearest;
    auto trial = [&](const std::string& from) {
        int changed = 0;
        // Opened anew in each trial, so a second one starts from the stored paths and not from
        // what the first one changed.
        Session album(file, Session::Access::Edit);
        enginePath = album.album().getPath();
        std::vector<std::size_t> before;
        std::hash<std::string> hash;
        // Pass 0 notes a hash of every path and then resets the paths; pass 1 walks the same
        // pictures again and counts the differences. With ten pictures, three of them under the
        // old folder, the result is 3.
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
                        ++changed;
                    }
                    // Moves on for pictures only, in both passes, so `at` names the same picture
                    // each time.
                    ++at;
                }
            }
            if (pass == 0) {
                // Taken before resetPaths, while the album still has its stored folders. The first
                // trial that finds some decides the list.
                if (nearest.empty()) nearest = nearestFolders(album, from, 3);
                reset = album.album().resetPaths(from.c_str(), to.c_str());
            }
        }
        return changed;
    };
    // A relative folder is taken from the current folder, as add takes it;
    // as given, it may still match an album made elsewhere.
    std::string from = localFolder(oldPath);
    int changed = trial(from);
    // The path as typed is tried only if the first trial reached nothing without an error, and if
    // it differs. `from` changes only on a match, so otherwise the message names the resolved
    // folder.
    if (changed == 0 && reset >= 0 && from != oldPath) {
        changed = trial(oldPath);
        if (changed != 0) from = oldPath;
    }
    // A change that cannot be made skips this and goes on to the batch, whose code then gives the
    // reason.
    if (changed == 0 && reset >= 0) {
        std::string line = "no picture of " + file + " lies under " + from;
        if (!nearest.empty()) {
            line += " (the nearest stored folders:";
            for (std::size_t i = 0; i < nearest.size(); ++i)
                line += (i == 0 ? " " : ", ") + nearest[i];
            line += ")";
        }
        message(line + "; nothing was changed");
        return kExitProblem;
    }
    warnIfNoFolder(newPath, to);

    // Separate copies, so that `from` and `to` still have their letter case for the result line.
    std::vector<char> oldBuffer = buffer(from);
    std::vector<char> newBuffer = buffer(to);
    std::vector<char> albumBuffer = buffer(enginePath);
    int code = -1;
    // Marked only now: the trials have closed their sessions, and the mark lasts until the command
    // returns.
    const FileUse use(enginePath);
    CHANGEALBUMPATHS(oldBuffer.data(), newBuffer.data(), albumBuffer.data(), 0, &code);
    if (code == kAlbumWriteFailed) {
        int error = 0;
        const FileCause cause = lastPathChangeSaveCause(&error);
        fail(writeFailure(file, cause, error, "path change", "it is left as it was"));
    }
    if (code == kBatchPathTooLong)
        fail(file + " is left as it was: a folder would grow longer than a path may be");
    if (code == kBatchPicturesWouldMerge)
        fail(file + " is left as it was: two pictures of a category would end with one path");
    if (code != kAlbumOk) fail(file + " could not be changed (code " + std::to_string(code) + ")");
    // The number comes from the trial, since the batch gives back only a code.
    result("relocated " + plural(changed, "picture", "pictures") + " of " + file + " from " + from +
           " to " + to);
    return kExitOk;
}

}  // namespace cli
