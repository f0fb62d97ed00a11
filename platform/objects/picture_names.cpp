#include "platform/objects/picture_names.h"

#include <algorithm>
#include <string_view>

namespace {

bool separator(char c) {
    return c == '/' || c == '\\';
}

// Where each name of `path` begins, the file name last; empty names (a
// leading or doubled separator) are skipped.
std::vector<std::size_t> nameStarts(std::string_view path) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!separator(path[i]) && (i == 0 || separator(path[i - 1]))) starts.push_back(i);
    }
    return starts;
}

std::string_view nameAt(std::string_view path, const std::vector<std::size_t>& starts,
                        std::size_t index) {
    const std::size_t begin = starts[index];
    std::size_t end = begin;
    while (end < path.size() && !separator(path[end])) ++end;
    return path.substr(begin, end - begin);
}

struct Split {
    int place;
    std::string_view path;
    std::vector<std::size_t> starts;
    // The k-th name from the end (0: the file name).
    std::string_view fromEnd(std::size_t k) const {
        return nameAt(path, starts, starts.size() - 1 - k);
    }
};

// How many trailing names `a` and `b` share.
std::size_t sharedTail(const Split& a, const Split& b) {
    std::size_t n = 0;
    while (n < a.starts.size() && n < b.starts.size() && a.fromEnd(n) == b.fromEnd(n)) ++n;
    return n;
}

}  // namespace

const char* fileNameOf(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (separator(*p)) name = p + 1;
    }
    return name;
}

std::unordered_map<int, std::string> distinctNames(const std::vector<std::string>& paths) {
    std::unordered_map<std::string_view, std::vector<int>> byName;
    for (int i = 0; i < int(paths.size()); ++i) byName[fileNameOf(paths[i].c_str())].push_back(i);

    std::unordered_map<int, std::string> names;
    for (const auto& [name, places] : byName) {
        if (places.size() < 2) continue;
        std::vector<Split> group;
        group.reserve(places.size());
        for (int place : places) group.push_back({place, paths[place], nameStarts(paths[place])});
        // Sorted by their names read from the end, the path sharing the
        // longest tail with any one is next to it.
        std::sort(group.begin(), group.end(), [](const Split& a, const Split& b) {
            for (std::size_t k = 0; k < a.starts.size() && k < b.starts.size(); ++k) {
                const int order = a.fromEnd(k).compare(b.fromEnd(k));
                if (order != 0) return order < 0;
            }
            return a.starts.size() < b.starts.size();
        });
        for (std::size_t i = 0; i < group.size(); ++i) {
            std::size_t shared = 0;
            if (i > 0) shared = std::max(shared, sharedTail(group[i], group[i - 1]));
            if (i + 1 < group.size()) shared = std::max(shared, sharedTail(group[i], group[i + 1]));
            const Split& s = group[i];
            if (shared >= s.starts.size()) {
                names[s.place] = std::string(s.path);  // no tail tells it apart
            } else {
                names[s.place] = std::string(s.path.substr(s.starts[s.starts.size() - 1 - shared]));
            }
        }
    }
    return names;
}
