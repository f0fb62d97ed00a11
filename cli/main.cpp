// album: the command-line host of the album engine. Each command is a
// file of its own under cli/commands/; this is their table.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "albumengine/version.h"
#include "cli/cancel_signals.h"
#include "cli/channel.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#if ALBUM_DRAWING_ELSEWHERE
#include "cli/launch_draw.h"
#endif
#include "cli/output.h"
#include "ops/file_use.h"
#include "ops/notices.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, under the PDF printer, loses a few hundred bytes once while
// it reads its configuration; nothing of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this hook up by its C name. Each line of the text is one rule, and a
    // leak is dropped when its call stack passes through a module that matches; leaks elsewhere
    // are still reported.
    return "leak:libfontconfig.so\n";
}
#endif

namespace {

const std::vector<cli::Command>& commands() {
    static const std::vector<cli::Command> table = {
        cli::newCommand(),
        cli::infoCommand(),
        cli::lsCommand(),
        cli::addCategoryCommand(),
        cli::rmCategoryCommand(),
        cli::addCommand(),
        cli::rmCommand(),
        cli::mvCommand(),
        cli::cpCommand(),
        cli::sortPicturesCommand(),
        cli::captionCommand(),
        cli::batchCommand(),
        cli::sortCommand(),
        cli::renameCommand(),
        cli::moveCommand(),
        cli::findCommand(),
        cli::nextCommand(),
        cli::mergeCommand(),
        cli::relocateCommand(),
        cli::checkCommand(),
        cli::duplicatesCommand(),
#if !ALBUM_DRAWING_ELSEWHERE
        cli::printCommand(),
        cli::serveCommand(),
#endif
        cli::versionsCommand(),
        cli::diffCommand(),
        cli::restoreCommand(),
        cli::undoCommand(),
    };
    return table;
}

constexpr const char* kFooter =
    "Exit status: 0 success, 1 the command ran and found a problem, 2 bad usage.\n"
    "Run 'album help COMMAND' for the options of a command.";
constexpr const char* kCommandFooter =
    "Exit status: 0 success, 1 the command ran and found a problem, 2 bad usage.";

CLI::App* subcommand(CLI::App& app, const char* name, const char* summary) {
    CLI::App* sub = app.add_subcommand(name, summary);
    sub->fallthrough(false);
    sub->footer(kCommandFooter);
    return sub;
}

std::vector<CLI::App*> subcommandsOf(CLI::App& app) {
    return app.get_subcommands([](CLI::App*) { return true; });
}

int help(CLI::App& app, const std::string& topic) {
    if (topic.empty()) {
        // app.help() would answer for the command just parsed, "help".
        std::cout << app.get_formatter()->make_help(&app, "album", CLI::AppFormatMode::Normal);
        return cli::kExitOk;
    }
    for (CLI::App* sub : subcommandsOf(app)) {
        if (sub->get_name() == topic) {
            std::cout << sub->help("album");
            return cli::kExitOk;
        }
    }
    cli::fail(topic + " is not an album command", cli::kExitUsage);
}

}  // namespace

namespace cli {

int runCommandLine(const std::vector<std::string>& args, const Forwarded* forwarded) {
    std::vector<std::string> words{"album"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    const int argc = static_cast<int>(pointers.size());
    char** argv = pointers.data();

    CLI::App app{"Make, change, search, merge and print picture albums.", "album"};
    app.footer(kFooter);
    app.get_formatter()->column_width(34);
    app.set_version_flag("--version", std::string("album ") + ALBUM_VERSION_STRING);
    app.require_subcommand(0, 1);

    double wait = 5;  // seconds
    std::vector<std::pair<CLI::App*, cli::Parsed>> parsed;
    for (const cli::Command& c : commands()) {
        CLI::App* sub = subcommand(app, c.name, c.summary);
        parsed.emplace_back(sub, c.setup(*sub));
        // Every command that opens albums waits for one that another holds
        // for editing; a reader never needs to, and takes the option alike.
        if (c.opensAlbums)
            sub->add_option("--wait", wait,
                            "wait up to SECONDS for an album another command or program holds "
                            "for editing (default 5; reading never waits)")
                ->type_name("SECONDS")
                ->check(CLI::NonNegativeNumber);
    }
    std::string topic;
    CLI::App* helpCommand = subcommand(app, "help", "show the help of a command");
    helpCommand->add_option("COMMAND", topic, "the command");

    if (argc < 2) {
        if (forwarded != nullptr) return cli::kExitUsage;
        std::cerr << app.help();
        return cli::kExitUsage;
    }
    // An unknown word in the command's place gets a plain answer.
    if (const std::string first = argv[1]; !first.empty() && first[0] != '-') {
        bool known = false;
        for (const CLI::App* sub : subcommandsOf(app)) known |= sub->get_name() == first;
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
        for (const auto& [sub, p] : parsed) {
            if (sub->parsed() && p.parseHint) why += p.parseHint();
        }
        cli::message(why + " (see " + where + ")");
        return cli::kExitUsage;
    }

    // The server's own command, wait and signals stay as they are.
    if (forwarded == nullptr) {
        for (const CLI::App* sub : app.get_subcommands()) ops::setCommandName(sub->get_name());
        ops::setLockWait(wait);
        // From the moment an album is opened to be edited, Ctrl-C asks the
        // edit to stop rather than ending the program unsaid; a second one
        // ends it.
        static std::optional<cli::CancelSignals> editSignals;
        ops::setEditWatch({[] {
                               if (!editSignals) editSignals.emplace(std::string());
                           },
                           [] { return editSignals.has_value() && cli::CancelSignals::raised(); }});
    }

    int status = cli::kExitUsage;
    try {
        if (forwarded != nullptr) {
            status = cli::kExitUsage;
            for (const auto& [sub, p] : parsed) {
                if (sub->parsed())
                    status = forwarded->apply(sub->get_name(), p.edits ? p.edits() : std::string(),
                                              p.onFile, p.run);
            }
        } else if (helpCommand->parsed()) {
            status = help(app, topic);
        } else {
            bool ran = false;
            for (const auto& [sub, p] : parsed) {
                if (!sub->parsed()) continue;
                // An album album serve holds is edited by that server.
                const std::string edited = p.edits ? p.edits() : std::string();
                const std::optional<int> sent =
                    edited.empty() ? std::nullopt : cli::forwardToServer(edited, args);
                status = sent ? *sent : p.run();
                ran = true;
            }
            if (!ran) std::cerr << app.help();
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
    std::FILE* results = cli::resultStream();
    if (std::fflush(results) != 0 || std::ferror(results)) {
        std::fprintf(cli::messageStream(), "album: the results could not be written\n");
        if (status == cli::kExitOk) status = cli::kExitProblem;
    }
    return status;
}

}  // namespace cli

int main(int argc, char** argv) {
#if ALBUM_DRAWING_ELSEWHERE
    // Whatever is not one of this program's commands (print, serve, help,
    // --help, --version, a mistyped word) is album-draw's to answer.
    {
        bool mine = false;
        if (argc >= 2) {
            for (const cli::Command& c : commands()) mine |= std::strcmp(c.name, argv[1]) == 0;
        }
        if (!mine) {
            cli::runDrawingProgram(argv);
            return cli::kExitProblem;
        }
    }
#endif
    // The engine's one message: the duplicate-picture warning.
    cli::installMessageSink();
    ops::setNoticeSink([](const std::string& line) { cli::message(line); });
    return cli::runCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}
