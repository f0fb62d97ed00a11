/*
 * Works out, from the candidates found for each missing picture, which whole folders moved and
 * which pictures moved alone. planRepair proposes changes from the candidates' folders, merges
 * siblings into their parent, drops those that conflict, and then settles the remaining pictures
 * one at a time. It reads the status and target that chooseCandidate sets, so that must have run
 * before; a Missing left at NotFound gets no path of its own. The stages share one list of changes
 * and build a fresh FolderPlan after the list is altered, because the plan refers to the list and
 * holds indexes into it.
 */
#include "ops/repair_plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "ops/counted.h"
#include "platform/system/winapi.h"

namespace ops {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// A plain text prefix test, so `folder` must end in a separator: "/pics" would also take
// "/picsold/a.jpg", "/pics/" does not.
bool under(std::string_view path, std::string_view folder) {
    return path.substr(0, folder.size()) == folder;
}

// The last `count` folder names of a folder, as text ("2019/Ski").
std::string tailText(std::string_view folder, int count) {
    const std::vector<std::string_view> names = folderNames(folder);
    std::string text;
    // `count` may not exceed the number of names, as the subtraction is unsigned. The caller
    // passes a tail shared with this same folder, which keeps to that.
    for (std::size_t i = names.size() - std::size_t(count); i < names.size(); ++i) {
        if (!text.empty()) text += "/";
        text += names[i];
    }
    return text;
}

// The folder and the name of a folder text ("/a/b/" gives "/a/", "b").
std::pair<std::string, std::string> splitFolder(const std::string& folder) {
    // Trailing separators go first, or the whole folder would count as its own parent and the name
    // would be empty. A bare "/" does end with an empty name, which liftChanges skips.
    std::string_view f(folder);
    while (!f.empty() && isSeparator(f.back())) f.remove_suffix(1);
    const std::string_view parent = folderOf(f);
    return {std::string(parent), std::string(f.substr(parent.size()))};
}

// A key for a path in one category. Two paths that share a key count as
// the same file: at worst a change is refused that was sound.
std::uint64_t inCategory(const TTab* tab, const std::string& path) {
    const std::uint64_t h = std::hash<std::string_view>{}(path);
    return h ^
           ((reinterpret_cast<std::uintptr_t>(tab) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)) *
            0xBF58476D1CE4E5B9ull);
}

// `keep` is asked with the index from before the removal, so flags set for the old list fit. The
// survivors keep their order but not their indexes.
template <typename Keep>
void keepOnly(std::vector<FolderChange>& changes, Keep keep) {
    std::vector<FolderChange> kept;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (keep(i)) kept.push_back(std::move(changes[i]));
    changes = std::move(kept);
}

// One change per old folder whose missing pictures are mostly in one new
// folder (two at least; the longer shared tail breaks a tie of counts, an
// equal tail leaves the folder alone).
std::vector<FolderChange> folderChanges(const std::vector<Missing>& missing) {
    std::map<std::string, std::vector<const Missing*>> byFolder;
    for (const Missing& m : missing) {
        if (!m.byContent) byFolder[m.folder].push_back(&m);
    }
    std::vector<FolderChange> changes;
    for (const auto& [folder, list] : byFolder) {
        if (list.size() < 2) continue;
        std::map<std::string, int> counts;
        for (const Missing* m : list) {
            // A set, so that a picture counts once for a folder even when several of its
            // candidates lie there.
            std::set<std::string_view> folders;
            for (const std::string& c : m->candidates) folders.insert(folderOf(c));
            for (std::string_view f : folders) ++counts[std::string(f)];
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
        // More than half of the folder's missing pictures must agree: 3 of 5 passes, since 6 is
        // above 5, while 2 of 4 fails, since 4 is not above 4.
        if (best == nullptr || tie || bestCount < 2 || std::size_t(bestCount) * 2 <= list.size())
            continue;
        changes.push_back({folder, *best, bestCount, static_cast<int>(list.size())});
    }
    return changes;
}

// No change may lead into the old folder of another (the engine would move
// those pictures twice): of two such, the one that finds fewer goes.
void dropCrossing(std::vector<FolderChange>& changes) {
    for (;;) {
        std::vector<bool> drop(changes.size(), false);
        bool any = false;
        {
            FolderPlan plan(changes);
            for (std::size_t i = 0; i < changes.size(); ++i) {
                const int j = plan.changeOf(changes[i].to);
                // A target under the change's own old folder is no crossing: pics/ to pics/old/
                // finds itself here and stays.
                if (j < 0 || std::size_t(j) == i) continue;
                // At equal counts the change that is led into goes: 2 against 3 drops i, 3 against
                // 3 drops j.
                drop[changes[i].found < changes[std::size_t(j)].found ? i : std::size_t(j)] = true;
                any = true;
            }
        }
        if (!any) return;
        // At least one change goes in each round that gets here, so the loop ends.
        keepOnly(changes, [&](std::size_t i) { return !drop[i]; });
    }
}

// Sibling folders that moved together become one change of the folder
// around them (pics/beach/ and pics/lake/ moved: pics/ moved), as long as
// every other picture that change reaches is missing and lands on a file
// that exists. `byPath`: the pictures' indexes sorted by path.
void liftChanges(std::vector<FolderChange>& changes, const std::vector<Picture>& pictures,
                 const std::vector<std::size_t>& byPath,
                 const std::function<bool(const std::string&)>& exists) {
    // Parent pairs already judged. One that was turned down is not tried again in a later round.
    std::set<std::pair<std::string, std::string>> tried;
    for (;;) {
        std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> siblings;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // pics/beach/ to new/beach/ splits into pics/ and new/ with the same name beach, so it
            // is filed under that pair of parents. A folder that was also renamed, or that has no
            // parent, cannot be lifted.
            auto [fromParent, fromName] = splitFolder(changes[i].from);
            auto [toParent, toName] = splitFolder(changes[i].to);
            if (fromName.empty() || fromName != toName || fromParent.empty() || toParent.empty())
                continue;
            siblings[{std::move(fromParent), std::move(toParent)}].push_back(i);
        }
        // Sorted by target, so that the changes leading under one folder stand together and
        // lower_bound finds the first of them.
        std::vector<std::pair<std::string_view, std::size_t>> tos;
        for (std::size_t i = 0; i < changes.size(); ++i) tos.emplace_back(changes[i].to, i);
        std::sort(tos.begin(), tos.end());

        std::vector<bool> removed(changes.size(), false);
        std::vector<FolderChange> added;
        {
            FolderPlan plan(changes);
            for (const auto& [pair, members] : siblings) {
                const auto& [from, to] = pair;
                if (members.size() < 2 || tried.count(pair) != 0) continue;
                bool nested = false;
                // `plan` does not know the changes lifted in this round, so a pair that overlaps
                // one of them waits. It is left out of `tried`, and since `added` is not empty
                // there will be a next round.
                for (const FolderChange& a : added)
                    nested |= under(from, a.from) || under(a.from, from);
                if (nested) continue;  // the next round
                tried.insert(pair);
                auto member = [&](std::size_t i) {
                    return std::find(members.begin(), members.end(), i) != members.end();
                };
                // Into the old folder of another change, or another change
                // leading under this one's old folder: not lifted.
                const int into = plan.changeOf(to);
                bool safe = into < 0 || member(std::size_t(into));
                for (auto it = std::lower_bound(tos.begin(), tos.end(),
                                                std::make_pair(std::string_view(from), 0ul));
                     safe && it != tos.end() && under(it->first, from); ++it)
                    safe = member(it->second);
                // In path order the pictures under `from` form one unbroken run, starting here.
                auto first = std::lower_bound(
                    byPath.begin(), byPath.end(), from,
                    [&](std::size_t i, const std::string& f) { return pictures[i].path < f; });
                for (auto it = first; safe && it != byPath.end() && under(pictures[*it].path, from);
                     ++it) {
                    const Picture& p = pictures[*it];
                    const int c = plan.changeOf(p.path);
                    // A picture with a deeper change, a member's included, needs no check: either
                    // that change stays and wins, or the lifted one gives the same path.
                    if (c >= 0 && changes[std::size_t(c)].from.size() > from.size()) continue;
                    const std::string next = to + p.path.substr(from.size());
                    // Already sent to the same place by a change further up, so lifting alters
                    // nothing for it.
                    if (next == plan.after(p.path)) continue;
                    safe = !p.present && exists(next);
                }
                if (!safe) continue;
                FolderChange up{from, to, 0, 0};
                for (std::size_t i : members) {
                    removed[i] = true;
                    up.found += changes[i].found;
                    up.missing += changes[i].missing;
                }
                added.push_back(std::move(up));
            }
        }
        if (added.empty()) return;
        keepOnly(changes, [&](std::size_t i) { return !removed[i]; });
        for (FolderChange& a : added) changes.push_back(std::move(a));
    }
}

// Drops the folder changes that would change the path of a picture whose
// file is there, make a path too long, or put one file twice into a
// category.
void keepSafeChanges(std::vector<FolderChange>& changes, const std::vector<Picture>& pictures) {
    for (;;) {
        std::vector<bool> unsafe(changes.size(), false);
        bool any = false;
        {
            FolderPlan plan(changes);
            std::unordered_map<std::uint64_t, std::vector<int>> inTab;
            for (const Picture& p : pictures) {
                const int c = plan.changeOf(p.path);
                std::string after = c >= 0 ? plan.after(p.path) : p.path;
                // A path of exactly kPathCapacity characters is refused too.
                if (c >= 0 && (p.present || after.size() >= std::size_t(kPathCapacity))) {
                    unsafe[std::size_t(c)] = true;
                    any = true;
                }
                // Pictures that stay are entered as well, with -1, so that a moved picture landing
                // on one of them is noticed. Only the change behind the moved one can be dropped.
                inTab[inCategory(p.tab, after)].push_back(c);
            }
            for (const auto& [key, list] : inTab) {
                if (list.size() < 2) continue;
                for (int c : list) {
                    if (c < 0) continue;
                    unsafe[std::size_t(c)] = true;
                    any = true;
                }
            }
        }
        if (!any) return;
        // Without its change a picture falls back to its old path or to the change of a folder
        // further up, which may clash anew, so everything is checked again.
        keepOnly(changes, [&](std::size_t i) { return !unsafe[i]; });
    }
}

}  // namespace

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
    // Reached only by a value outside the enum.
    return "";
}

// Keeps a reference: the list must outlive the plan and keep its order and old folders meanwhile.
// If two changes name the same old folder, emplace keeps the first.
FolderPlan::FolderPlan(const std::vector<FolderChange>& changes) : changes_(changes) {
    for (std::size_t i = 0; i < changes.size(); ++i)
        byFrom_.emplace(changes[i].from, static_cast<int>(i));
}

int FolderPlan::changeOf(std::string_view path) const {
    if (byFrom_.empty()) return -1;
    // Tries the longest folder first: "/a/b/c.jpg" looks up "/a/b/", then "/a/", then "/", so the
    // first hit is the deepest.
    for (std::size_t end = path.size(); end > 0; --end) {
        if (!isSeparator(path[end - 1])) continue;
        auto it = byFrom_.find(path.substr(0, end));
        if (it != byFrom_.end()) return it->second;
    }
    return -1;
}

std::string FolderPlan::after(const std::string& path) const {
    const int c = changeOf(path);
    if (c < 0) return path;
    const FolderChange& change = changes_[std::size_t(c)];
    return change.to + path.substr(change.from.size());
}

void chooseCandidate(Missing& m) {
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
    // For the old folder /old/2019/Ski/, a file in /new/2019/Ski/ shares 2 names and one in
    // /x/Ski/ shares 1, so best ends at 2 with atBest 1 and the first is taken. A second file
    // sharing 2 would make atBest 2, a tie.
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
                counted(static_cast<long long>(n), "file", "files") + " of that name";
    } else {
        m.status = Status::Ambiguous;
        m.to.clear();
        m.why = counted(static_cast<long long>(n), "file", "files") + " of that name, " +
                (best == 0 ? std::string("none in a folder like the old one")
                           : grouped(static_cast<long long>(atBest)) +
                                 " as near the old folder as each other");
    }
}

std::vector<FolderChange> planRepair(std::vector<Picture>& pictures, std::vector<Missing>& missing,
                                     const std::function<bool(const std::string&)>& exists) {
    std::vector<FolderChange> changes = folderChanges(missing);
    dropCrossing(changes);
    // Indexes are sorted, not the pictures, because Missing::picture holds positions in that list.
    std::vector<std::size_t> byPath(pictures.size());
    for (std::size_t i = 0; i < byPath.size(); ++i) byPath[i] = i;
    std::sort(byPath.begin(), byPath.end(),
              [&](std::size_t a, std::size_t b) { return pictures[a].path < pictures[b].path; });
    liftChanges(changes, pictures, byPath, exists);
    // Changes lifted in the same round were checked against the old list, not against each other's
    // targets, so crossings are looked for again.
    dropCrossing(changes);
    keepSafeChanges(changes, pictures);

    // Every picture's path after the folder changes, and how many each
    // change finds.
    std::unordered_map<std::uint64_t, int> inTab;
    {
        FolderPlan plan(changes);
        // The counts so far came from candidates and sums over siblings; they are taken afresh
        // from the files that exist at the planned paths.
        for (FolderChange& c : changes) c.found = c.missing = 0;
        for (Picture& p : pictures) {
            const int c = plan.changeOf(p.path);
            if (c >= 0) p.planned = plan.after(p.path);
            ++inTab[inCategory(p.tab, p.planned.empty() ? p.path : p.planned)];
            if (c < 0 || p.present) continue;
            ++changes[std::size_t(c)].missing;
            changes[std::size_t(c)].found += exists(p.planned);
        }
    }
    // Then the pictures of their own, in album order, each refused when its
    // category already holds the file.
    for (Missing& m : missing) {
        Picture& p = pictures[m.picture];
        // If the folder change leads to no file, the picture may still take its own candidate
        // below. Without one it keeps the folder's path, since the change reaches it anyway.
        if (!p.planned.empty() && exists(p.planned)) {
            m.status = Status::WithFolder;
            m.to = p.planned;
            m.why = "its folder moved";
            continue;
        }
        if (m.status != Status::Moved) continue;
        auto taken = inTab.find(inCategory(p.tab, m.to));
        if (taken != inTab.end() && taken->second > 0) {
            m.status = Status::Duplicate;
            m.why = "the category already holds that file";
            continue;
        }
        // The counts follow each decision, so the order matters: if two missing pictures of one
        // category chose the same file, the first raises its count to 1 and the second becomes a
        // Duplicate.
        --inTab[inCategory(p.tab, p.planned.empty() ? p.path : p.planned)];
        ++inTab[inCategory(p.tab, m.to)];
        p.planned = m.to;
    }
    // The deepest first, the order they are made in.
    std::stable_sort(
        changes.begin(), changes.end(),
        [](const FolderChange& a, const FolderChange& b) { return a.from.size() > b.from.size(); });
    return changes;
}

}  // namespace ops
