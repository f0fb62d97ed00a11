// album move FILE CATEGORY (--before OTHER | --to-end): a category in
// another place.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/categories.h"
#include "ops/opened_album.h"

namespace cli {

namespace {

// Puts one category before another or at the end of the album. The parsed options reach run, which
// refuses an unclear destination before it opens the album, looks up the categories by name and
// hands both to ops::moveCategory. Only a move that changed the order is saved, and the saved line
// is also the one printed.
struct MoveOptions {
    std::string file, category, before;
    bool toEnd = false;
};

int run(const MoveOptions& options) {
    // Both sides are equal when neither destination was given (false == false) or both were (true
    // == true), so exactly one gets past. An empty --before counts as not given.
    if (options.toEnd == !options.before.empty())
        fail("say where the category goes: --before CATEGORY or --to-end", kExitUsage);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* moving = album.requireCategory(options.category);
    // A null target stands for the end of the album, so --to-end looks up no second category.
    TTab* target = options.toEnd ? nullptr : album.requireCategory(options.before);
    const std::string where = options.toEnd ? "last" : "before " + ops::nameOf(target);
    if (!ops::moveCategory(album, moving, target)) {
        result(ops::nameOf(moving) + " stands " + where + " already");
        return kExitOk;
    }
    const std::string line =
        "moved " + ops::nameOf(moving) + " " + (options.toEnd ? "to the end" : where);
    album.save(line);
    result(line);
    return kExitOk;
}

}  // namespace

Command moveCommand() {
    return {
        "move", "move a category before another, or to the end", true, [](CLI::App& sub) {
            auto options = std::make_shared<MoveOptions>();
            fileArgument(sub, options->file);
            sub.add_option("CATEGORY", options->category, "the category to move")->required();
            CLI::Option* before =
                sub.add_option("--before", options->before, "the category it goes before");
            sub.add_flag("--to-end", options->toEnd, "make it the last category")->excludes(before);
            return Parsed{
                [options] { return run(*options); }, {}, [options] { return options->file; }};
        }};
}

}  // namespace cli
