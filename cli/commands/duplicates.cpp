// album duplicates FILE: the pictures that hold the same content under
// different paths, across the album, with their categories.
#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/counted.h"
#include "ops/fingerprints.h"
#include "ops/opened_album.h"

using nlohmann::json;

namespace cli {

namespace {

// Lists groups of pictures that share a stored fingerprint. The album is opened for reading,
// ops::findDuplicates forms the groups, and ops::countFingerprints tells how complete the result
// is, since a picture without a fingerprint is left out. run writes the groups as JSON or as text,
// then in both forms adds a warning where one is due and a closing sentence through message.
struct DuplicatesOptions {
    std::string file;
    bool json = false;
};

// The separator goes in front of a name once text holds something, so "Trips" and "Home" give
// "Trips, Home", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

int run(const DuplicatesOptions& options) {
    ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Read);
    const std::vector<ops::DuplicateGroup> groups = ops::findDuplicates(album);
    const ops::FingerprintCounts counts = ops::countFingerprints(album);
    if (options.json) {
        // Groups go out one at a time behind a head that names the file; the counts follow through
        // finish, which has to come after the last add.
        JsonListWriter list(json{{"file", options.file}}, "groups");
        for (const ops::DuplicateGroup& g : groups) {
            json copies = json::array();
            for (const ops::DuplicateCopy& c : g.copies)
                copies.push_back({{"path", c.path}, {"categories", c.categories}});
            list.add({{"size", g.fingerprint.size},
                      {"hash", hashText(g.fingerprint)},
                      {"copies", copies}});
        }
        list.finish({{"pictures", counts.pictures},
                     {"withoutFingerprint", counts.without},
                     {"fingerprintsDamaged", counts.damaged}});
    } else {
        for (const ops::DuplicateGroup& g : groups) {
            result(ops::counted(static_cast<long long>(g.copies.size()), "copy", "copies") +
                   " of " + ops::grouped(static_cast<long long>(g.fingerprint.size)) + " bytes:");
            for (const ops::DuplicateCopy& c : g.copies)
                result("  " + c.path + "  (" + joined(c.categories) + ")");
        }
    }
    // At most one warning appears: damage is tested first, and only without it is the number of
    // pictures lacking a fingerprint given.
    if (counts.damaged)
        message("warning: the fingerprints of " + options.file +
                " could not be read; it was opened without them");
    else if (counts.without > 0)
        message("warning: " + ops::counted(counts.without, "picture", "pictures") +
                " without a fingerprint left out (album check " + options.file +
                " --fingerprint takes them)");
    // Counts groups, not copies: three copies of one picture and two of another are reported as 2
    // pictures.
    message(groups.empty()
                ? "no two pictures of " + options.file + " hold the same content"
                : ops::counted(static_cast<long long>(groups.size()), "picture", "pictures") +
                      " of " + options.file + " stand under more than one path");
    // Finding no duplicates ends with the same code as finding some.
    return kExitOk;
}

}  // namespace

Command duplicatesCommand() {
    return {"duplicates", "list the pictures that hold the same content under different paths",
            true, [](CLI::App& sub) {
                auto options = std::make_shared<DuplicatesOptions>();
                fileArgument(sub, options->file);
                jsonFlag(sub, options->json);
                return Parsed{[options] { return run(*options); }, {}};
            }};
}

}  // namespace cli
