/*
 * Finds the pictures whose files are gone, looks for them below given folders by name and then by
 * content, and points the album at what turned up. checkPictures only reports; searchMissing
 * gathers, walks and plans, and repairMissing applies its result. That result holds item pointers
 * and indexes into its own picture list, so the album's pictures must stay as they are between the
 * two calls. The folder walk has a thread of its own while the calling thread drives the meter.
 * Nothing here saves the album.
 */
#include "ops/check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/fingerprints.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/picture_search.h"
#include "ops/refusal.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"

namespace fs = std::filesystem;

namespace ops {

namespace {

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
// thread and caps large machines at four.
int walkThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Which pictures' files are there, asked by a few threads at once.
void markPresent(std::vector<Picture>& pictures) {
    // Threads claim chunks by advancing this counter, so no two write the same picture. With 600
    // pictures the chunks start at 0, 256 and 512, the last ending at 600; a claim past the end
    // stops the thread.
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kChunk = 256;
    auto work = [&] {
        for (std::size_t at; (at = next.fetch_add(kChunk)) < pictures.size();) {
            const std::size_t end = std::min(pictures.size(), at + kChunk);
            for (std::size_t i = at; i < end; ++i)
                pictures[i].present = isRegularFile(pictures[i].path);
        }
    };
    std::vector<std::thread> helpers;
    // Counts from 1 because the calling thread works as well: four threads mean three helpers. A
    // list of 256 pictures or fewer is one chunk and starts none.
    for (int i = 1; i < walkThreads() && pictures.size() > kChunk; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
}

// Tells the host the work ended however it ends.
struct Watching {
    const SearchWatch& watch;
    explicit Watching(const SearchWatch& w) : watch(w) {
        if (watch.begins) watch.begins();
    }
    ~Watching() {
        if (watch.ends) watch.ends();
    }
    // A copy would call `ends` a second time when it is destroyed.
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

// The walk, with the meter shown once it takes more than a moment. A
// meter the display cancels stops it (stopped in the result).
WalkResult walkWithMeter(const std::vector<std::string>& roots, const NameSet& names,
                         const std::unordered_set<std::uint64_t>& sizes, std::size_t missing,
                         const SearchWatch& watch) {
    using Clock = std::chrono::steady_clock;
    const int threads = walkThreads();
    // Raised by the meter's thread and handed to the walk, which ends by itself; the join below
    // still waits for it.
    std::atomic<bool> stop{false};
    WalkProgress progress;
    WalkResult result;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;

    // Declared before the meter, so `begins` runs before the meter is built and `ends` after it is
    // destroyed, also when an exception leaves this function.
    const Watching watching(watch);
    const std::string title = "Looking for " + counted(static_cast<long long>(missing),
                                                       "missing picture", "missing pictures");
    TMetrDlg meter(nullptr, 0, nullptr, title.c_str(), 0);
    std::string label;
    for (const std::string& root : roots) label += (label.empty() ? "" : ", ") + root;
    meter.setLabel(label.c_str());

    std::thread walker([&] {
        WalkResult r;
        try {
            r = findFiles(roots, names, threads, stop, progress, &sizes);
        } catch (const std::bad_alloc&) {
            // An exception leaving a thread's function would end the program, so running out of
            // memory travels back as a flag that searchMissing turns into a refusal.
            r.failed = true;
        }
        // The result and `done` change under one lock, so the waiting thread cannot see `done`
        // before the result is in place.
        std::lock_guard<std::mutex> lock(mutex);
        result = std::move(r);
        done = true;
        ended.notify_all();
    });
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    // The wait gives up the mutex while it sleeps, which lets the walker store its result. It
    // returns at least every 100 ms to look for a cancel and redraw, or at once when the walk is
    // done.
    while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
        if (meter.isCancelled() != 0) stop = true;
        // Cancelling is looked at before this, so it works even while the meter is hidden. A walk
        // that ends within half a second never shows one.
        if (!meter.isShown() && Clock::now() - start < std::chrono::milliseconds(500)) continue;
        const long long met = progress.foldersMet.load(), read = progress.foldersRead.load();
        const auto clampInt = [](long long v) {
            return static_cast<int>(std::min<long long>(v, 1 << 30));
        };
        // Each call redraws: only what changed is set.
        if (clampInt(met) != meter.getRange()) {
            // After a new range the step is the whole count read; with the range unchanged it is
            // only the difference, so 40 folders read at position 30 step by 10.
            meter.setRange(clampInt(met));
            meter.step(clampInt(read));
        } else if (clampInt(read) > meter.getPosition()) {
            meter.step(clampInt(read) - meter.getPosition());
        }
        const std::string text = grouped(progress.files.load()) + " files read";
        if (text != meter.getText()) meter.setText(text.c_str());
        if (!meter.isShown()) meter.show();
    }
    lock.unlock();
    walker.join();
    if (meter.isShown()) {
        if (!result.stopped) meter.complete();
        meter.close();
    }
    // A stop asked after the last look still stops: nothing is written.
    if (meter.isCancelled() != 0) result.stopped = true;
    return result;
}

// The files below the roots that hold a missing picture's content: of its
// size (from the walk), then of its hash, then of its date where both
// have one. Each file is read at most once, however many pictures ask.
class ContentMatcher {
public:
    // Keeps a reference to the walk, which must outlive the matcher.
    explicit ContentMatcher(const WalkResult& walk) : walk_(walk) {}

    std::vector<std::string> matches(const TFingerprint& wanted) {
        std::vector<std::string> out;
        auto sized = walk_.bySize.find(wanted.size);
        if (sized == walk_.bySize.end()) return out;
        for (const std::string& path : sized->second) {
            // Remembered by path, failures included, so a file that could not be hashed is not
            // tried again for the next picture.
            Seen& seen = seen_[path];
            if (!seen.hashed) {
                seen.hashed = true;
                seen.ok =
                    takeFingerprint(path.c_str(), "", seen.fingerprint) == FingerprintResult::Ok;
            }
            // The size is compared again because the file may have changed between the walk and
            // the hashing.
            if (!seen.ok || seen.fingerprint.hash != wanted.hash ||
                seen.fingerprint.size != wanted.size)
                continue;
            // The date is read only once hash and size agree and the wanted fingerprint has one (0
            // is none), which spares opening the metadata of files already ruled out.
            if (wanted.taken != 0 && !seen.dated) {
                seen.dated = true;
                TPictureInfo info;
                if (readPictureInfo(path.c_str(), info) != 0)
                    seen.fingerprint.taken = packTaken(exifTaken(info));
            }
            if (seen.fingerprint.sameContent(wanted)) out.push_back(path);
        }
        return out;
    }

private:
    struct Seen {
        bool hashed = false, ok = false, dated = false;
        TFingerprint fingerprint;
    };
    const WalkResult& walk_;
    std::unordered_map<std::string, Seen> seen_;
};

}  // namespace

CheckedPictures checkPictures(const OpenedAlbum& album) {
    CheckedPictures out;
    // The same file may stand in several categories: asked once.
    std::unordered_map<std::string, bool> present;
    for (TTab* tab : album.tabs()) {
        CAN* pictures = tab->getCan();
        const int n = pictures != nullptr ? pictures->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            if (item == nullptr) continue;
            ++out.pictures;
            // A missing file standing in two categories adds 2 to `pictures` and two entries to
            // `missing`, but only 1 each to `files` and `missingFiles`.
            auto [it, fresh] = present.try_emplace(pathOf(item), false);
            if (fresh) {
                it->second = isRegularFile(it->first);
                ++out.files;
                if (!it->second) ++out.missingFiles;
            }
            if (!it->second) out.missing.push_back({tab, item});
        }
    }
    return out;
}

std::vector<std::string> searchFolders(const std::vector<std::string>& given) {
    if (given.empty()) refuse(Kind::Usage, "no folder to search was named");
    std::vector<std::string> roots;
    for (const std::string& folder : given) {
        std::string root = absolutePath(folder);
        std::error_code error;
        // The error-code form returns false instead of throwing, so a folder that cannot be
        // examined is refused like one that does not exist.
        if (!fs::is_directory(root, error)) refuse(Kind::Invalid, folder + " is not a folder");
        roots.push_back(std::move(root));
    }
    return roots;
}

MissingSearch searchMissing(const OpenedAlbum& album, const std::vector<std::string>& roots,
                            const SearchWatch& watch) {
    MissingSearch out;
    std::vector<Picture>& pictures = out.pictures;
    for (TTab* tab : album.tabs()) {
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(can->at(i)))
                pictures.push_back({tab, item, pathOf(item), false, {}});
        }
    }
    markPresent(pictures);
    // Reading the fingerprints is no change to the album.
    TAlbum& readable = const_cast<TAlbum&>(album.album());
    NameSet names;
    std::unordered_set<std::uint64_t> sizes;
    std::vector<const TFingerprint*> wanted;
    // `wanted` grows in step with out.missing, a null standing for a picture without a
    // fingerprint, so index k means the same picture in both.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (pictures[i].present) continue;
        Missing m;
        m.picture = i;
        m.folder = folderOf(pictures[i].path);
        m.name = pictures[i].path.substr(m.folder.size());
        names.insert(m.name);
        out.missing.push_back(std::move(m));
        wanted.push_back(fingerprintOf(readable, pictures[i].item));
        if (wanted.back() != nullptr) sizes.insert(wanted.back()->size);
    }
    // With nothing missing there is no walk, and the watch is never called.
    if (out.missing.empty()) return out;

    WalkResult walk = walkWithMeter(roots, names, sizes, out.missing.size(), watch);
    if (walk.stopped)
        refuse(Kind::Failed, "the search stopped at Ctrl-C; " + album.file() + " was not changed");
    if (walk.failed)
        refuse(Kind::Failed,
               "there is not enough memory to search; " + album.file() + " was not changed");
    out.unreadable = std::move(walk.unreadable);

    ContentMatcher content(walk);
    for (std::size_t k = 0; k < out.missing.size(); ++k) {
        Missing& m = out.missing[k];
        // The name decides first; content is tried only if chooseCandidate leaves the picture
        // NotFound and it has a fingerprint.
        auto it = walk.found.find(m.name);
        if (it != walk.found.end()) m.candidates = it->second;
        chooseCandidate(m);
        // Not found by its name: by what it holds.
        if (m.status != Status::NotFound || wanted[k] == nullptr) continue;
        std::vector<std::string> same = content.matches(*wanted[k]);
        if (same.empty()) continue;
        m.byContent = true;
        m.candidates = std::move(same);
        // One file with the same content is taken as the new place. With several there is no
        // telling which is meant, so all stay as candidates and no path is set here.
        if (m.candidates.size() == 1) {
            m.status = Status::Moved;
            m.to = m.candidates[0];
            m.why = folderOf(m.to) == m.folder ? "same content, renamed"
                                               : "same content, renamed and moved";
        } else {
            m.status = Status::Ambiguous;
            m.why = "same content in " +
                    counted(static_cast<long long>(m.candidates.size()), "file", "files");
        }
    }
    // A file the walk saw exists; others are asked for.
    auto exists = [&](const std::string& path) {
        const std::string_view folder = folderOf(path);
        auto it = walk.found.find(path.substr(folder.size()));
        // The binary search needs each list of found paths in sorted order. A path it misses is
        // still asked of the disk.
        if (it != walk.found.end() &&
            std::binary_search(it->second.begin(), it->second.end(), path))
            return true;
        return isRegularFile(path);
    };
    out.changes = planRepair(pictures, out.missing, exists);
    for (Missing& m : out.missing) {
        if (m.status == Status::Duplicate)
            m.why = nameOf(pictures[m.picture].tab) + " already holds that file";
        // Five pictures moved with their folder and two on their own give 7 repaired and 2 alone.
        out.repaired += m.status == Status::Moved || m.status == Status::WithFolder;
        out.alone += m.status == Status::Moved;
    }
    return out;
}

void repairMissing(OpenedAlbum& opened, MissingSearch& search) {
    // Returns before requireWritable, so an album that cannot be written is not refused when there
    // is nothing to repair.
    if (search.repaired == 0) return;
    opened.requireWritable();
    TAlbum& album = opened.album();
    const std::string& file = opened.file();
    TBagMngr* bags = album.getPBagMngr();
    if (bags == nullptr) refuse(Kind::Failed, file + " has no picture folders to change");
    // Folder changes come first; the loop after them handles only pictures moved on their own, and
    // the final comparison checks both kinds.
    for (const FolderChange& c : search.changes) album.resetPaths(c.from.c_str(), c.to.c_str());
    for (const Missing& m : search.missing) {
        if (m.status != Status::Moved) continue;
        Picture& p = search.pictures[m.picture];
        // The fingerprint goes with the picture to its new path: always
        // when found by content, by name when the size still fits.
        const TFingerprint* before = fingerprintOf(album, p.item);
        // Held as a copy taken before the path changes, so that setting it afterwards does not
        // depend on the pointer got under the old path.
        std::optional<TFingerprint> kept;
        if (before != nullptr) {
            std::error_code error;
            const auto size = fs::file_size(m.to, error);
            // A match by content has already compared the hash. A match by name has not, so a file
            // of another size, or one whose size cannot be read, does not inherit the fingerprint.
            if (m.byContent || (!error && size == before->size)) kept = *before;
        }
        if (bags->resetPicturePath(*p.item, m.to.c_str()) == 0)
            refuse(Kind::Failed,
                   p.path + " could not be pointed at " + m.to + "; " + file + " was not changed");
        if (kept) setFingerprint(album, p.item, *kept);
    }
    // The engine's paths must be the ones proposed, else nothing is saved.
    for (const Picture& p : search.pictures) {
        // An empty `planned` means the path was to stay. Every picture is compared, so a folder
        // change that also caught a picture meant to stay is noticed.
        const std::string expected = p.planned.empty() ? p.path : p.planned;
        if (pathOf(p.item) != expected)
            refuse(Kind::Failed, "the paths of " + file + " did not change as proposed (" + p.path +
                                     " became " + pathOf(p.item) + "); " + file +
                                     " was not changed");
    }
    // Reached only when every path came out as planned.
    album.modified(1);
}

}  // namespace ops
