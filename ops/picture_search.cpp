/*
 * Walks folder trees on several threads at once, collecting regular files whose name or size is
 * wanted, and offers small helpers that compare two folder paths by their names. The threads share
 * one stack of folders still to read: a thread takes a folder, reads it without the lock, then
 * puts the subfolders back. The walk ends when the stack is empty and no folder is being read, or
 * early on a stop or a failed allocation. Hits stay with the thread that found them and are merged
 * as it leaves, so the result may be taken only after the threads are joined.
 */
#include "ops/picture_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace ops {

namespace {

// Both kinds count, so the path comparisons below can match a Windows path against a POSIX one.
// The walk itself joins and trims with '/' alone.
bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The root "/" already ends in the separator, so "/" and "a" give "/a", not "//a".
std::string join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// Roots without a final separator, each once, none inside another.
std::vector<std::string> distinctRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> list;
    for (std::string root : roots) {
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        list.push_back(std::move(root));
    }
    // Sorting puts an outer folder before what lies inside it ("/a" before "/a/b"), so each root
    // need only be held against those already kept.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::vector<std::string> kept;
    for (const std::string& root : list) {
        bool inside = false;
        for (const std::string& outer : kept) {
            // The added separator keeps "/ab" from passing as inside "/a". For "/" it would make
            // "//", which fits no ordinary path, so "/" stands as it is.
            const std::string prefix = outer == "/" ? outer : outer + "/";
            inside |= root.compare(0, prefix.size(), prefix) == 0;
        }
        if (!inside) kept.push_back(root);
    }
    return kept;
}

class Walk {
public:
    // An empty size set is treated like none, which spares read() a stat of every plain file. The
    // names, sizes, stop flag and progress are held by reference or pointer and must outlive the
    // walk.
    Walk(const NameSet& names, const std::atomic<bool>& stop, WalkProgress& progress,
         const std::unordered_set<std::uint64_t>* sizes)
        : names_(names),
          sizes_(sizes != nullptr && !sizes->empty() ? sizes : nullptr),
          stop_(stop),
          progress_(progress) {}

    // Takes no lock, so it may be called only before any thread runs work().
    void add(std::string folder) {
        pending_.push_back(std::move(folder));
        progress_.foldersMet.fetch_add(1, std::memory_order_relaxed);
    }

    // An exception may not leave a thread's function. Unwinding has released walk()'s lock by the
    // time it is taken again here. The failed thread may leave busy_ raised for good, so the
    // others end by failed_, not by the count.
    void work() {
        try {
            walk();
        } catch (const std::bad_alloc&) {
            // The others leave too; the result says the walk failed.
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            wake_.notify_all();
        }
    }

    // Call once, after all threads have left: it reads without the lock and moves the result out.
    // Sorting makes the order of paths independent of which thread found them.
    WalkResult take() {
        for (auto& [name, paths] : result_.found) {
            std::sort(paths.begin(), paths.end());
            paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        }
        for (auto& [size, paths] : result_.bySize) {
            std::sort(paths.begin(), paths.end());
            paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        }
        std::sort(result_.unreadable.begin(), result_.unreadable.end());
        result_.stopped = stop_.load();
        result_.failed = failed_.load();
        return std::move(result_);
    }

private:
    bool leaving() const {
        return stop_.load(std::memory_order_relaxed) || failed_.load(std::memory_order_relaxed);
    }

    void walk() {
        std::vector<std::pair<std::string, std::string>> hits;  // name, path
        std::vector<std::pair<std::uint64_t, std::string>> sized;
        std::vector<std::string> unreadable;
        std::vector<std::string> subfolders;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // An empty stack alone is not the end, since a folder being read may still bring
            // subfolders. Raising the stop flag wakes nobody: a waiter relies on the busy thread
            // coming back, seeing the flag and notifying as it leaves.
            wake_.wait(lock, [&] { return !pending_.empty() || busy_ == 0 || leaving(); });
            if (leaving() || pending_.empty()) break;
            std::string folder = std::move(pending_.back());
            pending_.pop_back();
            // Counted before the lock is let go, so that others finding the stack empty wait
            // rather than leave.
            ++busy_;
            lock.unlock();

            subfolders.clear();
            if (!read(folder, subfolders, hits, sized)) unreadable.push_back(folder);
            // Raised before this folder's subfolders are counted as met: after a root with five
            // subfolders the counts go 1 of 1, then 1 of 6. Equal counts therefore do not mean the
            // walk is over.
            progress_.foldersRead.fetch_add(1, std::memory_order_relaxed);
#if ALBUM_TEST_HOOKS
            // Tests hold the walk here, under way, to stop it at a known
            // point.
            static const bool hold = std::getenv("ALBUM_TEST_HOLD_WALK") != nullptr;
            while (hold && !leaving()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
#endif

            lock.lock();
            --busy_;
            for (std::string& sub : subfolders) pending_.push_back(std::move(sub));
            progress_.foldersMet.fetch_add(static_cast<long long>(subfolders.size()),
                                           std::memory_order_relaxed);
            // This thread goes on to take one folder itself, so several new ones are worth waking
            // the rest for. When nothing is left and nobody is busy, all must wake to leave.
            if (subfolders.size() > 1 || (pending_.empty() && busy_ == 0))
                wake_.notify_all();
            else if (!subfolders.empty())
                wake_.notify_one();
        }
        // Whoever leaves first wakes the others, who may be waiting.
        wake_.notify_all();
        // The lock is still held here, as the loop is left only with it taken.
        for (auto& [name, path] : hits) result_.found[name].push_back(std::move(path));
        for (auto& [size, path] : sized) result_.bySize[size].push_back(std::move(path));
        for (std::string& folder : unreadable) result_.unreadable.push_back(std::move(folder));
    }

    // Reads one folder; false when it could not be opened.
    bool read(const std::string& folder, std::vector<std::string>& subfolders,
              std::vector<std::pair<std::string, std::string>>& hits,
              std::vector<std::pair<std::uint64_t, std::string>>& sized) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        // Closed also when an allocation below fails.
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
        // A null pointer runs no deleter, so the descriptor is closed by hand. Otherwise closedir
        // closes it along with the stream.
        if (dir == nullptr) {
            ::close(fd);
            return false;
        }
        long long files = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            unsigned char type = entry->d_type;
            struct stat st;
            bool statted = false;
            // Other entries are told apart by the type the directory gives, without a stat each.
            if (type == DT_UNKNOWN || type == DT_LNK) {
                // A link counts as what it points to, but only a file.
                const int flags = type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
                if (::fstatat(fd, entry->d_name, &st, flags) != 0) continue;
                statted = true;
                // A link to a folder is passed over, so links met on the way cannot lead the walk
                // in a circle.
                if (S_ISREG(st.st_mode))
                    type = DT_REG;
                else if (S_ISDIR(st.st_mode) && entry->d_type == DT_UNKNOWN)
                    type = DT_DIR;
                else
                    continue;
            }
            if (type == DT_DIR) {
                subfolders.push_back(join(folder, name));
            } else if (type == DT_REG) {
                ++files;
                if (names_.find(name) != names_.end())
                    hits.emplace_back(std::string(name), join(folder, name));
                // A stat made above is used again; for a link it holds the size of the file
                // pointed to.
                if (sizes_ != nullptr &&
                    (statted || ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) &&
                    sizes_->count(static_cast<std::uint64_t>(st.st_size)) != 0)
                    sized.emplace_back(static_cast<std::uint64_t>(st.st_size), join(folder, name));
            }
            // Looks at the flags when the low ten bits of the count are all set, first at 1023
            // files, so that a huge folder does not hold up a stop.
            if ((files & 1023) == 1023 && leaving()) break;
        }
        progress_.files.fetch_add(files, std::memory_order_relaxed);
        return true;
    }

    const NameSet& names_;
    const std::unordered_set<std::uint64_t>* sizes_;
    const std::atomic<bool>& stop_;
    std::atomic<bool> failed_{false};
    WalkProgress& progress_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> pending_;  // a stack: the walk goes deep first
    int busy_ = 0;
    WalkResult result_;  // filled under mutex_
};

}  // namespace

// The calling thread walks too, so `threads` of 1 or less starts no helper. The roots are all
// added first: a helper that found the stack empty with nobody busy would leave at once.
WalkResult findFiles(const std::vector<std::string>& roots, const NameSet& names, int threads,
                     const std::atomic<bool>& stop, WalkProgress& progress,
                     const std::unordered_set<std::uint64_t>* sizes) {
    Walk walk(names, stop, progress, sizes);
    for (std::string& root : distinctRoots(roots)) walk.add(std::move(root));
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < threads; ++i) helpers.emplace_back([&walk] { walk.work(); });
    } catch (const std::exception&) {
        // Fewer threads do the same walk.
    }
    walk.work();
    for (std::thread& t : helpers) t.join();
    return walk.take();
}

// Counts equal folder names from the end backwards, letter case included. "D:\photos\2019\rome\"
// and "/mnt/pics/2019/rome" share "rome" and "2019", then differ at "photos" and "pics": 2.
int sharedTail(std::string_view oldFolder, std::string_view newFolder) {
    auto trim = [](std::string_view& s) {
        while (!s.empty() && isSeparator(s.back())) s.remove_suffix(1);
    };
    auto last = [](std::string_view s) {
        std::size_t at = s.size();
        while (at > 0 && !isSeparator(s[at - 1])) --at;
        return at;
    };
    int shared = 0;
    for (;;) {
        trim(oldFolder);
        trim(newFolder);
        if (oldFolder.empty() || newFolder.empty()) return shared;
        const std::size_t a = last(oldFolder), b = last(newFolder);
        const std::string_view name = oldFolder.substr(a);
        if (name != newFolder.substr(b)) return shared;
        // A drive ("C:") is not a folder name.
        if (name.back() == ':') return shared;
        ++shared;
        oldFolder = oldFolder.substr(0, a);
        newFolder = newFolder.substr(0, b);
    }
}

// The names are views into `folder`, which must outlive them. Empty names are dropped, so "/a//b/"
// gives "a" and "b".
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

// Counts equal names from the start: "/mnt/a/x" and "/mnt/a/y" give 2. Unlike in sharedTail, a
// drive counts as a name here.
int sharedHead(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> x = folderNames(a), y = folderNames(b);
    std::size_t n = 0;
    while (n < x.size() && n < y.size() && x[n] == y[n]) ++n;
    return static_cast<int>(n);
}

// Keeps the final separator: "/a/b.jpg" gives "/a/", and a bare file name gives an empty view.
std::string_view folderOf(std::string_view path) {
    std::size_t at = path.size();
    while (at > 0 && !isSeparator(path[at - 1])) --at;
    return path.substr(0, at);
}

}  // namespace ops
