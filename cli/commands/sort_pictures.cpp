// album sort-pictures FILE CATEGORY [--by KEY]: a category's pictures put
// in order.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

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

struct SortPicturesOptions {
    std::string file, category;
    // Stands when --by is not given. It is also printed in the result line, so it has to be a word
    // that the option accepts.
    std::string by = "name";
};

// What matches none of the three words sorts by name. The option's IsMember check lets only "name"
// get that far.
ops::PictureOrder orderNamed(const std::string& by) {
    if (by == "path") return ops::PictureOrder::Path;
    if (by == "caption") return ops::PictureOrder::Caption;
    if (by == "date") return ops::PictureOrder::Date;
    return ops::PictureOrder::Name;
}

int run(const SortPicturesOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* tab = album.requireCategory(options.category);
    const ops::SortedPictures sorted = ops::sortPictures(album, tab, orderNamed(options.by));
    // Pictures that stand in order already leave the file unwritten, with a successful exit.
    if (!sorted.changed) {
        result("the pictures of " + ops::nameOf(tab) + " are in order already");
        return kExitOk;
    }
    // Built once, because the text handed to save and the line the user sees are the same.
    const std::string line = "sorted the " + ops::counted(sorted.count, "picture", "pictures") +
                             " of " + ops::nameOf(tab) + " by " + options.by;
    album.save(line);
    result(line);
    return kExitOk;
}

}  // namespace

Command sortPicturesCommand() {
    return {"sort-pictures", "put the pictures of a category in order", true, [](CLI::App& sub) {
                auto options = std::make_shared<SortPicturesOptions>();
                fileArgument(sub, options->file);
                sub.add_option("CATEGORY", options->category, "the category")->required();
                // These words and orderNamed belong together: a word added only here would be
                // accepted, sort by name and still be reported under its own name.
                sub.add_option("--by", options->by,
                               "name (the default), path or caption, letter case ignored; or "
                               "date, the date each picture was taken")
                    ->check(CLI::IsMember({"name", "path", "caption", "date"}));
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
