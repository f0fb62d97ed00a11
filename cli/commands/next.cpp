// album next FILE TEXT [--from PLACE]: the next picture that matches; it
// becomes the album's current picture, so that the next run steps on.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/opened_album.h"
#include "ops/search.h"
#include "ops/texts.h"

using nlohmann::json;

namespace cli {

namespace {

// Finds the next picture that matches a text and prints it as one line or as JSON. The request is
// checked first, then the album is opened for browsing and ops::findNext does the search. Its
// result steers the rest: no picture ends the run with kExitProblem, and the kept flag decides
// whether the album is saved or a warning follows the result.
struct NextOptions {
    std::string file;
    std::string text;
    std::string from;
    bool json = false;
};

int run(const NextOptions& options) {
    const std::string& file = options.file;
    const ops::NextRequest request{options.text, options.from};
    // Runs before the album is opened, so a request it refuses costs no reading of the file.
    ops::checkNext(request);
    // An album that cannot be written is searched all the same, from where
    // it stands.
    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Browse);
    const ops::NextMatch match = ops::findNext(album, request);
    // This return comes before any use of the match, because the lines below read match.picture
    // and match.category without another check.
    if (match.picture == nullptr) {
        message("no picture of " + file + " matches " + ops::quoted(options.text));
        return kExitProblem;
    }
    // Without this save the new current picture would exist only in memory, and the next run would
    // start from the old place.
    if (match.kept) album.save("made the next match the current picture");
    const std::string caption = ops::captionOf(match.picture);
    if (options.json) {
        resultJson({{"file", file},
                    {"text", options.text},
                    {"category", ops::nameOf(match.category)},
                    {"path", ops::pathOf(match.picture)},
                    {"name", ops::fileNameOf(match.picture)},
                    {"caption", caption},
                    {"keywords", ops::keywordsOf(match.picture)},
                    {"from", ops::placeOf(album, match.category, match.picture)},
                    {"kept", match.kept}});
    } else {
        // The caption follows the path after two spaces; a picture without one leaves no trailing
        // blanks.
        result(ops::nameOf(match.category) + ": " + ops::pathOf(match.picture) +
               (caption.empty() ? "" : "  " + caption));
    }
    // An album that could not keep the new place still gives a full result and kExitOk. The
    // warning goes out through message, apart from the result, in JSON mode too.
    if (!match.kept)
        message("warning: " + album.readOnlyReason() +
                "; the next search starts from the same place");
    return kExitOk;
}

}  // namespace

Command nextCommand() {
    return {"next", "show the next picture that matches a text", true, [](CLI::App& sub) {
                auto options = std::make_shared<NextOptions>();
                fileArgument(sub, options->file);
                sub.add_option("TEXT", options->text, kSearchTextHelp)->required();
                sub.add_option("--from", options->from,
                               "CATEGORY or CATEGORY/PICTURE to search after (default: the "
                               "album's current picture)");
                jsonFlag(sub, options->json);
                return Parsed{
                    [options] { return run(*options); }, {}, [options] { return options->file; }};
            }};
}

}  // namespace cli
