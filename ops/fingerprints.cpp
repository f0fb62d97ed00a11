/*
 * Counts, fills in and compares the fingerprints in an album's book. The book is keyed by path id,
 * so a picture filed in several categories has one entry there but is met once per category when
 * the album is walked; the functions below differ in which of the two they count. Filling gathers
 * the missing paths, reads them in batches and changes the book at the very end. Finding
 * duplicates works from the book's entries first and walks the album afterwards for paths and
 * categories. ContentIndex answers the same question for one file at a time.
 */
#include "ops/fingerprints.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>

#include "album/album.h"
#include "ops/album_items.h"
#include "ops/counted.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"

namespace ops {

namespace {

TFingerprintBook::Key keyOf(const TItem* item) {
    return TFingerprintBook::keyOfPathId(item->getPathId());
}

// Visits in album order, passing over tabs without a container and objects that are not a TItem. A
// path in three categories is visited three times, so callers that want it once must sort that out
// by key.
template <typename Each>
void eachPicture(const OpenedAlbum& album, Each each) {
    for (TTab* tab : album.tabs()) {
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            if (auto* item = dynamic_cast<TItem*>(can->at(i))) each(tab, item);
        }
    }
}

// Leaves the date out, so copies that differ in their recorded date still match.
bool sameHash(const TFingerprint& a, const TFingerprint& b) {
    return a.size == b.size && a.hash == b.hash;
}

// Tells the host the work ended however it ends.
struct Bracket {
    // A reference, not a copy: the function passed in must outlive the bracket.
    const std::function<void()>& ends;
    Bracket(const std::function<void()>& begins, const std::function<void()>& e) : ends(e) {
        // If this throws, the object was never made and `ends` is not called.
        if (begins) begins();
    }
    ~Bracket() {
        // Runs during unwinding too, so `ends` must not throw: an exception leaving a destructor
        // ends the program.
        if (ends) ends();
    }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
};

}  // namespace

const TFingerprint* fingerprintOf(TAlbum& album, const TItem* item) {
    TFingerprintBook* book = album.fingerprints();
    return book != nullptr && item != nullptr ? book->find(keyOf(item)) : nullptr;
}

// Unlike fingerprintOf, this needs a real item: keyOf reads through the pointer.
void setFingerprint(TAlbum& album, const TItem* item, const TFingerprint& fingerprint) {
    if (TFingerprintBook* book = album.fingerprints()) book->set(keyOf(item), fingerprint);
}

std::string exifTaken(const TPictureInfo& info) {
    // A date from any other source counts as no date.
    return info.takenSource == TTakenSource::Exif ? info.taken : std::string();
}

std::vector<std::pair<FingerprintResult, TFingerprint>> takeFingerprints(
    const std::vector<std::string>& paths, const std::vector<std::string>& taken) {
    // Sized in full before the threads start: each index is written by one thread and the vector
    // never moves, so no lock is needed.
    std::vector<std::pair<FingerprintResult, TFingerprint>> out(paths.size());
    std::atomic<std::size_t> next{0};
    constexpr std::size_t kChunk = 64;
    auto work = [&] {
        // The shared counter deals out runs of 64. With 150 paths the starts are 0, 64 and 128,
        // the last run is cut at 150, and the next start, 192, ends the loop.
        for (std::size_t at; (at = next.fetch_add(kChunk)) < paths.size();) {
            const std::size_t end = std::min(paths.size(), at + kChunk);
            for (std::size_t i = at; i < end; ++i)
                out[i].first = takeFingerprint(
                    paths[i].c_str(), i < taken.size() ? taken[i] : std::string(), out[i].second);
        }
    };
    // hardware_concurrency may answer 0 when it cannot tell; the clamp makes that 1.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> helpers;
    // Starts no more helpers than there are runs beyond the caller's own: 150 paths get two at
    // most, 64 or fewer get none.
    for (unsigned i = 1; i < threads && paths.size() > kChunk * i; ++i) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    return out;
}

ReadForAdding readForAdding(const std::vector<std::string>& paths, bool metadata) {
    ReadForAdding out;
    {
        // Joined however the metadata read ends.
        std::jthread hashing([&] { out.fingerprints = takeFingerprints(paths, {}); });
        // Touches a different member than the hashing thread does, so the two need no lock. The
        // end of this block joins that thread, and `fingerprints` must not be read before then.
        if (metadata) out.infos = readInfos(paths);
    }
    for (std::size_t i = 0; i < out.infos.size() && i < out.fingerprints.size(); ++i) {
        // The hashing ran without dates, since they were still being read; they are put in here.
        // Without metadata `infos` is empty and the loop does nothing.
        if (out.fingerprints[i].first == FingerprintResult::Ok)
            out.fingerprints[i].second.taken = packTaken(exifTaken(out.infos[i]));
    }
    return out;
}

FingerprintCounts countFingerprints(OpenedAlbum& opened) {
    FingerprintCounts counts;
    TFingerprintBook* book = opened.album().fingerprints();
    counts.damaged = book == nullptr || book->state() == TFingerprintBook::State::Damaged;
    std::vector<TFingerprintBook::Key> keys;
    eachPicture(opened, [&](TTab*, TItem* item) {
        ++counts.pictures;
        keys.push_back(keyOf(item));
    });
    if (book == nullptr) {
        counts.without = counts.pictures;
        return counts;
    }
    // One look-up per picture, in key order: the book is sorted too. The
    // keys come nearly sorted, most often wholly.
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    const std::vector<TFingerprintBook::Entry>& entries = book->entries();
    std::size_t e = 0;
    // `e` never moves back, as both lists ascend. Keys 3, 3, 5, 9 against entries 3, 9: both 3s
    // match, 5 stops at entry 9 and counts as without, 9 matches. Repeated keys are kept, so the
    // count is of pictures, not paths.
    for (TFingerprintBook::Key key : keys) {
        while (e < entries.size() && entries[e].key < key) ++e;
        counts.without += e == entries.size() || entries[e].key != key;
    }
    return counts;
}

FilledFingerprints fillFingerprints(OpenedAlbum& opened, const std::function<void()>& begins,
                                    const std::function<void()>& ends) {
    opened.requireWritable();
    TAlbum& album = opened.album();
    FilledFingerprints out;
    std::vector<std::string> paths;
    std::vector<const TItem*> items;
    std::unordered_set<TFingerprintBook::Key> wanted;
    eachPicture(opened, [&](TTab*, TItem* item) {
        if (fingerprintOf(album, item) != nullptr) {
            ++out.already;
            return;
        }
        // A path still lacking a fingerprint is read once, however many categories hold it.
        // `paths` and `items` grow together, so one index serves both.
        if (!wanted.insert(keyOf(item)).second) return;
        paths.push_back(pathOf(item));
        items.push_back(item);
    });
    // Leaves before the bracket and the meter, so the host hears nothing when there is no work.
    if (paths.empty()) return out;

    const Bracket bracket(begins, ends);
    const std::string title =
        "Taking the fingerprints of " +
        counted(static_cast<long long>(paths.size()), "picture file", "picture files");
    TMetrDlg meter(nullptr, 0, nullptr, title.c_str(), 0);
    // The range is an int, so the count is capped before the cast.
    meter.setRange(static_cast<int>(std::min<std::size_t>(paths.size(), 1 << 30)));
    meter.show();
    constexpr std::size_t kBatch = 512;
    std::vector<std::pair<const TItem*, TFingerprint>> taken;
    // Ctrl-C is looked at after each batch. 1200 files make batches of 512, 512 and 176.
    for (std::size_t at = 0; at < paths.size(); at += kBatch) {
        const std::size_t end = std::min(paths.size(), at + kBatch);
        const std::vector<std::string> batch(paths.begin() + std::ptrdiff_t(at),
                                             paths.begin() + std::ptrdiff_t(end));
        std::vector<std::string> dates;
        // The dates are matched to the batch by position.
        for (const TPictureInfo& info : readInfos(batch)) dates.push_back(exifTaken(info));
        const auto results = takeFingerprints(batch, dates);
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].first == FingerprintResult::Ok)
                taken.emplace_back(items[at + i], results[i].second);
            else
                out.skipped.emplace_back(batch[i], fingerprintFailure(results[i].first));
        }
        meter.step(static_cast<int>(end - at));
        if (meter.isCancelled() != 0) {
            meter.close();
            // Nothing has gone into the book yet, which is what makes "was not changed" true.
            refuse(Kind::Failed,
                   "taking fingerprints stopped at Ctrl-C; " + opened.file() + " was not changed");
        }
    }
    meter.complete();
    meter.close();
    for (const auto& [item, fingerprint] : taken) setFingerprint(album, item, fingerprint);
    // A fingerprint taken once serves every picture of its path: each counts.
    std::unordered_set<TFingerprintBook::Key> given;
    for (const auto& [item, fingerprint] : taken) given.insert(keyOf(item));
    eachPicture(opened, [&](TTab*, TItem* item) { out.taken += given.count(keyOf(item)); });
    // When every file was skipped the album stays unmodified.
    if (!taken.empty()) album.modified(1);
    return out;
}

std::vector<DuplicateGroup> findDuplicates(OpenedAlbum& opened) {
    std::vector<DuplicateGroup> groups;
    TFingerprintBook* book = opened.album().fingerprints();
    if (book == nullptr) return groups;
    const std::vector<TFingerprintBook::Entry>& entries = book->entries();
    // The entries by content, sorted as small records rather than through
    // the entries; runs of equal content are the groups.
    struct ByContent {
        std::uint64_t size, head;  // the hash's first eight bytes, big-endian
        std::uint32_t entry;
    };
    std::vector<ByContent> sorted(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint64_t head = 0;
        // First byte highest, so comparing two heads as numbers orders them as comparing the bytes
        // would; the full hash is needed only when size and head tie.
        for (int b = 0; b < 8; ++b) head = head << 8 | entries[i].fingerprint.hash[std::size_t(b)];
        sorted[i] = {entries[i].fingerprint.size, head, static_cast<std::uint32_t>(i)};
    }
    std::sort(sorted.begin(), sorted.end(), [&](const ByContent& a, const ByContent& b) {
        if (a.size != b.size) return a.size > b.size;
        if (a.head != b.head) return a.head < b.head;
        return entries[a.entry].fingerprint.hash < entries[b.entry].fingerprint.hash;
    });
    std::vector<std::uint32_t> order(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) order[i] = sorted[i].entry;
    sorted = {};
    std::unordered_map<TFingerprintBook::Key, std::size_t> groupOf;
    // Equal contents now lie side by side. For contents A A B C C the runs are 0-2, 2-3 and 3-5: A
    // becomes group 0, B is passed over as single, C becomes group 1.
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() &&
               sameHash(entries[order[i]].fingerprint, entries[order[j]].fingerprint))
            ++j;
        if (j - i > 1) {
            // groups.size() is the index the group gets from the push_back below, so this must
            // come first.
            for (std::size_t k = i; k < j; ++k) groupOf[entries[order[k]].key] = groups.size();
            groups.push_back({entries[order[i]].fingerprint, {}});
        }
        i = j;
    }
    if (groups.empty()) return groups;
    // The paths and categories of the pictures in a group.
    std::unordered_map<TFingerprintBook::Key, std::size_t> copyOf;
    eachPicture(opened, [&](TTab* tab, TItem* item) {
        const TFingerprintBook::Key key = keyOf(item);
        auto g = groupOf.find(key);
        if (g == groupOf.end()) return;
        DuplicateGroup& group = groups[g->second];
        // The size before the push is the place a new copy will take; for a known key the stored
        // place is kept.
        auto [c, fresh] = copyOf.try_emplace(key, group.copies.size());
        if (fresh) group.copies.push_back({pathOf(item), {}});
        std::vector<std::string>& categories = group.copies[c->second].categories;
        const std::string name = nameOf(tab);
        if (std::find(categories.begin(), categories.end(), name) == categories.end())
            categories.push_back(name);
    });
    std::vector<DuplicateGroup> kept;
    for (DuplicateGroup& g : groups) {
        // An entry whose path no picture in the album uses added no copy above, so a group can end
        // up with fewer than two.
        if (g.copies.size() < 2) continue;
        std::sort(g.copies.begin(), g.copies.end(),
                  [](const DuplicateCopy& a, const DuplicateCopy& b) { return a.path < b.path; });
        kept.push_back(std::move(g));
    }
    return kept;
}

ContentIndex::ContentIndex(TAlbum& album) {
    TFingerprintBook* book = album.fingerprints();
    // Without entries the index starts empty, and `others` finds nothing until `add` is called.
    if (book == nullptr || book->entries().empty()) return;
    CAN* tabs = album.getCurrentTabCan();
    const int tabCount = tabs != nullptr ? tabs->count() : 0;
    for (int t = 0; t < tabCount; ++t) {
        auto* tab = static_cast<TTab*>(tabs->at(t));
        CAN* can = tab->getCan();
        const int n = can != nullptr ? can->count() : 0;
        for (int i = 0; i < n; ++i) {
            auto* item = dynamic_cast<TItem*>(can->at(i));
            if (item == nullptr) continue;
            if (const TFingerprint* f = book->find(keyOf(item))) add(*f, tab, pathOf(item));
        }
    }
}

std::uint64_t ContentIndex::contentKey(const TFingerprint& f) {
    std::uint64_t word = 0;
    std::memcpy(&word, f.hash.data(), sizeof word);
    // Different contents may share a key: word 0x10 with size 3 and word 0x11 with size 2 both
    // give 0x13. The key narrows the search; `others` must still compare the contents.
    return word ^ f.size;
}

void ContentIndex::add(const TFingerprint& fingerprint, const TTab* tab, const std::string& path) {
    // Takes the place before push_back fills it; the other order would point one too far. A path
    // in two categories is held twice, so `others` can return it once for each.
    bySize_.emplace(contentKey(fingerprint), held_.size());
    held_.push_back({fingerprint, tab, path});
}

std::vector<ContentIndex::Holder> ContentIndex::others(const TFingerprint& fingerprint,
                                                       const std::string& path) const {
    std::vector<Holder> out;
    auto [first, last] = bySize_.equal_range(contentKey(fingerprint));
    for (auto it = first; it != last; ++it) {
        const Held& h = held_[it->second];
        if (h.path != path && h.fingerprint.sameContent(fingerprint))
            out.push_back({h.tab, h.path});
    }
    return out;
}

}  // namespace ops
