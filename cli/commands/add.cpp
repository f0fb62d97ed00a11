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
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "platform/metadata/info_reader_processes.h"

namespace cli {

namespace {

// Filled while the command line is parsed, after addCommand's setup has returned; run reads it
// once parsing is done.
struct AddOptions {
    std::string file, category;
    std::vector<std::string> paths;
    bool recursive = false, noMetadata = false, keepDuplicates = false;
    // Besides errors: each picture left out too, or nothing at all.
    bool verbose = false, quiet = false;
};

long long countOf(const std::vector<std::string>& list) {
    return static_cast<long long>(list.size());
}

// "3 files are no whole pictures (1 empty, 2 cut short); they print
// as placeholders"
std::string faultSummary(const std::vector<ops::AddedPictures::Faulty>& faulty) {
    // Walks the kinds in a fixed order, so the parentheses read the same whatever order the files
    // came in, and skips a kind with no files. For cut short, empty, cut short the loop counts 1,
    // then 0, then 2, giving two parts joined by one comma.
    std::string kinds;
    for (PictureDamage fault :
         {PictureDamage::Empty, PictureDamage::NotAPicture, PictureDamage::CutShort}) {
        long long n = 0;
        for (const ops::AddedPictures::Faulty& f : faulty) n += f.fault == fault;
        if (n == 0) continue;
        kinds += (kinds.empty() ? "" : ", ") + ops::grouped(n) + " " + ops::faultName(fault);
    }
    // The total comes from the list itself, and the closing words turn singular for exactly one
    // file.
    return ops::counted(static_cast<long long>(faulty.size()), "file is no whole picture",
                        "files are no whole pictures") +
           " (" + kinds + ")" +
           (faulty.size() == 1 ? "; it prints as a placeholder" : "; they print as placeholders");
}

// Resolves the category, adds the pictures, saves once, then reports. Warnings about empty folders
// come ahead of the save.
int run(const AddOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Edit);
    TTab* tab = album.requireCategory(options.category);
    // The last value is turned round: the request says whether to take metadata, the option says
    // not to.
    ops::AddPictures request{tab, options.paths, options.recursive, !options.noMetadata};
    request.keepDuplicates = options.keepDuplicates;
    const ops::AddedPictures added = ops::addPictures(album, request);
    // Printed ahead of the check for no files at all, so a user whose folders were all empty still
    // sees which ones they were.
    if (!options.quiet) {
        for (const std::string& folder : added.emptyFolders)
            message("warning: " + folder + " holds no picture files" +
                    (options.recursive ? "" : " (--recursive looks into its folders)"));
    }
    if (added.files.empty()) fail("there are no picture files to add");
    // When each file was left out there is nothing new to keep: the album is not saved, and the
    // command still reports and ends with success.
    if (added.added > 0)
        album.save("added " + ops::counted(added.added, "picture", "pictures") + " to " +
                   ops::nameOf(tab));
    // Quiet silences the reports, not the work: the save above has happened by now, and the exit
    // status is the same.
    if (options.quiet) return kExitOk;
    const std::string name = ops::nameOf(tab);
    // The long lists come first and their totals follow, so a verbose run ends on the summary.
    if (options.verbose) {
        for (const std::string& path : added.walkedAlready)
            message("walked already, through a link: " + path);
        for (const std::string& path : added.refused) message("already in " + name + ": " + path);
        for (const std::string& path : added.damaged)
            message("metadata could not be read: " + path);
        for (const ops::AddedPictures::Faulty& f : added.faulty)
            message(ops::faultName(f.fault) + ": " + f.path);
    }
    if (!added.faulty.empty()) message(faultSummary(added.faulty));
    if (!added.damaged.empty())
        message(ops::counted(countOf(added.damaged), "picture carries", "pictures carry") +
                " metadata that could not be read; taken without it");
    // Each named: it cost the wait, and may be worth a look.
    for (const std::string& path : added.slow)
        message("reading the metadata of " + path + " took longer than " +
                std::to_string(picture_workers::kPictureTimeLimit.count() / 1000) +
                " s; taken without it");
    if (!added.refused.empty())
        message(ops::counted(countOf(added.refused), "picture", "pictures") + " already in " +
                name + ", left out");
    // The same pairs are listed with or without --keep-duplicates; the ending tells which of the
    // two happened to the file.
    for (const auto& [path, held] : added.sameContent)
        message(path + ": same picture as " + held +
                (options.keepDuplicates ? ", added all the same" : ", left out"));
    if (options.verbose) {
        for (const auto& [path, why] : added.noFingerprint)
            message("no fingerprint (" + why + "): " + path);
    }
    if (added.inOtherCategories > 0)
        message(ops::counted(added.inOtherCategories, "picture added is", "pictures added are") +
                " already in other categories under other paths");
    if (!added.walkedAlready.empty())
        message(
            ops::counted(countOf(added.walkedAlready), "folder link leads", "folder links lead") +
            " to a folder walked already (a loop or a second way there); each folder was "
            "walked once");
    // Counted after the addition, so the second number includes the first: 3 added to a category
    // of 10 reads as 3 added, holds 13.
    result("added " + ops::counted(added.added, "picture", "pictures") + " to " + name + "; " +
           name + " holds " + ops::counted(ops::pictureCount(tab), "picture", "pictures"));
    // Pictures left out, faulty or without readable metadata are told but do not make the command
    // fail.
    return kExitOk;
}

}  // namespace

Command addCommand() {
    return {"add", "add picture files or folders of pictures to a category", true,
            [](CLI::App& sub) {
                // Shared because setup returns before the options are parsed: the parser writes
                // into these fields through references, and both lambdas below keep the struct
                // alive until the run is over.
                auto options = std::make_shared<AddOptions>();
                fileArgument(sub, options->file);
                sub.add_option("CATEGORY", options->category, "the category that receives them")
                    ->required();
                sub.add_option("PATH", options->paths,
                               "picture files, or folders whose files with a picture extension "
                               "are added (jpg jpeg png gif bmp tif tiff webp heic)")
                    ->required();
                sub.add_flag("-r,--recursive", options->recursive,
                             "look into the folders of folders too, following links to folders "
                             "(each folder once)");
                sub.add_flag("--no-metadata", options->noMetadata,
                             "leave captions and keywords empty instead of taking the files' own "
                             "title and keywords");
                sub.add_flag("--keep-duplicates", options->keepDuplicates,
                             "add files whose content the category holds under another path");
                // Kept so that -q can exclude it; giving both is refused while parsing, so run
                // does not meet both set.
                CLI::Option* verbose = sub.add_flag("-v,--verbose", options->verbose,
                                                    "name each picture left out and why");
                sub.add_flag("-q,--quiet", options->quiet, "print nothing but errors")
                    ->excludes(verbose);
                // The middle member is empty because there is nothing to add to a parse error. The
                // last one reads the album's name when called, since it is not known during setup.
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
