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
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// A folder on this machine, made absolute; a path of another system (a
// drive letter, backslashes) is kept as given.
std::string localFolder(const std::string& given) {
    const bool foreign =
        given.find('\\') != std::string::npos ||
        (given.size() >= 2 && given[1] == ':' &&
         ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z')));
    if (foreign) return given;
    return absolutePath(given);
}

void warnIfNoFolder(const std::string& given, const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error))
        message("warning: " + given + " is not a folder on this machine");
}

// A mutable copy for the batch functions, which take char pointers (and
// CHANGEALBUMPATHS upper-cases what it is given).
std::vector<char> buffer(const std::string& text) {
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string batchFailure(int code, const std::string& target) {
    switch (code) {
        case kAlbumWriteFailed:
            return target + " could not be written; it keeps what was saved before";
        case kAlbumNoBagManager:
            return "the texts of " + target + " could not be kept; it keeps what was saved before";
        case kAlbumNotOpened:
            return "an album could not be opened during the merge; " + target +
                   " keeps the albums merged before it";
        case kAlbumReadFailed:
            return "an album turned out to be damaged during the merge; " + target +
                   " keeps the albums merged before it";
        default:
            return "the merge into " + target + " stopped (code " + std::to_string(code) + "); " +
                   target + " keeps the albums merged before";
    }
}

}  // namespace

int cmdMerge(const std::string& target, const std::vector<std::string>& sources,
             const std::string* redirect) {
    if (sources.empty()) fail("no album to merge was named", kExitUsage);
    if (target.empty()) fail("no target album was named", kExitUsage);
    const std::string targetPath = albumPath(target);
    std::error_code error;
    const bool targetExists = fs::exists(fs::symlink_status(targetPath, error));
    if (targetExists) {
        Session check(target, Session::Access::Edit);
    } else if (!fs::is_directory(fs::path(targetPath).parent_path(), error)) {
        fail("the folder of " + target + " does not exist");
    }

    std::vector<std::string> sourcePaths;
    for (const std::string& source : sources) {
        if (targetExists && sameFile(source, targetPath))
            fail(source + " is the target album itself");
        Session check(source, Session::Access::Read);
        sourcePaths.push_back(albumPath(source));
    }
    std::string newPath;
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
    for (auto& b : sourceBuffers) sourceList.push_back(b.data());
    std::vector<char> newBuffer = buffer(newPath);

    int code = -1;
    bool cancelled = false;
    {
        ProgressScope meter(std::make_shared<MergeProgress>(static_cast<int>(sourceList.size())));
        MERGEALBUMS(targetBuffer.data(), sourceList.data(), static_cast<int>(sourceList.size()),
                    redirect != nullptr ? newBuffer.data() : nullptr, 0, 0, &code);
        cancelled = meter.cancelled();
    }
    if (code != kAlbumOk) fail(batchFailure(code, target));

    Session merged(target, Session::Access::Read);
    const int categories = static_cast<int>(merged.tabs().size());
    const int pictures = merged.album().getNumberImages();
    const std::string holds = "holds " + plural(categories, "category", "categories") + " and " +
                              plural(pictures, "picture", "pictures");
    if (cancelled) {
        result("merging stopped; " + target + " " + holds);
        message("merging stopped at Ctrl-C; " + target + " keeps what was merged until then");
        return kExitProblem;
    }
    result("merged " + plural(static_cast<int>(sources.size()), "album", "albums") + " into " +
           target + "; it " + holds);
    return kExitOk;
}

int cmdRelocate(const std::string& file, const std::string& oldPath, const std::string& newPath) {
    if (oldPath.empty()) fail("the old path is empty", kExitUsage);
    if (newPath.empty()) fail("the new path is empty", kExitUsage);
    const std::string to = localFolder(newPath);

    // A trial on the album in memory, never saved: how many pictures the
    // change reaches.
    int changed = 0;
    std::string enginePath;
    {
        Session trial(file, Session::Access::Edit);
        enginePath = trial.album().getPath();
        std::vector<std::size_t> before;
        std::hash<std::string> hash;
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t at = 0;
            for (TTab* tab : trial.tabs()) {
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
                    ++at;
                }
            }
            if (pass == 0) trial.album().resetPaths(oldPath.c_str(), to.c_str());
        }
    }
    if (changed == 0) {
        message("no picture of " + file + " lies under " + oldPath + "; nothing was changed");
        return kExitProblem;
    }
    warnIfNoFolder(newPath, to);

    std::vector<char> oldBuffer = buffer(oldPath);
    std::vector<char> newBuffer = buffer(to);
    std::vector<char> albumBuffer = buffer(enginePath);
    int code = -1;
    CHANGEALBUMPATHS(oldBuffer.data(), newBuffer.data(), albumBuffer.data(), 0, &code);
    if (code == kAlbumWriteFailed) fail(file + " could not be written; it is left as it was");
    if (code != kAlbumOk) fail(file + " could not be changed (code " + std::to_string(code) + ")");
    result("relocated " + plural(changed, "picture", "pictures") + " of " + file + " from " +
           oldPath + " to " + to);
    return kExitOk;
}

}  // namespace cli
