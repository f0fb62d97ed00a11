// album check FILE: the pictures whose files are missing; with --search,
// where they went, and with --fix the album pointed at them.
#include "ops/check.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/opened_album.h"

using nlohmann::json;

namespace cli {

namespace {

struct CheckOptions {
    std::string file;
    std::vector<std::string> search;
    bool fix = false;
    bool json = false;
};

int check(const CheckOptions& options) {
    const ops::OpenedAlbum album(options.file, ops::OpenedAlbum::Access::Read);
    const ops::CheckedPictures checked = ops::checkPictures(album);
    const std::string& file = options.file;
    if (options.json) {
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
    message(ops::grouped(missing) + " of " +
            ops::counted(checked.pictures, "picture file", "picture files") + " of " + file +
            (missing == 1 ? " is missing" : " are missing"));
    return kExitProblem;
}

void writeSearch(const ops::MissingSearch& search, const std::string& file, bool fixed,
                 bool asJson) {
    const std::vector<ops::Picture>& pictures = search.pictures;
    if (asJson) {
        json folders = json::array(), list = json::array();
        for (const ops::FolderChange& c : search.changes)
            folders.push_back(
                {{"old", c.from}, {"new", c.to}, {"found", c.found}, {"missing", c.missing}});
        for (const ops::Missing& m : search.missing) {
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
            case ops::Status::WithFolder:
                line += " not found";
                if (!p.planned.empty()) line += " (moved with its folder to " + p.planned + ")";
                break;
        }
        result(line);
    }
}

int search(const CheckOptions& options) {
    const std::vector<std::string> roots = ops::searchFolders(options.search);
    const std::string& file = options.file;
    ops::OpenedAlbum album(
        file, options.fix ? ops::OpenedAlbum::Access::Edit : ops::OpenedAlbum::Access::Read);
    std::optional<MeterScope> meter;
    ops::MissingSearch found = ops::searchMissing(
        album, roots, {[&meter] { meter.emplace(); }, [&meter] { meter.reset(); }});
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

    const bool fixing = options.fix && found.repaired > 0;
    if (fixing) {
        ops::repairMissing(album, found);
        album.save("repaired the paths of " + ops::counted(static_cast<long long>(found.repaired),
                                                           "missing picture", "missing pictures"));
    }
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
    if (!options.fix) {
        message(ofAll + " can be found again (" + counts + "); run with --fix to change the album");
        return kExitProblem;
    }
    message("repaired " + ofAll + " (" + counts + "); " + file + " saved");
    return repaired == missing ? kExitOk : kExitProblem;
}

}  // namespace

Command checkCommand() {
    return {"check", "list the pictures whose files are missing", true, [](CLI::App& sub) {
                auto options = std::make_shared<CheckOptions>();
                fileArgument(sub, options->file);
                CLI::Option* searchIn =
                    sub.add_option("--search", options->search,
                                   "look for the missing files by name below these folders");
                searchIn->expected(1, -1);
                sub.add_flag("--fix", options->fix,
                             "point the album at the files found (with --search)");
                jsonFlag(sub, options->json);
                return Parsed{[options, searchIn] {
                                  if (searchIn->count() > 0) return search(*options);
                                  if (options->fix)
                                      fail("--fix needs --search and the folders to look in",
                                           kExitUsage);
                                  return check(*options);
                              },
                              {}};
            }};
}

}  // namespace cli
