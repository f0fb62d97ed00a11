// album versions FILE: the earlier versions saves kept of an album.
#include "ops/versions.h"

#include <CLI/CLI.hpp>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/counted.h"

using nlohmann::json;

namespace cli {

namespace {

struct VersionsOptions {
    std::string file;
    bool json = false;
};

// Gives the time in the machine's own time zone, or "?" when the seconds cannot be turned into a
// calendar date.
std::string localTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = {};
    if (::localtime_r(&t, &parts) == nullptr) return "?";
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

// A count below 0 stands for unknown and becomes null, while 0 stays a real count: -1 gives null,
// 0 gives 0.
json countOrNull(long n) {
    return n >= 0 ? json(n) : json(nullptr);
}

int run(const VersionsOptions& options) {
    const std::vector<versions::Version> all = ops::listVersions(options.file);
    // Handled before the empty check, so an album without versions gives an empty list here and
    // not a sentence.
    if (options.json) {
        json list = json::array();
        // Walked backwards like the text listing below, so both give the same order.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            const versions::Version& v = *it;
            // A damaged version keeps its number and size, but its time and description become
            // null.
            list.push_back({{"number", v.number},
                            {"time", v.damaged ? json(nullptr) : json(v.timeSeconds)},
                            {"description", v.damaged ? json(nullptr) : json(v.description)},
                            {"categories", countOrNull(v.categories)},
                            {"pictures", countOrNull(v.pictures)},
                            {"bytes", v.size},
                            {"damaged", v.damaged}});
        }
        resultJson({{"file", options.file}, {"versions", list}});
        return kExitOk;
    }
    if (all.empty()) {
        result(options.file + " has no earlier versions");
        return kExitOk;
    }
    // Newest first: the one an undo brings back leads.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const versions::Version& v = *it;
        std::string line = std::to_string(v.number) + "  ";
        // Leaves the loop turn before the time, counts and description of a damaged version are
        // used.
        if (v.damaged) {
            result(line + "damaged (never restored)");
            continue;
        }
        line += localTime(v.timeSeconds) + "  ";
        // An unknown category count leaves out both counts, not just its own.
        if (v.categories >= 0)
            line += ops::counted(v.categories, "category", "categories") + ", " +
                    ops::counted(v.pictures, "picture", "pictures") + "  ";
        // The description tells of the edit that came after this version, hence "before:". Without
        // one the line ends in "before: an edit".
        result(line + "before: " + (v.description.empty() ? "an edit" : v.description));
    }
    return kExitOk;
}

}  // namespace

Command versionsCommand() {
    return {"versions", "list the earlier versions kept of an album", false, [](CLI::App& sub) {
                // Shared with the run lambda, since parsing fills the options after this lambda
                // has returned.
                auto options = std::make_shared<VersionsOptions>();
                fileArgument(sub, options->file);
                jsonFlag(sub, options->json);
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
