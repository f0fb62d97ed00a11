// album rm-category FILE NAME: a category and its pictures removed.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/categories.h"
#include "ops/counted.h"
#include "ops/opened_album.h"

namespace cli {

namespace {

// Removes a category together with its pictures. The name is looked up in an album opened for
// editing, ops::removeCategory takes the category out, and the album is then saved. The text
// handed to save is also the start of the printed result, which appears only after the save has
// returned.
struct RemoveCategoryOptions {
    std::string file, name;
};

int run(const RemoveCategoryOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    // The name and picture count come from the returned value because the category is no longer in
    // the album to be asked. The lookup is an argument of the call, so it is done before anything
    // is removed.
    const ops::RemovedCategory removed =
        ops::removeCategory(album, album.requireCategory(options.name));
    const std::string what = "removed the category " + removed.name + " and its " +
                             ops::counted(removed.pictures, "picture", "pictures");
    album.save(what);
    result(what + " from " + options.file);
    return kExitOk;
}

}  // namespace

Command rmCategoryCommand() {
    return {"rm-category", "remove a category and its pictures", true, [](CLI::App& sub) {
                auto options = std::make_shared<RemoveCategoryOptions>();
                fileArgument(sub, options->file);
                sub.add_option("NAME", options->name, "the category")->required();
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
