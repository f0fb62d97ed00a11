// album: the command-line host of the album engine.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "cli/serve/serve.h"
#include "ops/file_use.h"
#include "ops/notices.h"
#include "platform/system/winapi.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, under the PDF printer, loses a few hundred bytes once while
// it reads its configuration; nothing of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

struct Arguments {
    std::string file, category, name, before, picture, text, keywords, from, target;
    std::string oldPath, newPath, redirect, topic;
    std::vector<std::string> paths, search, pictures;
    std::string by = "name";
    bool json = false, recursive = false, keep = false, noContents = false, fix = false,
         onePicture = false;
    bool toEnd = false, missing = false, replaceFound = false, verbose = false, quiet = false;
    bool longList = false, noMetadata = false;
    std::string taken;
    double wait = 5;  // seconds
    cli::PrintOptions print;
    cli::ServeOptions serve;
};

constexpr const char* kFooter =
    "Exit status: 0 success, 1 the command ran and found a problem, 2 bad usage.\n"
    "Run 'album help COMMAND' for the options of a command.";
constexpr const char* kCommandFooter =
    "Exit status: 0 success, 1 the command ran and found a problem, 2 bad usage.";

CLI::App* command(CLI::App& app, const char* name, const char* summary) {
    CLI::App* sub = app.add_subcommand(name, summary);
    sub->fallthrough(false);
    sub->footer(kCommandFooter);
    return sub;
}

void fileArgument(CLI::App* sub, Arguments& a, const char* what = "the album file") {
    sub->add_option("FILE", a.file, what)->required();
}

void jsonFlag(CLI::App* sub, Arguments& a) {
    sub->add_flag("--json", a.json, "write the result as JSON (fields: docs/cli.md)");
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's one message: the duplicate-picture warning.
    cli::installMessageSink();
    ops::setNoticeSink([](const std::string& line) { cli::message(line); });

    Arguments a;
    CLI::App app{"Make, change, search, merge and print picture albums.", "album"};
    app.footer(kFooter);
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", "album 1.0.0");
    app.require_subcommand(0, 1);

    CLI::App* cAddCat = command(app, "add-category", "add a category");
    fileArgument(cAddCat, a);
    cAddCat->add_option("NAME", a.name, "its name (letter case does not make a name new)")
        ->required();
    cAddCat->add_option("--before", a.before, "place it before this category (default: last)");

    CLI::App* cRmCat = command(app, "rm-category", "remove a category and its pictures");
    fileArgument(cRmCat, a);
    cRmCat->add_option("NAME", a.name, "the category")->required();

    CLI::App* cAdd = command(app, "add", "add picture files or folders of pictures to a category");
    fileArgument(cAdd, a);
    cAdd->add_option("CATEGORY", a.category, "the category that receives them")->required();
    cAdd->add_option("PATH", a.paths,
                     "picture files, or folders whose files with a picture extension are added "
                     "(jpg jpeg png gif bmp tif tiff webp heic)")
        ->required();
    cAdd->add_flag("-r,--recursive", a.recursive, "look into the folders of folders too");
    cAdd->add_flag("--no-metadata", a.noMetadata,
                   "leave captions and keywords empty instead of taking the files' own title and "
                   "keywords");
    CLI::Option* verbose =
        cAdd->add_flag("-v,--verbose", a.verbose, "name each picture left out as already there");
    cAdd->add_flag("-q,--quiet", a.quiet, "print nothing but errors")->excludes(verbose);

    CLI::App* cRm = command(app, "rm", "remove pictures from a category");
    fileArgument(cRm, a);
    cRm->add_option("CATEGORY", a.category, "the category")->required();
    cRm->add_option("PICTURE", a.pictures, "their paths, or file names where those are unique");
    cRm->add_flag("--missing", a.missing, "also remove the pictures whose files are gone");

    CLI::App* cMv = command(app, "mv", "move pictures to another category");
    CLI::App* cCp = command(app, "cp", "copy pictures to another category");
    for (CLI::App* sub : {cMv, cCp}) {
        fileArgument(sub, a);
        sub->add_option("FROM", a.category, "the category they are in")->required();
        sub->add_option("PICTURE", a.pictures, "their paths, or file names where those are unique")
            ->required();
        sub->add_option("--to", a.target, "the category they go to")->required();
    }

    CLI::App* cSortPictures =
        command(app, "sort-pictures", "put the pictures of a category in order");
    fileArgument(cSortPictures, a);
    cSortPictures->add_option("CATEGORY", a.category, "the category")->required();
    cSortPictures
        ->add_option("--by", a.by,
                     "name (the default), path or caption, letter case ignored; or date, the "
                     "date each picture was taken")
        ->check(CLI::IsMember({"name", "path", "caption", "date"}));

    CLI::App* cCaption = command(app, "caption", "set the caption (and keywords) of a picture");
    fileArgument(cCaption, a);
    cCaption->add_option("CATEGORY", a.category, "the category")->required();
    cCaption->add_option("PICTURE", a.picture, "its path, or its file name when that is unique")
        ->required();
    cCaption->add_option("TEXT", a.text, "the caption")->required();
    CLI::Option* keywords =
        cCaption->add_option("-k,--keywords", a.keywords, "the keywords, searched like captions");

    CLI::App* cRename = command(app, "rename", "give a category another name");
    fileArgument(cRename, a);
    cRename->add_option("CATEGORY", a.category, "the category")->required();
    cRename->add_option("NEW", a.name, "its new name")->required();

    CLI::App* cMove = command(app, "move", "move a category before another, or to the end");
    fileArgument(cMove, a);
    cMove->add_option("CATEGORY", a.category, "the category to move")->required();
    CLI::Option* moveBefore =
        cMove->add_option("--before", a.before, "the category it goes before");
    cMove->add_flag("--to-end", a.toEnd, "make it the last category")->excludes(moveBefore);

    CLI::App* cMerge = command(app, "merge", "merge albums into a target album");
    cMerge->add_option("TARGET", a.target, "the album that receives them (made when missing)")
        ->required();
    cMerge->add_option("SOURCE", a.paths, "the albums merged into it, in order")->required();
    CLI::Option* redirect = cMerge->add_option(
        "--redirect", a.redirect, "the folder where the sources' pictures are to be found now");

    CLI::App* cRelocate =
        command(app, "relocate", "rewrite the stored picture paths under a folder");
    fileArgument(cRelocate, a);
    cRelocate->add_option("OLD", a.oldPath, "the folder as the album stores it (or the picture)")
        ->required();
    cRelocate->add_option("NEW", a.newPath, "the folder the pictures are in now (or the file)")
        ->required();
    cRelocate->add_flag("--picture", a.onePicture,
                        "OLD is one picture's path and NEW its file (or folder) now");

    CLI::App* cCheck = command(app, "check", "list the pictures whose files are missing");
    fileArgument(cCheck, a);
    CLI::Option* search = cCheck->add_option(
        "--search", a.search, "look for the missing files by name below these folders");
    search->expected(1, -1);
    cCheck->add_flag("--fix", a.fix, "point the album at the files found (with --search)");
    jsonFlag(cCheck, a);

    CLI::App* cPrint = command(app, "print", "print an album into a PDF file");
    fileArgument(cPrint, a);
    cPrint->add_option("-o,--output", a.print.output, "the PDF file to write")->required();
    cPrint->add_option("--paper", a.print.paper, "a4 or letter (default a4)")
        ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
    cPrint->add_flag("--no-contents", a.noContents, "leave out the contents page");
    // One name each time, so that it never takes the album file after it.
    cPrint
        ->add_option("--category", a.print.categories,
                     "print only this category (may be given more than once)")
        ->allow_extra_args(false);
    CLI::Option* grid =
        cPrint->add_option("--grid", a.print.grid, "pictures a page as COLSxROWS (default 3x4)");
    cPrint->add_option("--per-page", a.print.perPage, "pictures a page, columns chosen to suit")
        ->check(CLI::Range(1, 100))
        ->excludes(grid);
    cPrint->add_option("--label", a.print.labels,
                       "what prints under each picture: caption, keywords, date (taken), path, "
                       "comma-separated "
                       "(default caption,path)");
    cPrint
        ->add_option("--max-pixels", a.print.maxPixels,
                     "pictures of more pixels print as placeholders, undecoded "
                     "(default 256000000)")
        ->check(CLI::Range(1LL, 1LL << 40));
    cPrint->add_flag("--strict", a.print.strict,
                     "exit with 1 and write no PDF when a picture prints as a placeholder");

    // The commands of the table, each with options of its own.
    const std::vector<cli::Command> table = {
        cli::newCommand(),  cli::infoCommand(),  cli::lsCommand(),  cli::findCommand(),
        cli::nextCommand(), cli::serveCommand(), cli::sortCommand()};
    std::vector<std::pair<CLI::App*, cli::Parsed>> tabled;
    std::vector<const CLI::App*> opensNoAlbum;
    for (const cli::Command& c : table) {
        CLI::App* sub = command(app, c.name, c.summary);
        tabled.emplace_back(sub, c.setup(*sub));
        if (!c.opensAlbums) opensNoAlbum.push_back(sub);
    }

    CLI::App* cHelp = command(app, "help", "show the help of a command");
    cHelp->add_option("COMMAND", a.topic, "the command");

    // Every command that opens albums waits for one that another holds.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub == cHelp ||
            std::find(opensNoAlbum.begin(), opensNoAlbum.end(), sub) != opensNoAlbum.end())
            continue;
        sub->add_option("--wait", a.wait,
                        "wait up to SECONDS for an album another command or program holds "
                        "(default 5)")
            ->type_name("SECONDS")
            ->check(CLI::NonNegativeNumber);
    }

    if (argc < 2) {
        std::cerr << app.help();
        return cli::kExitUsage;
    }
    // An unknown word in the command's place gets a plain answer.
    if (const std::string first = argv[1]; !first.empty() && first[0] != '-') {
        bool known = false;
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
            known |= sub->get_name() == first;
        if (!known) {
            cli::message(first + " is not an album command (see album --help)");
            return cli::kExitUsage;
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::string where = "album --help";
        for (const CLI::App* sub : app.get_subcommands()) where = "album help " + sub->get_name();
        std::string why = e.what();
        for (auto& [sub, parsed] : tabled) {
            if (sub->parsed() && parsed.parseHint) why += parsed.parseHint();
        }
        // An album file taken as a category name, as in
        // "print --category FILE": say which value went where.
        if (cPrint->parsed() && a.file.empty() && !a.print.categories.empty())
            why += ": --category took " + a.print.categories.back() + " as a category name";
        cli::message(why + " (see " + where + ")");
        return cli::kExitUsage;
    }

    for (const CLI::App* sub : app.get_subcommands()) ops::setCommandName(sub->get_name());
    ops::setLockWait(a.wait);

    int status = cli::kExitOk;
    try {
        a.print.contents = !a.noContents;
        bool ran = false;
        for (auto& [sub, parsed] : tabled) {
            if (sub->parsed()) {
                status = parsed.run();
                ran = true;
            }
        }
        if (ran) {
        } else if (app.got_subcommand(cAddCat)) {
            status = cli::cmdAddCategory(a.file, a.name, a.before);
        } else if (app.got_subcommand(cRmCat)) {
            status = cli::cmdRemoveCategory(a.file, a.name);
        } else if (app.got_subcommand(cAdd)) {
            status = cli::cmdAdd(a.file, a.category, a.paths, a.recursive,
                                 a.quiet     ? cli::Verbosity::Quiet
                                 : a.verbose ? cli::Verbosity::Verbose
                                             : cli::Verbosity::Normal,
                                 !a.noMetadata);
        } else if (app.got_subcommand(cRm)) {
            status = cli::cmdRemove(a.file, a.category, a.pictures, a.missing);
        } else if (app.got_subcommand(cMv)) {
            status = cli::cmdMovePictures(a.file, a.category, a.pictures, a.target);
        } else if (app.got_subcommand(cCp)) {
            status = cli::cmdCopyPictures(a.file, a.category, a.pictures, a.target);
        } else if (app.got_subcommand(cSortPictures)) {
            status = cli::cmdSortPictures(a.file, a.category, a.by);
        } else if (app.got_subcommand(cRename)) {
            status = cli::cmdRename(a.file, a.category, a.name);
        } else if (app.got_subcommand(cCaption)) {
            status = cli::cmdCaption(a.file, a.category, a.picture, a.text,
                                     keywords->count() > 0 ? &a.keywords : nullptr);
        } else if (app.got_subcommand(cMove)) {
            status = cli::cmdMove(a.file, a.category, a.before, a.toEnd);
        } else if (app.got_subcommand(cMerge)) {
            status =
                cli::cmdMerge(a.target, a.paths, redirect->count() > 0 ? &a.redirect : nullptr);
        } else if (app.got_subcommand(cRelocate)) {
            status = a.onePicture ? cli::cmdRelocatePicture(a.file, a.oldPath, a.newPath)
                                  : cli::cmdRelocate(a.file, a.oldPath, a.newPath);
        } else if (app.got_subcommand(cCheck)) {
            if (search->count() > 0) {
                status = cli::cmdRepair(a.file, a.search, a.fix, a.json);
            } else if (a.fix) {
                cli::fail("--fix needs --search and the folders to look in", cli::kExitUsage);
            } else {
                status = cli::cmdCheck(a.file, a.json);
            }
        } else if (app.got_subcommand(cPrint)) {
            status = cli::cmdPrint(a.file, a.print);
        } else if (app.got_subcommand(cHelp)) {
            if (a.topic.empty()) {
                // app.help() would answer for the command just parsed, "help".
                std::cout << app.get_formatter()->make_help(&app, "album",
                                                            CLI::AppFormatMode::Normal);
            } else {
                CLI::App* sub = nullptr;
                for (CLI::App* s : app.get_subcommands([](CLI::App*) { return true; })) {
                    if (s->get_name() == a.topic) sub = s;
                }
                if (sub == nullptr)
                    cli::fail(a.topic + " is not an album command", cli::kExitUsage);
                std::cout << sub->help("album");
            }
        } else {
            std::cerr << app.help();
            status = cli::kExitUsage;
        }
    } catch (const cli::Failure& failure) {
        cli::message(failure.message);
        status = failure.status;
    } catch (const ops::Refusal& refusal) {
        cli::message(refusal.message);
        status = cli::exitStatus(refusal.kind);
    } catch (const std::bad_alloc&) {
        cli::message("there is not enough memory");
        status = cli::kExitProblem;
    }

    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "album: the results could not be written\n");
        if (status == cli::kExitOk) status = cli::kExitProblem;
    }
    return status;
}
