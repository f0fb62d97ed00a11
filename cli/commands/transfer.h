// What album mv and album cp share: their arguments and their run.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

struct TransferOptions {
    std::string file, from, to;
    std::vector<std::string> pictures;
};

void transferArguments(CLI::App& sub, TransferOptions& options);
// Exits with 1 when no picture was taken.
int runTransfer(const TransferOptions& options, bool keepSource);

}  // namespace cli
