/*
 * Brings the pictures of other albums into one, by two routes. planMerge opens and closes the
 * target and the sources to meet refusals early; mergeAlbums then hands the planned paths to
 * MERGEALBUMS, which saves on its own, and reopens the target to count the result. mergeAlbum
 * merges one file into an album its caller holds open and only marks it modified, so saving is
 * left to the caller. Failures leave through refuse, which does not return.
 */
#include "ops/merge.h"

#include <filesystem>
#include <memory>

#include "album/album.h"
#include "album/album_view.h"
#include "album/versions.h"
#include "batch/batch.h"
#include "ops/batch_calls.h"
#include "ops/failure_text.h"
#include "ops/file_use.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/refusal.h"
#include "ops/repair.h"
#include "platform/print/metrdlg.h"

namespace fs = std::filesystem;

namespace ops {

namespace {

// No case needs a break, as each ends in refuse. A path grown too long is Invalid, two pictures
// ending with one path are a Conflict, and the rest are Failed.
[[noreturn]] void refuseBatch(int code, const std::string& target) {
    switch (code) {
        case kAlbumWriteFailed: {
            int error = 0;
            const FileCause cause = lastMergeSaveCause(&error);
            refuse(Kind::Failed, batchWriteFailure(target, cause, error, "merge",
                                                   "it keeps what was saved before"));
        }
        case kAlbumNoBagManager:
            refuse(Kind::Failed,
                   "the texts of " + target + " could not be kept; it keeps what was saved before");
        case kAlbumNotOpened:
            refuse(Kind::Failed, "an album could not be opened during the merge; " + target +
                                     " keeps the albums merged before it");
        case kAlbumReadFailed:
            refuse(Kind::Failed, "an album turned out to be damaged during the merge; " + target +
                                     " keeps the albums merged before it");
        case kBatchPathTooLong:
            refuse(Kind::Invalid,
                   "the pictures of an album could not be moved: a folder would grow longer "
                   "than a path may be; " +
                       target + " keeps the albums merged before it");
        case kBatchPicturesWouldMerge:
            refuse(Kind::Conflict,
                   "the pictures of an album could not be moved: two of a category would end "
                   "with one path; " +
                       target + " keeps the albums merged before it");
        default:
            refuse(Kind::Failed, "the merge into " + target + " stopped (code " +
                                     std::to_string(code) + "); " + target +
                                     " keeps the albums merged before");
    }
}

// Tells the host the batch ended however it ends.
struct Watching {
    // A reference, so the MergeWatch must outlive this object; in mergeAlbums it is the caller's
    // argument and does.
    const MergeWatch& watch;
    Watching(const MergeWatch& w, int albums) : watch(w) {
        // If begins throws, construction is not complete, so the destructor does not run and ends
        // is not called.
        if (watch.begins) watch.begins(albums);
    }
    ~Watching() {
        if (watch.ends) watch.ends();
    }
    // A copy would call ends a second time.
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

}  // namespace

MergePlan planMerge(const std::string& target, const std::vector<std::string>& sources,
                    const std::optional<std::string>& redirect) {
    if (sources.empty()) refuse(Kind::Usage, "no album to merge was named");
    if (target.empty()) refuse(Kind::Usage, "no target album was named");
    MergePlan plan;
    plan.target = target;
    plan.targetPath = albumPath(target);
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link counts as existing and goes to the
    // open below rather than being taken for a free name.
    plan.targetExists = fs::exists(fs::symlink_status(plan.targetPath, error));
    if (plan.targetExists) {
        // Opened as an edit would open it, so a damaged, unwritable or held target is refused
        // before any source is looked at. It closes with this block, leaving the file free for the
        // batch.
        const OpenedAlbum check(target, OpenedAlbum::Access::Edit);
    } else if (!fs::is_directory(fs::path(plan.targetPath).parent_path(), error)) {
        refuse(Kind::Invalid, "the folder of " + target + " does not exist");
    }
    for (const std::string& source : sources) {
        // Compared only when the target exists: a source naming a missing target fails its own
        // open just below.
        if (plan.targetExists && sameFile(source, plan.targetPath))
            refuse(Kind::Invalid, source + " is the target album itself");
        // As the batch will read it: a writer's hold is waited for here,
        // saying so, rather than met by the batch in silence.
        const OpenedAlbum check(source, OpenedAlbum::Access::ReadShared);
        plan.sourcePaths.push_back(albumPath(source));
    }
    if (redirect) {
        if (redirect->empty()) refuse(Kind::Usage, "the folder to redirect to is empty");
        plan.redirect = localFolder(*redirect);
        // A doubt about the folder is recorded in the plan and does not stop the merge.
        if (std::string warning = notAFolderWarning(*redirect, *plan.redirect); !warning.empty())
            plan.warnings.push_back(std::move(warning));
    }
    return plan;
}

MergedAlbums mergeAlbums(const MergePlan& plan, const MergeWatch& watch) {
    std::vector<char> targetBuffer = batchText(plan.targetPath);
    std::vector<std::vector<char>> sourceBuffers;
    std::vector<char*> sourceList;
    for (const std::string& path : plan.sourcePaths) sourceBuffers.push_back(batchText(path));
    // Raw pointers into sourceBuffers, taken once that vector is complete; the buffers must stay
    // alive and unchanged in size until MERGEALBUMS returns.
    for (auto& b : sourceBuffers) sourceList.push_back(b.data());
    std::vector<char> newBuffer = batchText(plan.redirect.value_or(std::string()));

    // Marked as this command's while the batch holds them.
    std::vector<std::unique_ptr<FileUse>> uses;
    for (const std::string& path : plan.sourcePaths)
        uses.push_back(std::make_unique<FileUse>(path));
    if (plan.targetExists) uses.push_back(std::make_unique<FileUse>(plan.targetPath));

    // Set beforehand so that the test after the batch never reads an uninitialised value.
    int code = -1;
    MergedAlbums out;
    // The last point where a stop leaves the target as it was; once the batch runs, a stop is only
    // reported in out.stopped.
    if (editStopAsked())
        refuse(Kind::Failed,
               "interrupted: nothing was merged into " + plan.target + "; it is left as it was");
    {
        // Has a block of its own so that ends is called before a refusal or the reopening below,
        // and also when something in the block throws.
        const Watching watching(watch, static_cast<int>(sourceList.size()));
        // The batch saves on its own: what its saves replace is told this way.
        std::string names;
        // "/a/x" and "/b/y" give "x, y". Without a slash find_last_of returns npos, and npos + 1
        // is 0, so the whole path is used.
        for (const std::string& path : plan.sourcePaths)
            names += (names.empty() ? "" : ", ") + path.substr(path.find_last_of('/') + 1);
        versions::describeNextSaves("merged " + names);
        // Without a redirect a null is passed, not the empty text in newBuffer.
        MERGEALBUMS(targetBuffer.data(), sourceList.data(), static_cast<int>(sourceList.size()),
                    plan.redirect ? newBuffer.data() : nullptr, 0, 0, &code);
        // Cleared so that a later save in this process does not carry the merge's description.
        versions::describeNextSaves(std::string());
        out.stopped = watch.stopped && watch.stopped();
    }
    if (code != kAlbumOk) refuseBatch(code, plan.target);

    // The batch hands back only a code, so the counts are taken from the target read anew.
    OpenedAlbum merged(plan.target, OpenedAlbum::Access::Read);
    out.categories = static_cast<int>(merged.tabs().size());
    out.pictures = merged.album().getNumberImages();
    return out;
}

MergedAlbum mergeAlbum(OpenedAlbum& opened, const std::string& otherFile) {
    if (otherFile.empty()) refuse(Kind::Usage, "no album to merge was named");
    opened.requireWritable();
    TAlbum& album = opened.album();
    const std::string otherPath = albumPath(otherFile);
    if (sameFile(otherPath, album.getPath()))
        refuse(Kind::Invalid, otherFile + " is this album itself");
    // Declared before other so that it is destroyed after it, since the album is given its
    // address.
    TAlbumView otherView;
    auto other = std::make_unique<TAlbum>(&otherView, otherPath.c_str());
    otherView.setAlbum(other.get());
    // Only read, as album merge reads its sources: no writer takes it, and
    // a reader's hold is never waited on.
    other->setReadOnlyOpen(1);
    const int code = other->initialize(0, 0, 0);
    if (code != kAlbumOk) refuse(Kind::Invalid, openFailure(code, *other, otherFile));
    // Taken before the merge so that added is a difference: 120 before and 150 after give 30.
    const int before = album.getNumberImages();
    TMetrDlg meter(nullptr, 0, other->getPath(), "Merging", 1);
    const int merged = album.merge(other.get(), 0, &meter, 0);
    meter.close();
    other.reset();
    // Runs ahead of the failure test, so the table of contents is rebuilt after a failed merge
    // too; modified follows only a successful one.
    album.createTOC(0);
    if (merged == 0) refuse(Kind::Failed, otherFile + " could not be merged into " + opened.file());
    album.modified(1);
    return {album.getNumberImages() - before, album.getNumberImages()};
}

}  // namespace ops
