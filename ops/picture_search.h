// Looking for files by name in folder trees: one walk of each tree, however
// many names are wanted. Only directory entries are read (no file is
// opened), by a few threads that share the folders still to be read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ops {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// What a walk has done so far; another thread may read it meanwhile.
struct WalkProgress {
    std::atomic<long long> foldersMet{0};   // found, read or not
    std::atomic<long long> foldersRead{0};  // read to their end
    std::atomic<long long> files{0};        // regular files seen
};

struct WalkResult {
    // File name -> the full paths of the regular files carrying it, sorted,
    // each once.
    std::unordered_map<std::string, std::vector<std::string>> found;
    // Size -> the full paths of the regular files of that size, for the
    // sizes asked for (sorted, each once).
    std::unordered_map<std::uint64_t, std::vector<std::string>> bySize;
    // Folders that could not be read (beyond the roots).
    std::vector<std::string> unreadable;
    bool stopped = false;  // `stop` was seen before the end
    bool failed = false;   // memory ran out: what was found is not all
};

// Walks the trees below `roots` (folders, absolute) with `threads`
// threads and gathers every regular file whose name is in `names`.
// Symbolic links to files count as files; links to folders are not
// followed, so a tree with a loop still ends. A root inside another root
// is walked once. When `stop` becomes true the walk ends early. With
// `sizes`, every file is also asked its size (the only files the walk
// looks at beyond their entries) and those of a size in it are gathered.
WalkResult findFiles(const std::vector<std::string>& roots, const NameSet& names, int threads,
                     const std::atomic<bool>& stop, WalkProgress& progress,
                     const std::unordered_set<std::uint64_t>* sizes = nullptr);

// The number of folder names, counted from the end, that two folders (or
// the folders of two paths ending in a separator) share: "/a/2019/Ski/"
// and "/new/2019/Ski/" share 2. Both separators count.
int sharedTail(std::string_view oldFolder, std::string_view newFolder);

// Likewise from the start: "/a/b/c/" and "/a/b/d/" share 2.
int sharedHead(std::string_view a, std::string_view b);

// The names of the folders of a folder text, in order ("C:", "a", "b").
std::vector<std::string_view> folderNames(std::string_view folder);

// The folder part of a path, with its final separator; empty when none.
std::string_view folderOf(std::string_view path);

}  // namespace ops
