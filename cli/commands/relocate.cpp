// album relocate FILE OLD NEW: the stored picture paths under a folder
// rewritten; with --picture, one picture's path.
#include "ops/relocate.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/counted.h"
#include "ops/opened_album.h"

namespace cli {

namespace {

// Rewrites picture paths stored in an album, for a whole folder or, with --picture, for one
// picture. The flag picks one of two routes when the command runs. The folder route makes a plan
// and then applies it, without opening the album here; the picture route opens the album for
// editing, changes it in memory and saves it. Both print their warnings before anything is written
// by the step that follows.
struct RelocateOptions {
    std::string file, oldPath, newPath;
    bool onePicture = false;
};

int relocateFolder(const RelocateOptions& options) {
    // The plan carries all that the rest needs: the warnings, the count of changed pictures and
    // the two folders. The result line names plan.from and plan.to, not the text that was typed.
    const ops::FolderRelocation plan =
        ops::planRelocation(options.file, options.oldPath, options.newPath);
    for (const std::string& warning : plan.warnings) message("warning: " + warning);
    ops::relocateFolder(plan);
    result("relocated " + ops::counted(plan.changed, "picture", "pictures") + " of " +
           options.file + " from " + plan.from + " to " + plan.to);
    return kExitOk;
}

// Empty paths are refused as usage errors before the album is opened. After that the change lives
// only in the opened album until save is called, so a failure thrown earlier leaves this function
// without saving.
int relocatePicture(const RelocateOptions& options) {
    if (options.oldPath.empty()) fail("the old path is empty", kExitUsage);
    if (options.newPath.empty()) fail("the new path is empty", kExitUsage);
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    const ops::RelocatedPicture moved =
        ops::relocatePicture(album, options.oldPath, options.newPath);
    for (const std::string& warning : moved.warnings) message("warning: " + warning);
    // One path may be stored in several categories, so their names are joined: "A" and "B" give
    // "A, B", with no comma before the first.
    std::string in;
    for (const std::string& c : moved.categories) in += (in.empty() ? "" : ", ") + c;
    const std::string line = "relocated " + moved.from + " to " + moved.to + " in " + in;
    album.save(line);
    result(line);
    return kExitOk;
}

}  // namespace

Command relocateCommand() {
    return {"relocate", "rewrite the stored picture paths under a folder", true, [](CLI::App& sub) {
                auto options = std::make_shared<RelocateOptions>();
                fileArgument(sub, options->file);
                sub.add_option("OLD", options->oldPath,
                               "the folder as the album stores it (or the picture)")
                    ->required();
                sub.add_option("NEW", options->newPath,
                               "the folder the pictures are in now (or the file)")
                    ->required();
                sub.add_flag("--picture", options->onePicture,
                             "OLD is one picture's path and NEW its file (or folder) now");
                // The choice is made inside the callback because onePicture has its final value
                // only after parsing.
                return Parsed{[options] {
                                  return options->onePicture ? relocatePicture(*options)
                                                             : relocateFolder(*options);
                              },
                              {},
                              [options] { return options->file; },
                              true};
            }};
}

}  // namespace cli
