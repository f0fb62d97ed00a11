// album add FILE CATEGORY PATH...: picture files and folders of pictures
// added to a category, with the captions and keywords the files carry.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/add_pictures.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/opened_album.h"

namespace cli {

namespace {

struct AddOptions {
    std::string file, category;
    std::vector<std::string> paths;
    bool recursive = false, noMetadata = false;
    // Besides errors: each picture left out too, or nothing at all.
    bool verbose = false, quiet = false;
};

long long countOf(const std::vector<std::string>& list) {
    return static_cast<long long>(list.size());
}

int run(const AddOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* tab = album.requireCategory(options.category);
    const ops::AddedPictures added =
        ops::addPictures(album, {tab, options.paths, options.recursive, !options.noMetadata});
    if (!options.quiet) {
        for (const std::string& folder : added.emptyFolders)
            message("warning: " + folder + " holds no picture files" +
                    (options.recursive ? "" : " (--recursive looks into its folders)"));
    }
    if (added.files.empty()) fail("there are no picture files to add");
    if (added.added > 0)
        album.save("added " + ops::counted(added.added, "picture", "pictures") + " to " +
                   ops::nameOf(tab));
    if (options.quiet) return kExitOk;
    const std::string name = ops::nameOf(tab);
    if (options.verbose) {
        for (const std::string& path : added.refused) message("already in " + name + ": " + path);
        for (const std::string& path : added.damaged)
            message("metadata could not be read: " + path);
    }
    if (!added.damaged.empty())
        message(ops::counted(countOf(added.damaged), "picture carries", "pictures carry") +
                " metadata that could not be read; taken without it");
    if (!added.refused.empty())
        message(ops::counted(countOf(added.refused), "picture", "pictures") + " already in " +
                name + ", left out");
    result("added " + ops::counted(added.added, "picture", "pictures") + " to " + name + "; " +
           name + " holds " + ops::counted(ops::pictureCount(tab), "picture", "pictures"));
    return kExitOk;
}

}  // namespace

Command addCommand() {
    return {"add", "add picture files or folders of pictures to a category", true,
            [](CLI::App& sub) {
                auto options = std::make_shared<AddOptions>();
                fileArgument(sub, options->file);
                sub.add_option("CATEGORY", options->category, "the category that receives them")
                    ->required();
                sub.add_option("PATH", options->paths,
                               "picture files, or folders whose files with a picture extension "
                               "are added (jpg jpeg png gif bmp tif tiff webp heic)")
                    ->required();
                sub.add_flag("-r,--recursive", options->recursive,
                             "look into the folders of folders too");
                sub.add_flag("--no-metadata", options->noMetadata,
                             "leave captions and keywords empty instead of taking the files' own "
                             "title and keywords");
                CLI::Option* verbose = sub.add_flag("-v,--verbose", options->verbose,
                                                    "name each picture left out as already there");
                sub.add_flag("-q,--quiet", options->quiet, "print nothing but errors")
                    ->excludes(verbose);
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
