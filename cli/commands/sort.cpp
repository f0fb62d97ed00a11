// album sort FILE: the categories in alphabetical order.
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

struct SortOptions {
    std::string file;
};

int run(const SortOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    // The order is changed on the album in memory only; `changed` says whether any of it has to
    // reach the file.
    const ops::SortedCategories sorted = ops::sortCategories(album);
    // An album in order already leaves before save, so its file is not written, and that still
    // counts as success.
    if (!sorted.changed) {
        result("the categories of " + options.file + " are in order already");
        return kExitOk;
    }
    album.save("sorted the categories");
    std::string names;
    for (TTab* tab : sorted.order) names += (names.empty() ? "" : ", ") + ops::nameOf(tab);
    result("sorted the categories of " + options.file + ": " + names);
    return kExitOk;
}

}  // namespace

Command sortCommand() {
    return {"sort", "put the categories in alphabetical order", true, [](CLI::App& sub) {
                // The options outlive this lambda: parsing fills them after it has returned, and
                // run reads them later still, so the returned lambdas share ownership.
                auto options = std::make_shared<SortOptions>();
                fileArgument(sub, options->file);
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
