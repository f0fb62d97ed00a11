// album mv FILE FROM PICTURE... --to CATEGORY: pictures moved to another
// category; those it holds already stay.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/commands/transfer.h"

namespace cli {

Command mvCommand() {
    return {"mv", "move pictures to another category", true, [](CLI::App& sub) {
                auto options = std::make_shared<TransferOptions>();
                transferArguments(sub, *options);
                return Parsed{[options] { return runTransfer(*options, false); },
                              {},
                              [options] { return options->file; }};
            }};
}

}  // namespace cli
