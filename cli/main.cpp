// album: the command-line host of the album engine.
#include <CLI/CLI.hpp>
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
constexpr const char* kSearchText =
    "every word of it in caption, keywords, file name or folder, case and accents ignored; "
    "\"quotes\" keep a phrase";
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

    CLI::App* cNew = command(app, "new", "create an empty album file");
    fileArgument(cNew, a, "the album file to create (it must not exist, or be empty)");

    CLI::App* cInfo = command(app, "info", "show the header, access and counts of an album");
    fileArgument(cInfo, a);
    jsonFlag(cInfo, a);

    CLI::App* cList = command(app, "ls", "list the categories, or the pictures of one category");
    fileArgument(cList, a);
    cList->add_option("CATEGORY", a.category, "list this category's pictures and captions");
    cList->add_flag("-l,--long", a.longList,
                    "with CATEGORY: also the date each picture was taken and its size in pixels, "
                    "read from the files");
    jsonFlag(cList, a);

    CLI::App* cFind = command(app, "find", "list every picture that matches a text");
    fileArgument(cFind, a);
    cFind->add_option("TEXT", a.text, kSearchText);
    cFind->add_option("--taken", a.taken,
                      "only pictures taken in FROM..TO, each a year, month or day (2019-07..2020); "
                      "without TEXT, every picture taken then");
    cFind->add_flag("--keep", a.keep, "save the matches in the album as the tab \"Found\"");
    cFind->add_flag("--replace-found", a.replaceFound,
                    "with --keep: replace a tab \"Found\" that holds more than an earlier "
                    "search's copies");
    jsonFlag(cFind, a);

    CLI::App* cNext = command(app, "next", "show the next picture that matches a text");
    fileArgument(cNext, a);
    cNext->add_option("TEXT", a.text, kSearchText)->required();
    cNext->add_option("--from", a.from,
                      "CATEGORY or CATEGORY/PICTURE to search after (default: the album's "
                      "current picture)");
    jsonFlag(cNext, a);

    CLI::App* cServe = command(app, "serve", "show and edit an album in a web browser");
    fileArgument(cServe, a);
    cServe->add_option("--port", a.serve.port, "the port on 127.0.0.1 (default: a free one)")
        ->check(CLI::Range(0, 65535));
    cServe->add_flag("--open", a.serve.open, "open the address in the desktop's browser");
    cServe
        ->add_option("--save-delay", a.serve.saveDelayMs,
                     "milliseconds an edit waits for the next before they are saved together "
                     "(default 50)")
        ->check(CLI::Range(0, 60000));

    // The commands of the table, each with options of its own.
    const std::vector<cli::Command> table = {
        cli::addCategoryCommand(),  cli::rmCategoryCommand(), cli::addCommand(),
        cli::rmCommand(),           cli::mvCommand(),         cli::cpCommand(),
        cli::sortPicturesCommand(), cli::captionCommand(),    cli::renameCommand(),
        cli::moveCommand(),         cli::mergeCommand(),      cli::relocateCommand(),
        cli::checkCommand(),        cli::printCommand(),      cli::sortCommand(),
    };
    std::vector<std::pair<CLI::App*, cli::Parsed>> tabled;
    for (const cli::Command& c : table) {
        CLI::App* sub = command(app, c.name, c.summary);
        tabled.emplace_back(sub, c.setup(*sub));
    }

    CLI::App* cHelp = command(app, "help", "show the help of a command");
    cHelp->add_option("COMMAND", a.topic, "the command");

    // Every command that opens albums waits for one that another holds.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub == cHelp || sub == cNew) continue;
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
        } else if (app.got_subcommand(cNew)) {
            status = cli::cmdNew(a.file);
        } else if (app.got_subcommand(cInfo)) {
            status = cli::cmdInfo(a.file, a.json);
        } else if (app.got_subcommand(cList)) {
            if (a.longList && a.category.empty())
                cli::fail("--long lists the pictures of a category: name the category",
                          cli::kExitUsage);
            status = cli::cmdList(a.file, a.category, a.json, a.longList);
        } else if (app.got_subcommand(cFind)) {
            std::optional<ops::TakenRange> taken;
            if (!a.taken.empty()) {
                taken = ops::parseTakenRange(a.taken);
                if (!taken)
                    cli::fail("--taken " + a.taken +
                                  " is no range of dates: give FROM..TO, each a year, month or "
                                  "day (2019, 2019-07, 2019-07-14), either end may be left out",
                              cli::kExitUsage);
            }
            status = cli::cmdFind(a.file, a.text, a.keep, a.replaceFound, a.json, taken);
        } else if (app.got_subcommand(cNext)) {
            status = cli::cmdNext(a.file, a.text, a.from, a.json);
        } else if (app.got_subcommand(cServe)) {
            status = cli::cmdServe(a.file, a.serve);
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
