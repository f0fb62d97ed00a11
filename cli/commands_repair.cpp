// check --search and relocate --picture: finding where the files of
// missing pictures went, and pointing the album at them. Nothing is
// changed until every proposal is known; a picture whose file is there
// keeps its path, and no category gets two copies of one file.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "album/album.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/picture_search.h"
#include "cli/repair.h"
#include "cli/session.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace cli {

std::string localFolder(const std::string& given) {
    const bool foreign =
        given.find('\\') != std::string::npos ||
        (given.size() >= 2 && given[1] == ':' &&
         ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z')));
    if (foreign) return given;
    return absolutePath(given);
}

namespace {

std::vector<std::string_view> folderNames(std::string_view folder) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (at < folder.size()) {
        std::size_t end = folder.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = folder.size();
        if (end > at) names.push_back(folder.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

int sharedHead(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> x = folderNames(a), y = folderNames(b);
    int n = 0;
    while (std::size_t(n) < x.size() && std::size_t(n) < y.size() && x[n] == y[n]) ++n;
    return n;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The folder names two folders share at their end, as text ("2019/Ski").
std::string tailText(std::string_view folder, int count) {
    std::vector<std::string_view> names = folderNames(folder);
    std::string text;
    for (std::size_t i = names.size() - std::size_t(count); i < names.size(); ++i) {
        if (!text.empty()) text += "/";
        text += names[i];
    }
    return text;
}

struct Picture {
    TTab* tab;
    TItem* item;
    std::string path;
    bool present;
    std::string planned;  // the path it is to have; empty: unchanged
};

enum class Status { Moved, WithFolder, Ambiguous, NotFound, Duplicate };

const char* statusName(Status status) {
    switch (status) {
        case Status::Moved:
            return "moved";
        case Status::WithFolder:
            return "folder";
        case Status::Ambiguous:
            return "ambiguous";
        case Status::NotFound:
            return "not found";
        case Status::Duplicate:
            return "duplicate";
    }
    return "";
}

struct Missing {
    std::size_t picture;  // index into the pictures
    std::string name, folder;
    std::vector<std::string> candidates;
    Status status = Status::NotFound;
    std::string to;  // the file proposed
    std::string why;
};

struct FolderChange {
    std::string from, to;  // both end in a separator
    int found = 0;         // missing pictures of `from` that are in `to`
    int missing = 0;       // missing pictures of `from`
};

// The path `path` gets from the folder changes, made one after another
// as the engine makes them.
std::string afterChanges(const std::string& path, const std::vector<FolderChange>& changes) {
    std::string out = path;
    for (const FolderChange& c : changes) {
        if (out.compare(0, c.from.size(), c.from) == 0) out = c.to + out.substr(c.from.size());
    }
    return out;
}

// Picks among the candidates of one missing picture.
void choose(Missing& m) {
    const std::size_t n = m.candidates.size();
    if (n == 0) {
        m.status = Status::NotFound;
        m.why = "no file of that name";
        return;
    }
    if (n == 1) {
        m.status = Status::Moved;
        m.to = m.candidates[0];
        m.why = "the only file of that name";
        return;
    }
    int best = -1, atBest = 0;
    for (const std::string& c : m.candidates) {
        const int tail = sharedTail(m.folder, folderOf(c));
        if (tail > best) {
            best = tail;
            atBest = 0;
            m.to = c;
        }
        atBest += tail == best;
    }
    if (atBest == 1) {
        m.status = Status::Moved;
        m.why = "shares " + tailText(m.folder, best) + " with the old folder, the most of " +
                std::to_string(n) + " files of that name";
    } else {
        m.status = Status::Ambiguous;
        m.to.clear();
        m.why = std::to_string(n) + " files of that name, " +
                (best == 0 ? std::string("none in a folder like the old one")
                           : std::to_string(atBest) + " as near the old folder as each other");
    }
}

// One folder change per old folder whose missing pictures are mostly in
// one new folder (two at least; the longer shared tail breaks a tie of
// counts, an equal tail leaves the folder alone).
std::vector<FolderChange> folderChanges(const std::vector<Missing>& missing) {
    std::map<std::string, std::vector<const Missing*>> byFolder;
    for (const Missing& m : missing) byFolder[m.folder].push_back(&m);
    std::vector<FolderChange> changes;
    for (const auto& [folder, list] : byFolder) {
        if (list.size() < 2) continue;
        std::map<std::string, int> counts;
        for (const Missing* m : list) {
            std::set<std::string> folders;
            for (const std::string& c : m->candidates) folders.emplace(folderOf(c));
            for (const std::string& f : folders) ++counts[f];
        }
        const std::string* best = nullptr;
        int bestCount = 0, bestTail = -1;
        bool tie = false;
        for (const auto& [to, count] : counts) {
            const int tail = sharedTail(folder, to);
            if (count > bestCount || (count == bestCount && tail > bestTail)) {
                best = &to;
                bestCount = count;
                bestTail = tail;
                tie = false;
            } else if (count == bestCount && tail == bestTail) {
                tie = true;
            }
        }
        if (best == nullptr || tie || bestCount < 2 || std::size_t(bestCount) * 2 <= list.size())
            continue;
        changes.push_back({folder, *best, bestCount, static_cast<int>(list.size())});
    }
    // The deepest first: a change of a folder must not be undone by the
    // change of a folder around it.
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const FolderChange& a, const FolderChange& b) { return a.from.size() > b.from.size(); });
    return changes;
}

// The folder and the name of a folder text ("/a/b/" gives "/a/", "b").
std::pair<std::string, std::string> splitFolder(const std::string& folder) {
    std::string_view f(folder);
    while (!f.empty() && (f.back() == '/' || f.back() == '\\')) f.remove_suffix(1);
    const std::string_view parent = folderOf(f);
    return {std::string(parent), std::string(f.substr(parent.size()))};
}

// Sibling folders that moved together become one change of the folder
// around them (pics/beach/ and pics/lake/ moved: pics/ moved), as long as
// every other picture that change reaches is missing and lands on a file
// that exists.
void liftChanges(std::vector<FolderChange>& changes, const std::vector<Picture>& pictures) {
    std::set<std::pair<std::string, std::string>> tried;
    for (bool lifted = true; lifted;) {
        lifted = false;
        std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> siblings;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const auto [fromParent, fromName] = splitFolder(changes[i].from);
            const auto [toParent, toName] = splitFolder(changes[i].to);
            if (fromName.empty() || fromName != toName || fromParent.empty() || toParent.empty())
                continue;
            siblings[{fromParent, toParent}].push_back(i);
        }
        for (const auto& [pair, members] : siblings) {
            if (members.size() < 2 || !tried.insert(pair).second) continue;
            std::vector<FolderChange> next;
            FolderChange up{pair.first, pair.second, 0, 0};
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (std::find(members.begin(), members.end(), i) == members.end()) {
                    next.push_back(changes[i]);
                } else {
                    up.found += changes[i].found;
                    up.missing += changes[i].missing;
                }
            }
            next.push_back(up);
            std::stable_sort(next.begin(), next.end(),
                             [](const FolderChange& a, const FolderChange& b) {
                                 return a.from.size() > b.from.size();
                             });
            bool safe = true;
            for (const Picture& p : pictures) {
                if (!safe) break;
                const std::string before = afterChanges(p.path, changes);
                const std::string after = afterChanges(p.path, next);
                safe = after == before || (!p.present && isFile(after));
            }
            if (!safe) continue;
            changes = std::move(next);
            lifted = true;
            break;
        }
    }
}

// Drops the folder changes that would change the path of a picture whose
// file is there, make a path too long, or put one file twice into a
// category.
void keepSafeChanges(std::vector<FolderChange>& changes, const std::vector<Picture>& pictures) {
    for (;;) {
        std::size_t unsafe = changes.size();
        std::map<std::pair<const TTab*, std::string>, std::vector<std::size_t>> inTab;
        for (std::size_t i = 0; i < pictures.size() && unsafe == changes.size(); ++i) {
            const Picture& p = pictures[i];
            const std::string after = afterChanges(p.path, changes);
            inTab[{p.tab, after}].push_back(i);
            if (after == p.path) continue;
            // A picture whose file is there keeps its path.
            if (after.size() >= std::size_t(kPathCapacity) || p.present) {
                for (std::size_t c = 0; c < changes.size(); ++c) {
                    if (p.path.compare(0, changes[c].from.size(), changes[c].from) == 0) {
                        unsafe = c;
                        break;
                    }
                }
            }
        }
        if (unsafe == changes.size()) {
            for (const auto& [key, list] : inTab) {
                if (list.size() < 2) continue;
                for (std::size_t i : list) {
                    for (std::size_t c = 0; c < changes.size() && unsafe == changes.size(); ++c) {
                        if (pictures[i].path.compare(0, changes[c].from.size(), changes[c].from) ==
                            0)
                            unsafe = c;
                    }
                }
                if (unsafe != changes.size()) break;
            }
        }
        if (unsafe == changes.size()) return;
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(unsafe));
    }
}

// The walk, with the meter shown once it takes more than a moment.
// Ctrl-C stops it (stopped in the result).
WalkResult walkWithMeter(const std::vector<std::string>& roots, const NameSet& names,
                         std::size_t missing) {
    using Clock = std::chrono::steady_clock;
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::atomic<bool> stop{false};
    WalkProgress progress;
    WalkResult result;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    MeterScope scope;
    const std::string title =
        "Looking for " + plural(missing, "missing picture", "missing pictures");
    TMetrDlg meter(nullptr, 0, nullptr, title.c_str(), 0);
    std::string label;
    for (const std::string& root : roots) label += (label.empty() ? "" : ", ") + root;
    meter.setLabel(label.c_str());

    std::thread walker([&] {
        WalkResult r = findFiles(roots, names, threads, stop, progress);
        std::lock_guard<std::mutex> lock(mutex);
        result = std::move(r);
        done = true;
        ended.notify_all();
    });
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        if (meter.isCancelled() != 0) stop = true;
        if (!meter.isShown() && Clock::now() - start < std::chrono::milliseconds(500)) continue;
        const long long met = progress.foldersMet.load(), read = progress.foldersRead.load();
        const auto clampInt = [](long long v) {
            return static_cast<int>(std::min<long long>(v, 1 << 30));
        };
        meter.setRange(clampInt(met));
        meter.step(clampInt(read));
        const std::string text = std::to_string(progress.files.load()) + " files read";
        meter.setText(text.c_str());
        if (!meter.isShown()) meter.show();
    }
    lock.unlock();
    walker.join();
    if (meter.isShown()) {
        if (!result.stopped) meter.complete();
        meter.close();
    }
    // A Ctrl-C after the last look still stops: nothing is written.
    if (meter.isCancelled() != 0) result.stopped = true;
    return result;
}

}  // namespace

std::vector<std::string> nearestFolders(const Session& session, const std::string& folder,
                                        int count) {
    std::set<std::string> folders;
    for (TTab* tab : session.tabs()) {
        CAN* pictures = tab->getCan();
        const int n = pictures != nullptr ? pictures->count() : 0;
        for (int i = 0; i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(pictures->at(i)))
                folders.emplace(folderOf(pathOf(item)));
        }
    }
    std::vector<std::pair<std::pair<int, int>, std::string>> ranked;
    for (const std::string& f : folders)
        ranked.push_back({{-sharedHead(folder, f), -sharedTail(folder, f)}, f});
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && out.size() < std::size_t(count); ++i)
        out.push_back(ranked[i].second);
    return out;
}

int cmdRepair(const std::string& file, const std::vector<std::string>& searchIn, bool fix,
              bool asJson) {
    if (searchIn.empty()) fail("no folder to search was named", kExitUsage);
    std::vector<std::string> roots;
    for (const std::string& given : searchIn) {
        const std::string root = absolutePath(given);
        std::error_code error;
        if (!fs::is_directory(root, error)) fail(given + " is not a folder");
        roots.push_back(root);
    }
    Session session(file, fix ? Session::Access::Edit : Session::Access::Read);

    std::vector<Picture> pictures;
    std::unordered_map<std::string, bool> present;  // a file in several categories: asked once
    for (TTab* tab : session.tabs()) {
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(can->at(i));
            if (item == nullptr) continue;
            std::string path = pathOf(item);
            auto [it, fresh] = present.try_emplace(path, false);
            if (fresh) it->second = isFile(path);
            pictures.push_back({tab, item, std::move(path), it->second, {}});
        }
    }
    std::vector<Missing> missing;
    NameSet names;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].present) continue;
        Missing m;
        m.picture = i;
        m.folder = folderOf(pictures[i].path);
        m.name = pictures[i].path.substr(m.folder.size());
        names.insert(m.name);
        missing.push_back(std::move(m));
    }
    if (missing.empty()) {
        if (asJson)
            resultJson({{"file", file},
                        {"pictures", pictures.size()},
                        {"missing", json::array()},
                        {"folders", json::array()},
                        {"fixed", false}});
        message("no picture file of " + file + " is missing (" +
                plural(pictures.size(), "picture", "pictures") + " checked)");
        return kExitOk;
    }

    WalkResult walk = walkWithMeter(roots, names, missing.size());
    if (walk.stopped) fail("the search stopped at Ctrl-C; " + file + " was not changed");
    for (const std::string& folder : walk.unreadable)
        message("warning: " + folder + " could not be read");

    for (Missing& m : missing) {
        auto it = walk.found.find(m.name);
        if (it != walk.found.end()) m.candidates = it->second;
        choose(m);
    }
    std::vector<FolderChange> changes = folderChanges(missing);
    liftChanges(changes, pictures);
    keepSafeChanges(changes, pictures);
    for (FolderChange& c : changes) {
        c.found = c.missing = 0;
        for (const Missing& m : missing) {
            const std::string& path = pictures[m.picture].path;
            if (path.compare(0, c.from.size(), c.from) != 0) continue;
            ++c.missing;
            c.found += isFile(afterChanges(path, changes));
        }
    }

    // Every picture's path after the folder changes; then the pictures of
    // their own, in album order, each refused when its category already
    // holds the file.
    std::map<std::pair<const TTab*, std::string>, int> inTab;
    for (Picture& p : pictures) {
        const std::string after = afterChanges(p.path, changes);
        if (after != p.path) p.planned = after;
        ++inTab[{p.tab, after}];
    }
    for (Missing& m : missing) {
        Picture& p = pictures[m.picture];
        if (!p.planned.empty() && isFile(p.planned)) {
            m.status = Status::WithFolder;
            m.to = p.planned;
            m.why = "its folder moved";
            continue;
        }
        if (m.status != Status::Moved) continue;
        const std::string now = p.planned.empty() ? p.path : p.planned;
        if (inTab.count({p.tab, m.to}) != 0 && inTab[{p.tab, m.to}] > 0) {
            m.status = Status::Duplicate;
            m.why = nameOf(p.tab) + " already holds that file";
            continue;
        }
        --inTab[{p.tab, now}];
        ++inTab[{p.tab, m.to}];
        p.planned = m.to;
    }

    std::size_t repaired = 0, alone = 0;
    for (const Missing& m : missing) {
        repaired += m.status == Status::Moved || m.status == Status::WithFolder;
        alone += m.status == Status::Moved;
    }
    const std::string counts = plural(changes.size(), "folder change", "folder changes") + ", " +
                               plural(alone, "picture", "pictures") + " on its own";

    if (fix && repaired > 0) {
        TAlbum& album = session.album();
        for (const FolderChange& c : changes) album.resetPaths(c.from.c_str(), c.to.c_str());
        for (const Missing& m : missing) {
            if (m.status != Status::Moved) continue;
            Picture& p = pictures[m.picture];
            if (album.getPBagMngr()->resetPicturePath(*p.item, m.to.c_str()) == 0)
                fail(p.path + " could not be pointed at " + m.to + "; " + file +
                     " was not changed");
        }
        // The engine's paths must be the ones proposed, else nothing is saved.
        for (const Picture& p : pictures) {
            const std::string expected = p.planned.empty() ? p.path : p.planned;
            if (pathOf(p.item) != expected)
                fail("the paths of " + file + " did not change as proposed (" + p.path +
                     " became " + pathOf(p.item) + "); " + file + " was not changed");
        }
        album.modified(1);
        session.save();
    }

    if (asJson) {
        json folders = json::array(), list = json::array();
        for (const FolderChange& c : changes)
            folders.push_back(
                {{"old", c.from}, {"new", c.to}, {"found", c.found}, {"missing", c.missing}});
        for (const Missing& m : missing) {
            const Picture& p = pictures[m.picture];
            json entry = {{"category", nameOf(p.tab)},
                          {"path", p.path},
                          {"status", statusName(m.status)},
                          {"why", m.why},
                          {"candidates", m.candidates}};
            if (!m.to.empty()) entry["new"] = m.to;
            list.push_back(std::move(entry));
        }
        resultJson({{"file", file},
                    {"pictures", pictures.size()},
                    {"missing", list},
                    {"folders", folders},
                    {"fixed", fix && repaired > 0}});
    } else {
        for (const FolderChange& c : changes)
            result("folder " + c.from + " → " + c.to + "  (" + std::to_string(c.found) + " of " +
                   std::to_string(c.missing) + " missing pictures under it are there)");
        for (const Missing& m : missing) {
            const Picture& p = pictures[m.picture];
            if (m.status == Status::WithFolder) continue;
            std::string line = nameOf(p.tab) + ": " + p.path;
            switch (m.status) {
                case Status::Moved:
                    line += " → " + m.to + "  (" + m.why + ")";
                    break;
                case Status::Duplicate:
                    line += " → " + m.to + " refused: " + m.why;
                    break;
                case Status::Ambiguous: {
                    line += " ambiguous:";
                    for (std::size_t i = 0; i < m.candidates.size(); ++i)
                        line += (i == 0 ? " " : ", ") + m.candidates[i];
                    line += "  (" + m.why + ")";
                    break;
                }
                case Status::NotFound:
                case Status::WithFolder:
                    line += " not found";
                    if (!p.planned.empty()) line += " (moved with its folder to " + p.planned + ")";
                    break;
            }
            result(line);
        }
    }

    const std::string ofAll = std::to_string(repaired) + " of " +
                              plural(missing.size(), "missing picture", "missing pictures") +
                              " of " + file;
    if (repaired == 0) {
        message("no missing picture of " + file + " can be repaired (" +
                plural(missing.size(), "picture is", "pictures are") +
                " missing); nothing was changed");
        return kExitProblem;
    }
    if (!fix) {
        message(ofAll + " can be found again (" + counts + "); run with --fix to change the album");
        return kExitProblem;
    }
    message("repaired " + ofAll + " (" + counts + "); " + file + " saved");
    return repaired == missing.size() ? kExitOk : kExitProblem;
}

int cmdRelocatePicture(const std::string& file, const std::string& oldPath,
                       const std::string& newPath) {
    if (oldPath.empty()) fail("the old path is empty", kExitUsage);
    if (newPath.empty()) fail("the new path is empty", kExitUsage);
    Session session(file, Session::Access::Edit);
    const std::string absolute = absolutePath(oldPath);
    std::vector<TItem*> items;
    std::vector<std::string> sameName;
    const std::string name(oldPath.substr(folderOf(oldPath).size()));
    for (TTab* tab : session.tabs()) {
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(can->at(i));
            if (item == nullptr) continue;
            const std::string path = pathOf(item);
            if (path == oldPath || path == absolute) {
                items.push_back(item);
            } else if (fileNameOf(item) == name && sameName.size() < 3) {
                sameName.push_back(path);
            }
        }
    }
    if (items.empty()) {
        std::string line = "no picture of " + file + " is stored as " + oldPath;
        if (!sameName.empty()) {
            line += " (stored with that name:";
            for (std::size_t i = 0; i < sameName.size(); ++i)
                line += (i == 0 ? " " : ", ") + sameName[i];
            line += ")";
        }
        fail(line);
    }
    const std::string from = pathOf(items[0]);

    std::string to = localFolder(newPath);
    std::error_code error;
    // A folder takes the picture under its own name.
    if (fs::is_directory(to, error) || to.back() == '/')
        to = (to.back() == '/' ? to : to + "/") + from.substr(folderOf(from).size());
    if (to.size() >= std::size_t(kPathCapacity)) fail(to + " is too long a path");
    if (to == from) fail(from + " is already stored as " + to + "; nothing was changed");
    std::vector<std::string> categories;
    for (TItem* item : items) {
        TTab* tab = item->getOwner();
        CAN* can = tab != nullptr ? tab->getCan() : nullptr;
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* other = dynamic_cast<TItem*>(can->at(i));
            if (other != nullptr && other != item && pathOf(other) == to)
                fail(nameOf(tab) + " already holds " + to + "; " + file + " was not changed");
        }
        categories.push_back(nameOf(tab));
    }
    if (!isFile(to)) message("warning: " + to + " is not a file on this machine");

    TBagMngr* bags = session.album().getPBagMngr();
    for (TItem* item : items) {
        if (bags == nullptr || bags->resetPicturePath(*item, to.c_str()) == 0 || pathOf(item) != to)
            fail(from + " could not be pointed at " + to + "; " + file + " was not changed");
    }
    session.album().modified(1);
    session.save();
    std::string in;
    for (const std::string& c : categories) in += (in.empty() ? "" : ", ") + c;
    result("relocated " + from + " to " + to + " in " + in);
    return kExitOk;
}

}  // namespace cli
