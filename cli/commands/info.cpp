// album info FILE: the header, access and counts of an album.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "album/album.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/fingerprints.h"
#include "ops/listing.h"
#include "ops/opened_album.h"

using nlohmann::json;

namespace cli {

namespace {

// Gathers the facts about an album and prints them as a JSON document or as labelled lines. run
// notes the hold on the file, opens the album for reading, and takes the facts and the fingerprint
// counts from the opened album; both output forms draw on these same values. The JSON form leaves
// the header texts untrimmed and uses null for what is not set, while the text form trims and
// words them.
struct InfoOptions {
    std::string file;
    bool json = false;
};

// Drops spaces and NUL characters from the end, in any mix: "ab" followed by a space and a NUL
// gives "ab". A text of nothing else becomes empty.
std::string trimmedRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

json nameOrNull(const TTab* tab) {
    return tab != nullptr ? json(ops::nameOf(tab)) : json(nullptr);
}

int run(const InfoOptions& options) {
    const std::string& file = options.file;
    // Has to come before the OpenedAlbum below: albumFacts is to be given the state from before
    // this command opened the file itself.
    const ops::HoldBeforeOpening hold = ops::holdBeforeOpening(file);
    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Read);
    const ops::AlbumFacts facts = ops::albumFacts(album, hold);
    const std::string& why = facts.readOnly;
    const ops::FingerprintCounts prints = ops::countFingerprints(album);

    if (options.json) {
        json doc;
        doc["file"] = file;
        doc["path"] = album.album().getPath();
        doc["signature"] = facts.signature;
        doc["notice"] = facts.notice;
        doc["version"] = facts.version;
        doc["formatLevel"] = facts.formatLevel;
        // An empty reason is what marks the album as writable here; there is no separate flag.
        doc["writable"] = why.empty();
        doc["readOnlyReason"] = why.empty() ? json(nullptr) : json(why);
        doc["usedBy"] = facts.user.empty() ? json(nullptr) : json(facts.user);
        doc["categories"] = facts.categories;
        doc["pictures"] = facts.pictures;
        doc["currentCategory"] = nameOrNull(facts.currentCategory);
        doc["currentPicture"] = facts.currentPicture != nullptr
                                    ? json(ops::pathOf(facts.currentPicture))
                                    : json(nullptr);
        doc["foundCategory"] = nameOrNull(facts.foundCategory);
        doc["withoutFingerprint"] = prints.without;
        doc["fingerprintsDamaged"] = prints.damaged;
        resultJson(doc);
        return kExitOk;
    }
    result("File:        " + file);
    result("Signature:   " + trimmedRight(facts.signature));
    result("Notice:      " + trimmedRight(facts.notice));
    result("Version:     " + std::to_string(facts.version) + ", format level " +
           std::to_string(facts.formatLevel));
    // Compares with the exact wording of the reason, so if that wording changes where it is set,
    // this line falls back to the bare reason without facts.user. The JSON form does not depend on
    // it, as it gives reason and user in separate fields.
    const std::string shown =
        why == "in use by another album command" ? "in use by " + facts.user : why;
    result("Access:      " + (why.empty() ? std::string("writable") : "read-only (" + shown + ")"));
    result("Categories:  " + ops::grouped(facts.categories));
    result("Pictures:    " + ops::grouped(facts.pictures));
    std::string place =
        facts.currentCategory != nullptr ? ops::nameOf(facts.currentCategory) : "none";
    // The picture is added only behind a category: "Summer / a.jpg", "Summer" alone, or "none"
    // even if a current picture is set. The JSON form reports the two independently.
    if (facts.currentCategory != nullptr && facts.currentPicture != nullptr)
        place += " / " + ops::fileNameOf(facts.currentPicture);
    result("Current:     " + place);
    if (facts.foundCategory != nullptr) result("Found tab:   " + ops::nameOf(facts.foundCategory));
    std::string printed =
        prints.without == 0
            ? std::string("every picture has one")
            : ops::counted(prints.without, "picture", "pictures") + " without a fingerprint";
    // Added to either wording above, so damage is told whatever the count says.
    if (prints.damaged) printed += " (the album's fingerprints were damaged and left out)";
    result("Fingerprint: " + printed);
    return kExitOk;
}

}  // namespace

Command infoCommand() {
    return {"info", "show the header, access and counts of an album", true, [](CLI::App& sub) {
                auto options = std::make_shared<InfoOptions>();
                fileArgument(sub, options->file);
                jsonFlag(sub, options->json);
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
