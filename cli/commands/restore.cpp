// album restore FILE N: an earlier version becomes the album again; the
// album it replaces is kept as a version, so a restore can be undone.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/versions.h"

namespace cli {

namespace {

struct RestoreOptions {
    std::string file;
    long number = 0;
};

}  // namespace

// How restore and undo say what they did.
std::string restoredLine(const std::string& file, const ops::Restored& done) {
    std::string line = "restored version " + std::to_string(done.restored) + " of " + file;
    if (done.kept > 0) line += "; what it replaced is version " + std::to_string(done.kept);
    return line;
}

Command restoreCommand() {
    return {"restore", "make an earlier version the album again", true, [](CLI::App& sub) {
                auto options = std::make_shared<RestoreOptions>();
                fileArgument(sub, options->file);
                sub.add_option("N", options->number, "the version's number (album versions)")
                    ->required()
                    ->check(CLI::PositiveNumber);
                return Parsed{
                    [options] {
                        result(restoredLine(options->file,
                                            ops::restoreVersion(options->file, options->number)));
                        return kExitOk;
                    },
                    {}};
            }};
}

}  // namespace cli
