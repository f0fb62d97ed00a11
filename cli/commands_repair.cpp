// check --search and relocate --picture: finding where the files of
// missing pictures went, and pointing the album at them. Nothing is
// changed until every proposal is known; a picture whose file is there
// keeps its path, and no category gets two copies of one file.
#include <algorithm>
#include <atomic>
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
#include "cli/ops_names.h"
#include "cli/output.h"
#include "ops/picture_search.h"
#include "ops/repair.h"
#include "ops/repair_plan.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace cli {

namespace {

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Links are followed, and any error counts as "not there": a picture behind a broken link or an
// unreadable folder is treated as missing.
bool isFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

int walkThreads() {
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1. A
    // machine reporting 16 gets 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Which pictures' files are there, asked by a few threads at once.
void markPresent(std::vector<Picture>& pictures) {
    // Each thread claims the next 256 pictures by moving this counter. With 600 pictures the
    // claims start at 0, 256 and 512, the last stopping at 600, and a claim at 768 ends its
    // thread. Claims never overlap, so each present flag has one writer and needs no lock.
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kChunk = 256;
    auto work = [&] {
        for (std::size_t at; (at = next.fetch_add(kChunk)) < pictures.size();) {
            const std::size_t end = std::min(pictures.size(), at + kChunk);
            for (std::size_t i = at; i < end; ++i) pictures[i].present = isFile(pictures[i].path);
        }
    };
    std::vector<std::thread> helpers;
    // The calling thread works too, so counting from 1 gives three helpers for four threads. Up to
    // 256 pictures make a single claim and start none.
    for (int i = 1; i < walkThreads() && pictures.size() > kChunk; ++i) helpers.emplace_back(work);
    work();
    // The helpers use this function's locals by reference, so they must all end before it returns.
    // After the joins every present flag can be read.
    for (std::thread& t : helpers) t.join();
}

// The walk, with the meter shown once it takes more than a moment.
// Ctrl-C stops it (stopped in the result).
WalkResult walkWithMeter(const std::vector<std::string>& roots, const NameSet& names,
                         std::size_t missing) {
    using Clock = std::chrono::steady_clock;
    const int threads = walkThreads();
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

    // The walk gets a thread of its own so that this one stays free to redraw the meter and look
    // for Ctrl-C. It shares the locals above by reference, which is why it is joined before they
    // go.
    std::thread walker([&] {
        WalkResult r;
        try {
            r = findFiles(roots, names, threads, stop, progress);
        } catch (const std::bad_alloc&) {
            // An exception leaving a thread would end the whole program, so running out of memory
            // is handed back as a flag for cmdRepair to report.
            r.failed = true;
        }
        std::lock_guard<std::mutex> lock(mutex);
        result = std::move(r);
        done = true;
        ended.notify_all();
    });
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    // Returns true as soon as the walk is done and false after each 100 ms without that, which
    // drives the redraws. Because done is tested under the lock, an end that comes before the wait
    // starts is not missed.
    while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        // This only asks the walk to stop; the loop keeps turning until the walker has handed over
        // its result.
        if (meter.isCancelled() != 0) stop = true;
        // A walk shorter than about half a second shows no meter at all. The look for Ctrl-C
        // stands before this line so that it works from the start.
        if (!meter.isShown() && Clock::now() - start < std::chrono::milliseconds(500)) continue;
        const long long met = progress.foldersMet.load(), read = progress.foldersRead.load();
        // The counters are long long but the meter takes int, so values are capped at 2^30.
        const auto clampInt = [](long long v) {
            return static_cast<int>(std::min<long long>(v, 1 << 30));
        };
        // Each call redraws: only what changed is set.
        if (clampInt(met) != meter.getRange()) {
            // The range grows as the walk meets new folders. After a new range the whole count is
            // stepped, as if the position began again at zero.
            meter.setRange(clampInt(met));
            meter.step(clampInt(read));
        } else if (clampInt(read) > meter.getPosition()) {
            // With the range unchanged only the difference is stepped: at position 40 with 55
            // folders read, that is 15.
            meter.step(clampInt(read) - meter.getPosition());
        }
        const std::string text = std::to_string(progress.files.load()) + " files read";
        if (text != meter.getText()) meter.setText(text.c_str());
        if (!meter.isShown()) meter.show();
    }
    lock.unlock();
    walker.join();
    // A stopped walk closes the meter without filling it, since it did not reach its end.
    if (meter.isShown()) {
        if (!result.stopped) meter.complete();
        meter.close();
    }
    // A Ctrl-C after the last look still stops: nothing is written.
    if (meter.isCancelled() != 0) result.stopped = true;
    return result;
}

}  // namespace

// Lists the pictures of every category, searches the roots by file name for those whose file is
// gone, and lets planRepair settle folder changes and single moves. Only with fix are these
// applied, checked and saved. It returns kExitOk when nothing is missing or everything missing was
// repaired, and kExitProblem in the other cases that reach the end.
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
    // Without fix the album is only read, so the session asks for no more than that.
    Session session(file, fix ? Session::Access::Edit : Session::Access::Read);
    std::vector<Picture> pictures;
    for (TTab* tab : session.tabs()) {
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(can->at(i)))
                pictures.push_back({tab, item, pathOf(item), false, {}});
        }
    }
    markPresent(pictures);
    std::vector<Missing> missing;
    NameSet names;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].present) continue;
        Missing m;
        // Missing refers to its picture by index, so pictures must keep its order and size from
        // here on.
        m.picture = i;
        m.folder = folderOf(pictures[i].path);
        // The name is what remains after the folder part. It is the key for both the walk and the
        // lookup in walk.found, so missing pictures with the same name share their candidates.
        m.name = pictures[i].path.substr(m.folder.size());
        names.insert(m.name);
        missing.push_back(std::move(m));
    }
    if (missing.empty()) {
        // The same keys as in the full report below, so a reader of the JSON needs no special case
        // for an album with nothing missing.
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
    // A partial walk must not be used: having met one of two files with the same name, it could
    // make an ambiguous picture look settled.
    if (walk.stopped) fail("the search stopped at Ctrl-C; " + file + " was not changed");
    if (walk.failed) fail("there is not enough memory to search; " + file + " was not changed");
    for (const std::string& folder : walk.unreadable)
        message("warning: " + folder + " could not be read");

    for (Missing& m : missing) {
        auto it = walk.found.find(m.name);
        if (it != walk.found.end()) m.candidates = it->second;
        chooseCandidate(m);
    }
    // A file the walk saw exists; others are asked for.
    auto exists = [&](const std::string& path) {
        // binary_search relies on each list in walk.found being sorted. A path not listed may
        // still exist outside the searched folders, so the disk is asked next.
        const std::string_view folder = folderOf(path);
        auto it = walk.found.find(path.substr(folder.size()));
        if (it != walk.found.end() &&
            std::binary_search(it->second.begin(), it->second.end(), path))
            return true;
        return isFile(path);
    };
    // This call also fills the planned path of the pictures, which the check before saving and the
    // report read.
    const std::vector<FolderChange> changes = planRepair(pictures, missing, exists);
    for (Missing& m : missing) {
        if (m.status == Status::Duplicate)
            m.why = nameOf(pictures[m.picture].tab) + " already holds that file";
    }

    std::size_t repaired = 0, alone = 0;
    for (const Missing& m : missing) {
        // Each true adds 1: with five pictures moved with their folder, two on their own and one
        // not found, repaired is 7 and alone is 2.
        repaired += m.status == Status::Moved || m.status == Status::WithFolder;
        alone += m.status == Status::Moved;
    }
    const std::string counts = plural(changes.size(), "folder change", "folder changes") + ", " +
                               plural(alone, "picture", "pictures") + " on its own";

    if (fix && repaired > 0) {
        TAlbum& album = session.album();
        // Folder changes go first and single pictures after them, so a picture with a new place of
        // its own ends there even if a folder change touched its path before.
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
            // An empty planned path means the picture must not have moved. Present pictures are
            // checked as well, which catches a folder change that carried along a file still in
            // its old place.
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
            // The "new" key appears only when a new path was chosen; otherwise the candidates and
            // the reason tell the story.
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
            // The folder lines above already cover these pictures, so they get no line of their
            // own.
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
                    // A folder change moves every path it covers, even one whose file was not
                    // found. If nine of ten missing pictures are in the new folder, the tenth is
                    // still listed as not found, but with its new path.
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
    // Even when every picture can be found this returns kExitProblem, because the album itself
    // still points at missing files.
    if (!fix) {
        message(ofAll + " can be found again (" + counts + "); run with --fix to change the album");
        return kExitProblem;
    }
    message("repaired " + ofAll + " (" + counts + "); " + file + " saved");
    // A partial repair is kept and saved, yet 7 of 8 repaired still returns kExitProblem.
    return repaired == missing.size() ? kExitOk : kExitProblem;
}

int cmdRelocatePicture(const std::string& file, const std::string& oldPath,
                       const std::string& newPath) {
    if (oldPath.empty()) fail("the old path is empty", kExitUsage);
    if (newPath.empty()) fail("the new path is empty", kExitUsage);
    Session session(file, Session::Access::Edit);
    // A stored path may match the old path as typed or its absolute form, so a relative path can
    // be given for a picture stored absolutely.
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
    // A trailing slash means a folder even if it does not exist here. With "/old/a.jpg" stored, a
    // new path of "/new/" becomes "/new/a.jpg".
    std::error_code error;
    // A folder takes the picture under its own name.
    if (fs::is_directory(to, error) || to.back() == '/')
        to = (to.back() == '/' ? to : to + "/") + from.substr(folderOf(from).size());
    // Measured after the file name was added, so the limit applies to the path that will be
    // stored.
    if (to.size() >= std::size_t(kPathCapacity)) fail(to + " is too long a path");
    if (to == from) fail(from + " is already stored as " + to + "; nothing was changed");
    std::vector<std::string> categories;
    for (TItem* item : items) {
        // Only the picture's own category is searched for the new path; the same file in another
        // category is no obstacle. All items pass this loop before the first path changes.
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
    // A warning and not a refusal: the path is stored even when no such file is here.
    if (!isFile(to)) message("warning: " + to + " is not a file on this machine");

    TBagMngr* bags = session.album().getPBagMngr();
    for (TItem* item : items) {
        // The path is read back, so a call that reports success without the expected path fails
        // too. If a later item fails, earlier ones have changed only in memory, as the save is not
        // reached.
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
