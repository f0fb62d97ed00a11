// album cp FILE FROM PICTURE... --to CATEGORY: pictures copied to another
// category, but those it holds already.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/commands/transfer.h"

namespace cli {

Command cpCommand() {
    return {"cp", "copy pictures to another category", true, [](CLI::App& sub) {
                auto options = std::make_shared<TransferOptions>();
                transferArguments(sub, *options);
                return Parsed{[options] { return runTransfer(*options, true); },
                              {},
                              [options] { return options->file; }};
            }};
}

}  // namespace cli
