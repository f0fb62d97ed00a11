// album add-category FILE NAME: a new, empty category, last or before
// another.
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
#include "ops/texts.h"

namespace cli {

namespace {

struct AddCategoryOptions {
    std::string file, name, before;
};

// categoryName is called for its refusal; its result is dropped. The category for --before is
// resolved ahead of the addition, so an unknown one is refused before the album changes.
int run(const AddCategoryOptions& options) {
    // A name that cannot be is told before the album is opened.
    ops::categoryName(options.name);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    // No --before leaves a null pointer, which addCategory takes as last.
    TTab* before = options.before.empty() ? nullptr : album.requireCategory(options.before);
    TTab* tab = ops::addCategory(album, options.name, before);
    // Uses the found category's own name, not the word typed; it stays empty without --before, so
    // both messages below can append it as it is.
    const std::string where = before != nullptr ? " before " + ops::nameOf(before) : "";
    album.save("added the category " + ops::nameOf(tab) + where);
    result("added the category " + ops::nameOf(tab) + " to " + options.file + where);
    return kExitOk;
}

}  // namespace

Command addCategoryCommand() {
    return {"add-category", "add a category", true, [](CLI::App& sub) {
                // Owned jointly by the two lambdas returned, because parsing fills it after this
                // setup has ended.
                auto options = std::make_shared<AddCategoryOptions>();
                fileArgument(sub, options->file);
                sub.add_option("NAME", options->name,
                               "its name (letter case does not make a name new)")
                    ->required();
                sub.add_option("--before", options->before,
                               "place it before this category (default: last)");
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
