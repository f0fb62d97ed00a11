// album serve FILE: the album in a web browser.
#include "cli/serve/serve.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"

namespace cli {

namespace {

// Reads the album's path and the server's settings from the command line and passes them to
// cmdServe, whose return value becomes the command's exit code.
struct ServeCommandOptions {
    std::string file;
    ServeOptions serve;
};

}  // namespace

Command serveCommand() {
    return {"serve", "show and edit an album in a web browser", true, [](CLI::App& sub) {
                auto options = std::make_shared<ServeCommandOptions>();
                fileArgument(sub, options->file);
                // The parser writes straight into the nested ServeOptions, so a setting not given
                // keeps the default that struct has. The range is that of a 16-bit port number; a
                // value outside it is refused before cmdServe runs.
                sub.add_option("--port", options->serve.port,
                               "the port on 127.0.0.1 (default: a free one)")
                    ->check(CLI::Range(0, 65535));
                sub.add_flag("--open", options->serve.open,
                             "open the address in the desktop's browser");
                // The upper bound of 60000 milliseconds lets an edit wait one minute at most.
                sub.add_option("--save-delay", options->serve.saveDelayMs,
                               "milliseconds an edit waits for the next before they are saved "
                               "together (default 50)")
                    ->check(CLI::Range(0, 60000));
                return Parsed{[options] { return cmdServe(options->file, options->serve); }, {}};
            }};
}

}  // namespace cli
