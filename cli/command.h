// One command of `album`: the table in main.cpp lists them, each defined
// in a file of its own under cli/commands/ with its own options.
#pragma once

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

// What parsing a command's options leaves: the run, and words to add to a
// parse error of this command (empty when there is nothing to add).
struct Parsed {
    std::function<int()> run;
    std::function<std::string()> parseHint;
};

struct Command {
    const char* name;
    const char* summary;
    // Whether it opens albums another process may hold (it takes --wait).
    bool opensAlbums;
    // Adds the command's arguments and options to its subcommand.
    std::function<Parsed(CLI::App& sub)> setup;
};

// The argument every command that works on one album takes first.
void fileArgument(CLI::App& sub, std::string& file, const char* what = "the album file");
void jsonFlag(CLI::App& sub, bool& json);

// How the search text is described, by find and next alike.
extern const char* const kSearchTextHelp;

}  // namespace cli
