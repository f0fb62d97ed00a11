// album new FILE: an empty album file.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/create.h"

namespace cli {

namespace {

// Creates an empty album at the path given on the command line and reports it once
// ops::createAlbum has returned.
struct NewOptions {
    std::string file;
};

int run(const NewOptions& options) {
    ops::createAlbum(options.file);
    result("created " + options.file + ", an empty album");
    return kExitOk;
}

}  // namespace

Command newCommand() {
    return {"new", "create an empty album file", false, [](CLI::App& sub) {
                // The parser keeps references to these fields and fills them after this lambda has
                // returned; the copy of the pointer in the run callback keeps them alive until
                // then.
                auto options = std::make_shared<NewOptions>();
                fileArgument(sub, options->file,
                             "the album file to create (it must not exist, or be empty)");
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
