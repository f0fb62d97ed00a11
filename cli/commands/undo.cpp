// album undo FILE: the album as it was before its last edit, while it is
// still the file that edit wrote.
#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/versions.h"

namespace cli {

Command undoCommand() {
    return {"undo", "undo the last edit of an album", true, [](CLI::App& sub) {
                auto file = std::make_shared<std::string>();
                fileArgument(sub, *file);
                return Parsed{[file] {
                                  result(restoredLine(*file, ops::undoLastEdit(*file)));
                                  return kExitOk;
                              },
                              {}};
            }};
}

}  // namespace cli
