// album rename FILE CATEGORY NEW: a category under another name.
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

// Gives a category another name. The new name is checked, the album opened for editing, the
// category found by its present name and then renamed through ops::renameCategory. The album is
// saved only if that call reports a change; a category that has the name already ends the run with
// kExitOk and no save.
struct RenameOptions {
    std::string file, category, name;
};

// The result of ops::categoryName is dropped: the call is there only to refuse a bad name early.
int run(const RenameOptions& options) {
    // A name that cannot be is told before the album is opened.
    ops::categoryName(options.name);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* tab = album.requireCategory(options.category);
    // The old name has to come from the returned value, since after a change ops::nameOf(tab)
    // gives the new one. The lines below rely on this to show both.
    const ops::RenamedCategory renamed = ops::renameCategory(album, tab, options.name);
    if (!renamed.changed) {
        result("the category " + renamed.old + " of " + options.file + " has that name already");
        return kExitOk;
    }
    album.save("renamed the category " + renamed.old + " to " + ops::nameOf(tab));
    result("renamed the category " + renamed.old + " of " + options.file + " to " +
           ops::nameOf(tab));
    return kExitOk;
}

}  // namespace

Command renameCommand() {
    return {"rename", "give a category another name", true, [](CLI::App& sub) {
                auto options = std::make_shared<RenameOptions>();
                fileArgument(sub, options->file);
                sub.add_option("CATEGORY", options->category, "the category")->required();
                sub.add_option("NEW", options->name, "its new name")->required();
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
