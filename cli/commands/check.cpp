// album check FILE: the pictures whose files are missing; with --search,
// where they went, and with --fix the album pointed at them.
#include "ops/check.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/cancel_signals.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/fingerprints.h"
#include "ops/opened_album.h"

using nlohmann::json;

namespace cli {

namespace {

// Options for three modes that share one command: fingerprint and search pick the mode, and with
// neither check runs.
struct CheckOptions {
    std::string file;
    std::vector<std::string> search;
    bool fix = false;
    bool fingerprint = false;
    bool json = false;
};

// The plain mode: opens the album to read, lists each picture whose file is missing, and ends with
// kExitProblem when there is one, so a script can tell.
int check(const CheckOptions& options) {
    const ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Read);
    const ops::CheckedPictures checked = ops::checkPictures(album);
    const std::string& file = options.file;
    if (options.json) {
        // The total is written after the list, by finish; with nothing missing the list is still
        // there, empty.
        JsonListWriter missing(json{{"file", file}}, "missing");
        for (const ops::MissingPicture& m : checked.missing)
            missing.add({{"category", ops::nameOf(m.tab)}, {"path", ops::pathOf(m.item)}});
        missing.finish({{"pictures", checked.pictures}});
    } else {
        for (const ops::MissingPicture& m : checked.missing)
            result(ops::nameOf(m.tab) + ": " + ops::pathOf(m.item));
    }
    const auto missing = static_cast<long long>(checked.missing.size());
    if (missing == 0) {
        message("no picture file of " + file + " is missing (" +
                ops::counted(checked.pictures, "picture", "pictures") + " checked)");
        return kExitOk;
    }
    // Counted by files: a file in three categories is one file missing.
    std::string said = ops::grouped(checked.missingFiles) + " of " +
                       ops::counted(checked.files, "picture file", "picture files") + " of " +
                       file + (checked.missingFiles == 1 ? " is missing" : " are missing");
    // With one file lost from two categories and another from one, missing is 3 and missingFiles
    // is 2, so the sentence says 2 files are missing and adds the 3 pictures in parentheses.
    if (missing != checked.missingFiles)
        said += " (" + ops::counted(missing, "picture", "pictures") + " in its categories)";
    message(said);
    return kExitProblem;
}

// Tells the result of a search, in text or JSON. fixed is passed on to the JSON alone; the caller
// saves before it calls with true.
void writeSearch(const ops::MissingSearch& search, const std::string& file, bool fixed,
                 bool asJson) {
    const std::vector<ops::Picture>& pictures = search.pictures;
    if (asJson) {
        json folders = json::array(), list = json::array();
        for (const ops::FolderChange& c : search.changes)
            folders.push_back(
                {{"old", c.from}, {"new", c.to}, {"found", c.found}, {"missing", c.missing}});
        for (const ops::Missing& m : search.missing) {
            // picture is an index into the search's own list, so the two must come from the same
            // search.
            const ops::Picture& p = pictures[m.picture];
            json entry = {{"category", ops::nameOf(p.tab)},
                          {"path", p.path},
                          {"status", ops::statusName(m.status)},
                          {"why", m.why},
                          {"candidates", m.candidates}};
            if (!m.to.empty()) entry["new"] = m.to;
            list.push_back(std::move(entry));
        }
        resultJson({{"file", file},
                    {"pictures", pictures.size()},
                    {"missing", list},
                    {"folders", folders},
                    {"fixed", fixed}});
        return;
    }
    for (const ops::FolderChange& c : search.changes)
        result("folder " + c.from + " → " + c.to + "  (" + ops::grouped(c.found) + " of " +
               ops::grouped(c.missing) + " missing pictures under it are there)");
    for (const ops::Missing& m : search.missing) {
        const ops::Picture& p = pictures[m.picture];
        // These moved along with a folder, which the folder lines above already told; the JSON
        // form lists them one by one.
        if (m.status == ops::Status::WithFolder) continue;
        std::string line = ops::nameOf(p.tab) + ": " + p.path;
        switch (m.status) {
            case ops::Status::Moved:
                line += " → " + m.to + "  (" + m.why + ")";
                break;
            case ops::Status::Duplicate:
                line += " → " + m.to + " refused: " + m.why;
                break;
            case ops::Status::Ambiguous: {
                line += " ambiguous:";
                for (std::size_t i = 0; i < m.candidates.size(); ++i)
                    line += (i == 0 ? " " : ", ") + m.candidates[i];
                line += "  (" + m.why + ")";
                break;
            }
            case ops::Status::NotFound:
            // WithFolder is skipped above and stands here to keep the switch complete.
            case ops::Status::WithFolder:
                line += " not found";
                // Names the path that the folder's move gives the picture, though no file was
                // found for it.
                if (!p.planned.empty()) line += " (moved with its folder to " + p.planned + ")";
                break;
        }
        result(line);
    }
}

// Runs in a fixed order: folders checked, album opened, files searched, repairs made and saved,
// result told. Ctrl-C is tested after the search and after the repair, and once more at the end,
// where it changes the message and status but not the saved album.
int search(const CheckOptions& options) {
    const std::vector<std::string> roots = ops::searchFolders(options.search);
    const std::string& file = options.file;
    // Ctrl-C at any moment ends the command as one at the walk does: the
    // walk's meter takes the signal while it shows, this the rest of the
    // time.
    const CancelSignals signals("");
    const auto stopped = [&file] {
        message("the search stopped at Ctrl-C; " + file + " was not changed");
        return kExitProblem;
    };
    // Without --fix the album is opened to read; the save further down is reached with --fix
    // alone.
    ops::OpenedAlbum album(
        file, options.fix ? ops::OpenedAlbum::Access::Edit : ops::OpenedAlbum::Access::Read);
    // Empty until the search calls the first of the two callbacks and emptied by the second, so
    // the meter exists for the walk alone.
    std::optional<MeterScope> meter;
    ops::MissingSearch found = ops::searchMissing(
        album, roots, {[&meter] { meter.emplace(); }, [&meter] { meter.reset(); }});
    // Tested before found is used, so no list is printed from a search that was broken off.
    if (CancelSignals::raised()) return stopped();
    const auto missing = static_cast<long long>(found.missing.size());
    if (missing == 0) {
        if (options.json)
            resultJson({{"file", file},
                        {"pictures", found.pictures.size()},
                        {"missing", json::array()},
                        {"folders", json::array()},
                        {"fixed", false}});
        message("no picture file of " + file + " is missing (" +
                ops::counted(static_cast<long long>(found.pictures.size()), "picture", "pictures") +
                " checked)");
        return kExitOk;
    }
    for (const std::string& folder : found.unreadable)
        message("warning: " + folder + " could not be read");

    // With --fix and nothing to repair the album is not saved, and the report says fixed is false.
    const bool fixing = options.fix && found.repaired > 0;
    if (fixing) {
        ops::repairMissing(album, found);
        // The last point to stop: the repairs are in memory so far, and leaving here skips the
        // save.
        if (CancelSignals::raised()) return stopped();
        album.save("repaired the paths of " + ops::counted(static_cast<long long>(found.repaired),
                                                           "missing picture", "missing pictures"));
    }
    // Comes after the save, so fixed in the JSON speaks of changes already written.
    writeSearch(found, file, fixing, options.json);

    const auto repaired = static_cast<long long>(found.repaired);
    const std::string counts =
        ops::counted(static_cast<long long>(found.changes.size()), "folder change",
                     "folder changes") +
        ", " + ops::counted(static_cast<long long>(found.alone), "picture", "pictures") +
        " on its own";
    const std::string ofAll = ops::grouped(repaired) + " of " +
                              ops::counted(missing, "missing picture", "missing pictures") +
                              " of " + file;
    if (repaired == 0) {
        message("no missing picture of " + file + " can be repaired (" +
                ops::counted(missing, "picture is", "pictures are") +
                " missing); nothing was changed");
        return kExitProblem;
    }
    // kExitProblem even when each file can be found again, because the album still names the old
    // paths.
    if (!options.fix) {
        message(ofAll + " can be found again (" + counts + "); run with --fix to change the album");
        return kExitProblem;
    }
    message("repaired " + ofAll + " (" + counts + "); " + file + " saved");
    if (CancelSignals::raised()) {
        // Too late to stop: the save was under way, and it is whole.
        message("Ctrl-C came while " + file + " was saved; the repair is saved");
        return kExitProblem;
    }
    // Success needs each missing picture repaired: with 8 of 10 the repairs are saved, yet the
    // status is kExitProblem.
    return repaired == missing ? kExitOk : kExitProblem;
}

// Takes the fingerprints the album's pictures lack, and saves.
int fingerprint(const CheckOptions& options) {
    const std::string& file = options.file;
    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Edit);
    std::optional<MeterScope> meter;
    const ops::FilledFingerprints filled = ops::fillFingerprints(
        album, [&meter] { meter.emplace(); }, [&meter] { meter.reset(); });
    // Nothing new means no save; the album file stays as it is.
    if (filled.taken > 0) album.save();
    if (options.json) {
        json skipped = json::array();
        for (const auto& [path, why] : filled.skipped)
            skipped.push_back({{"path", path}, {"why", why}});
        resultJson({{"file", file},
                    {"taken", filled.taken},
                    {"already", filled.already},
                    {"skipped", skipped}});
    } else {
        for (const auto& [path, why] : filled.skipped) result(path + ": " + why);
    }
    // For 5 taken, 90 had and 2 skipped: 5 pictures, then (90 had one, 2 files skipped), then the
    // note of the save. With none skipped the middle part drops out, and with none taken the note
    // does.
    message(
        "took the fingerprints of " + ops::counted(filled.taken, "picture", "pictures") + " (" +
        ops::grouped(filled.already) + " had one" +
        (filled.skipped.empty()
             ? std::string()
             : ", " + ops::counted(static_cast<long long>(filled.skipped.size()), "file", "files") +
                   " skipped") +
        ")" + (filled.taken > 0 ? "; " + file + " saved" : std::string()));
    // A skipped file makes the status kExitProblem although the fingerprints of the others were
    // saved.
    return filled.skipped.empty() ? kExitOk : kExitProblem;
}

}  // namespace

Command checkCommand() {
    return {"check", "list the pictures whose files are missing", true, [](CLI::App& sub) {
                // Held by both lambdas, as the parser fills it after setup has returned.
                auto options = std::make_shared<CheckOptions>();
                fileArgument(sub, options->file);
                CLI::Option* searchIn =
                    sub.add_option("--search", options->search,
                                   "look for the missing files below these folders: by name, "
                                   "then by content");
                // At least one folder, with no upper limit (-1).
                searchIn->expected(1, -1);
                sub.add_flag("--fix", options->fix,
                             "point the album at the files found (with --search)");
                CLI::Option* fingerprints = sub.add_flag(
                    "--fingerprint", options->fingerprint,
                    "take the fingerprints of the pictures that have none, by which a renamed "
                    "file is found again");
                fingerprints->excludes(searchIn);
                jsonFlag(sub, options->json);
                return Parsed{
                    [options, searchIn] {
                        // --fix is checked here, per mode, so that each wrong pairing gets its own
                        // message; it would otherwise be dropped without a word, since fingerprint
                        // and check do not read it.
                        if (options->fingerprint) {
                            if (options->fix)
                                fail("--fix goes with --search, not --fingerprint", kExitUsage);
                            return fingerprint(*options);
                        }
                        if (searchIn->count() > 0) return search(*options);
                        if (options->fix)
                            fail("--fix needs --search and the folders to look in", kExitUsage);
                        return check(*options);
                    },
                    {},
                    [options] {
                        // Empty for a plain check and for a search without --fix: those read the
                        // album and are not treated as edits.
                        return options->fix || options->fingerprint ? options->file : std::string();
                    }};
            }};
}

}  // namespace cli
