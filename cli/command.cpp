/*
 * Supplies the help wording and the two option helpers that command setups share, each helper
 * binding straight to a variable the caller owns.
 */
#include "cli/command.h"

#include <CLI/CLI.hpp>

namespace cli {

const char* const kSearchTextHelp =
    "every word of it in caption, keywords, file name or folder, case and accents ignored; "
    "\"quotes\" keep a phrase";

void fileArgument(CLI::App& sub, std::string& file, const char* what) {
    sub.add_option("FILE", file, what)->required();
}

void jsonFlag(CLI::App& sub, bool& json) {
    sub.add_flag("--json", json, "write the result as JSON (fields: docs/cli.md)");
}

}  // namespace cli
