// album rm FILE CATEGORY PICTURE...: pictures removed from a category, by
// name or because their files are gone (album rm FILE --missing: from all).
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"

namespace cli {

namespace {

// Removes pictures from one category, or missing ones from the whole album. With a category, run
// resolves the named pictures there and removes them, together with the missing ones if --missing
// is set. Without a category, --missing is required and the work goes to removeMissingEverywhere.
// Either way ops::removePictures does the removing in memory, and the album is saved only when at
// least one picture went.
struct RemoveOptions {
    std::string file, category;
    std::vector<std::string> pictures;
    bool missing = false;
};

// --missing without a category: every category's missing pictures at once.
int removeMissingEverywhere(const RemoveOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    long long removed = 0, categories = 0;
    // The empty list with true asks for missing pictures only. The loop empties categories at most
    // and removes none of them.
    for (TTab* tab : album.tabs()) {
        const ops::RemovedPictures out = ops::removePictures(album, {tab, {}, true});
        removed += out.removed;
        // The comparison adds 1 for a category that lost something and 0 otherwise: losses of 2, 0
        // and 3 give 5 pictures from 2 categories.
        categories += out.removed > 0;
    }
    if (removed == 0) {
        result("every picture of " + options.file + " is there; nothing was removed");
        return kExitOk;
    }
    // One save after the loop covers all the categories, so the file never holds a half-done
    // removal between two of them.
    album.save();
    long long left = 0;
    // Counted after the removal, so this is what the album still holds.
    for (TTab* tab : album.tabs()) left += ops::pictureCount(tab);
    result("removed " + ops::counted(removed, "missing picture", "missing pictures") + " from " +
           ops::counted(categories, "category", "categories") + " of " + options.file +
           "; it holds " + ops::counted(left, "picture", "pictures"));
    return kExitOk;
}

int run(const RemoveOptions& options) {
    // The category is optional to the parser because --missing may stand alone, so the
    // combinations are checked here: no category needs --missing, and a category needs a picture,
    // --missing or both.
    if (options.category.empty()) {
        if (!options.missing) fail("no category was named (or give --missing)", kExitUsage);
        return removeMissingEverywhere(options);
    }
    if (options.pictures.empty() && !options.missing)
        fail("no picture was named (or give --missing)", kExitUsage);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* tab = album.requireCategory(options.category);
    // requirePictures turns the given names into pictures of this category before removePictures
    // starts, so the names are settled while the category is still whole.
    const ops::RemovedPictures removed = ops::removePictures(
        album, {tab, album.requirePictures(tab, options.pictures), options.missing});
    if (removed.removed == 0) {
        result("every picture of " + ops::nameOf(tab) + " is there; nothing was removed");
        return kExitOk;
    }
    // A single removal names the picture's path; more give a count, such as "removed 3 pictures
    // from" and the category. The same text goes to save and, with the remaining count added, to
    // the result.
    const std::string what =
        "removed " +
        (removed.removed == 1 ? removed.path
                              : ops::counted(removed.removed, "picture", "pictures")) +
        " from " + ops::nameOf(tab);
    album.save(what);
    result(what + "; it holds " + ops::counted(ops::pictureCount(tab), "picture", "pictures"));
    return kExitOk;
}

}  // namespace

Command rmCommand() {
    return {"rm", "remove pictures from a category", true, [](CLI::App& sub) {
                auto options = std::make_shared<RemoveOptions>();
                fileArgument(sub, options->file);
                sub.add_option("CATEGORY", options->category,
                               "the category (with --missing alone: every category)");
                sub.add_option("PICTURE", options->pictures,
                               "their paths, or file names where those are unique");
                sub.add_flag("--missing", options->missing,
                             "also remove the pictures whose files are gone (of every "
                             "category when none is named)");
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
