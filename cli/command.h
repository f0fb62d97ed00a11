// One command of `album`: the table in main.cpp lists them, each defined
// in a file of its own under cli/commands/ with its own options.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// What parsing a command's options leaves: the run, and words to add to a
// parse error of this command (empty when there is nothing to add).
struct Parsed {
    std::function<int()> run;
    std::function<std::string()> parseHint;
    // The album this run edits, as named; empty when it edits none. A run
    // that edits an album album serve holds is sent to that server.
    std::function<std::string()> edits = {};
    // Whether it works on the album's file rather than on an opened album
    // (the server then lets the file go while it runs).
    bool onFile = false;
};

// How album serve runs a command line another `album` sent it: `apply`
// is given the command's name and the album it edits (empty: none), and
// runs `run` on
// the album it holds, or refuses.
struct Forwarded {
    std::function<int(const std::string& command, const std::string& file, bool onFile,
                      const std::function<int()>& run)>
        apply;
};

// The command line run as `album ARGS...` runs it, with its exit status;
// for album serve (`forwarded`) only an edit of its album runs.
int runCommandLine(const std::vector<std::string>& args, const Forwarded* forwarded = nullptr);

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
