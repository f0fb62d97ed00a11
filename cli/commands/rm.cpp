// album rm FILE CATEGORY PICTURE...: pictures removed from a category, by
// name or because their files are gone.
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

struct RemoveOptions {
    std::string file, category;
    std::vector<std::string> pictures;
    bool missing = false;
};

int run(const RemoveOptions& options) {
    if (options.pictures.empty() && !options.missing)
        fail("no picture was named (or give --missing)", kExitUsage);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* tab = album.requireCategory(options.category);
    const ops::RemovedPictures removed = ops::removePictures(
        album, {tab, album.requirePictures(tab, options.pictures), options.missing});
    if (removed.removed == 0) {
        result("every picture of " + ops::nameOf(tab) + " is there; nothing was removed");
        return kExitOk;
    }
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
                sub.add_option("CATEGORY", options->category, "the category")->required();
                sub.add_option("PICTURE", options->pictures,
                               "their paths, or file names where those are unique");
                sub.add_flag("--missing", options->missing,
                             "also remove the pictures whose files are gone");
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
