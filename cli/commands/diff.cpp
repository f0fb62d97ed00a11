// album diff FILE N: what the album holds that version N did not, and the
// reverse, in categories and pictures.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/counted.h"
#include "ops/versions.h"

using nlohmann::json;

namespace cli {

namespace {

// Compares an album with one of its earlier versions and reports the outcome as one JSON document
// or as short lines. ops::diffVersion does the comparing; run only formats its VersionDiff, in
// full for JSON, and for text as counts plus a few category names. diffCommand declares the
// arguments, which CLI11 writes into a shared DiffOptions while parsing, and the callback it
// returns hands them to run afterwards.
struct DiffOptions {
    std::string file;
    // N is required and has to be positive at parsing, so run does not get to see this 0.
    long number = 0;
    bool json = false;
};

// A few names, and how many more.
std::string some(const std::vector<std::string>& names) {
    std::string out;
    // Up to three names are written out. Five names A to E give "A, B, C and 2 more"; exactly
    // three give "A, B, C" with no tail.
    const std::size_t shown = std::min<std::size_t>(names.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) out += (i > 0 ? ", " : "") + names[i];
    if (names.size() > shown)
        out += " and " + ops::grouped(static_cast<long long>(names.size() - shown)) + " more";
    return out;
}

int run(const DiffOptions& options) {
    const ops::VersionDiff d = ops::diffVersion(options.file, options.number);
    if (options.json) {
        // Set up as arrays because a default json value is null: a list without entries then comes
        // out as [] instead of null.
        json added = json::array(), removed = json::array(), moved = json::array(),
             captions = json::array();
        for (const auto& p : d.picturesAdded)
            added.push_back({{"path", p.path}, {"category", p.category}});
        for (const auto& p : d.picturesRemoved)
            removed.push_back({{"path", p.path}, {"category", p.category}});
        for (const auto& p : d.picturesMoved)
            moved.push_back({{"path", p.path}, {"from", p.from}, {"to", p.to}});
        for (const auto& c : d.captionsChanged)
            captions.push_back({{"path", c.path},
                                {"category", c.category},
                                {"before", c.before},
                                {"after", c.after}});
        resultJson({{"file", options.file},
                    {"version", d.number},
                    {"categoriesAdded", d.categoriesAdded},
                    {"categoriesRemoved", d.categoriesRemoved},
                    {"picturesAdded", added},
                    {"picturesRemoved", removed},
                    {"picturesMoved", moved},
                    {"captionsChanged", captions}});
        return kExitOk;
    }
    const std::string since = "since version " + std::to_string(d.number) + ": ";
    bool any = false;
    // Each line carries the version prefix, so it can be read alone. The lambda also records in
    // any that something was reported, which the closing line depends on; a new kind of change has
    // to go through it too.
    auto line = [&](const std::string& text) {
        result(since + text);
        any = true;
    };
    if (!d.categoriesAdded.empty())
        line(ops::counted(static_cast<long long>(d.categoriesAdded.size()), "category",
                          "categories") +
             " added (" + some(d.categoriesAdded) + ")");
    if (!d.categoriesRemoved.empty())
        line(ops::counted(static_cast<long long>(d.categoriesRemoved.size()), "category",
                          "categories") +
             " removed (" + some(d.categoriesRemoved) + ")");
    if (!d.picturesAdded.empty())
        line(ops::counted(static_cast<long long>(d.picturesAdded.size()), "picture", "pictures") +
             " added");
    if (!d.picturesRemoved.empty())
        line(ops::counted(static_cast<long long>(d.picturesRemoved.size()), "picture", "pictures") +
             " removed");
    if (!d.picturesMoved.empty())
        line(ops::counted(static_cast<long long>(d.picturesMoved.size()), "picture", "pictures") +
             " moved");
    if (!d.captionsChanged.empty())
        line(ops::counted(static_cast<long long>(d.captionsChanged.size()), "caption", "captions") +
             " changed");
    if (!any) result(options.file + " holds what version " + std::to_string(d.number) + " held");
    // Differences are no failure: the exit code is the same with and without them.
    return kExitOk;
}

}  // namespace

Command diffCommand() {
    return {"diff", "say what changed since an earlier version", true, [](CLI::App& sub) {
                // Held by a shared_ptr because CLI11 keeps references to the fields and fills them
                // after this lambda has returned; the copy in the callback keeps them alive for
                // run.
                auto options = std::make_shared<DiffOptions>();
                fileArgument(sub, options->file);
                sub.add_option("N", options->number, "the version's number (album versions)")
                    ->required()
                    ->check(CLI::PositiveNumber);
                jsonFlag(sub, options->json);
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
