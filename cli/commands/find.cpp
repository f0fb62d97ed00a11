// album find FILE [TEXT] [--taken FROM..TO] [--keep]: every picture that
// matches.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/opened_album.h"
#include "ops/search.h"
#include "ops/taken_range.h"
#include "ops/texts.h"

using nlohmann::json;

namespace cli {

namespace {

// Searches an album by text, by date range or by both, prints the matches and can keep them in the
// album as a category. run turns the options into an ops::FindRequest, has it checked, opens the
// album, searches, saves if the matches were kept, and only then prints. The album is opened for
// editing only when --keep asks for it; otherwise reading is enough.
struct FindOptions {
    std::string file;
    std::string text;
    std::string taken;
    bool keep = false;
    bool replaceFound = false;
    bool json = false;
};

int run(const FindOptions& options) {
    const std::string& file = options.file;
    ops::FindRequest request;
    request.text = options.text;
    request.keep = options.keep;
    request.replaceFound = options.replaceFound;
    if (!options.taken.empty()) {
        // An empty optional means that the text is no range. fail has to end the command here:
        // going on would search with no date limit at all.
        request.taken = ops::parseTakenRange(options.taken);
        if (!request.taken)
            fail("--taken " + options.taken +
                     " is no range of dates: give FROM..TO, each a year, month or day (2019, "
                     "2019-07, 2019-07-14), either end may be left out",
                 kExitUsage);
    }
    // Comes before the album is opened, so a request that is refused here does not touch the file.
    ops::checkFind(request);
    ops::OpenedAlbum album(
        file, options.keep ? ops::OpenedAlbum::Access::Edit : ops::OpenedAlbum::Access::Read);
    const ops::FoundPictures found = ops::findPictures(album, request);
    // Saved before the first match is printed, so a save that throws leaves no output claiming
    // that the pictures were kept.
    if (found.kept) album.save("kept the pictures found in the Found category");

    const std::string& text = options.text;
    const std::string asked = text.empty() ? "" : ops::quoted(text);
    // Written match by match: a large album matches millions.
    std::optional<JsonListWriter> list;
    if (options.json) {
        // count and kept can stand in the head, ahead of the matches, because the search is
        // complete by now. The key taken is added just when a range was given.
        json head{{"file", file}, {"text", text}, {"count", found.count}, {"kept", found.kept}};
        if (request.taken)
            head["taken"] = {{"from", request.taken->from}, {"to", request.taken->to}};
        list.emplace(head, "matches");
    }
    for (const ops::Match& match : found.matches) {
        const std::string category = ops::nameOf(match.category);
        const std::string path = ops::pathOf(match.picture);
        const std::string caption = ops::captionOf(match.picture);
        if (list) {
            list->add({{"category", category},
                       {"path", path},
                       {"name", ops::fileNameOf(match.picture)},
                       {"caption", caption},
                       {"keywords", ops::keywordsOf(match.picture)}});
        } else {
            result(category + ": " + path + (caption.empty() ? "" : "  " + caption));
        }
    }
    // Runs for an empty list as well, ahead of the early return below, so the JSON document is
    // closed even when nothing matched.
    if (list) list->finish();

    // Starts with a space so that it can be appended to either sentence below, and is empty
    // without a range.
    const std::string range = request.taken ? " taken " + ops::describe(*request.taken) : "";
    // No match gives kExitProblem in the JSON form too, so a script can tell it from a search that
    // found something.
    if (found.count == 0) {
        message("no picture of " + file + (text.empty() ? " was" : " matches " + asked) + range);
        return kExitProblem;
    }
    if (!options.json) {
        std::string line = ops::counted(found.count, "picture", "pictures");
        if (!text.empty()) line += (found.count == 1 ? " matches " : " match ") + asked;
        line += range;
        if (found.kept) line += "; kept on the tab " + ops::nameOf(found.found) + " of " + file;
        result(line);
    }
    return kExitOk;
}

}  // namespace

Command findCommand() {
    return {"find", "list every picture that matches a text", true, [](CLI::App& sub) {
                auto options = std::make_shared<FindOptions>();
                fileArgument(sub, options->file);
                sub.add_option("TEXT", options->text, kSearchTextHelp);
                sub.add_option("--taken", options->taken,
                               "only pictures taken in FROM..TO, each a year, month or day "
                               "(2019-07..2020); without TEXT, every picture taken then");
                sub.add_flag("--keep", options->keep,
                             "save the matches in the album as the tab \"Found\"");
                sub.add_flag("--replace-found", options->replaceFound,
                             "with --keep: replace a tab \"Found\" that holds more than an "
                             "earlier search's copies");
                jsonFlag(sub, options->json);
                return Parsed{[options] { return run(*options); },
                              {},
                              [options] { return options->keep ? options->file : std::string(); }};
            }};
}

}  // namespace cli
