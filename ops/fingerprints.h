// What the album knows of its pictures' content: each picture's
// fingerprint, taken when it is added or later for older albums, and the
// pictures that hold the same content under other paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/metadata/fingerprint.h"
#include "platform/metadata/picture_info.h"

class TAlbum;
class TItem;
class TTab;

namespace ops {

class OpenedAlbum;

// The picture's fingerprint, or null.
const TFingerprint* fingerprintOf(TAlbum& album, const TItem* item);
// Gives the picture (every picture of its path) this fingerprint.
void setFingerprint(TAlbum& album, const TItem* item, const TFingerprint& fingerprint);

// The date a fingerprint takes from what a file says: its EXIF date only.
std::string exifTaken(const TPictureInfo& info);

// The fingerprints of many files, taken a few at a time side by side;
// `taken[i]` is the date of `paths[i]` (may be empty).
std::vector<std::pair<FingerprintResult, TFingerprint>> takeFingerprints(
    const std::vector<std::string>& paths, const std::vector<std::string>& taken);

// What adding reads of its files: what each says of itself (when
// `metadata`) and its fingerprint with its EXIF date, the two read side by
// side, so that the fingerprints cost little beyond the metadata read.
struct ReadForAdding {
    std::vector<TPictureInfo> infos;  // empty without metadata
    std::vector<std::pair<FingerprintResult, TFingerprint>> fingerprints;
};
ReadForAdding readForAdding(const std::vector<std::string>& paths, bool metadata);

struct FingerprintCounts {
    long long pictures = 0;  // in every category
    long long without = 0;   // of them, without a fingerprint
    bool damaged = false;    // the album's fingerprints could not be read
};
FingerprintCounts countFingerprints(OpenedAlbum& album);

struct FilledFingerprints {
    long long taken = 0;    // pictures given a fingerprint now
    long long already = 0;  // pictures that had one
    // Files that could not be read, and why (a file in many categories once).
    std::vector<std::pair<std::string, std::string>> skipped;
};
// Takes the fingerprint of every picture that has none, with the meter
// shown through the host's display; `begins`/`ends` as for the search.
// Refuses when stopped (nothing is changed then).
FilledFingerprints fillFingerprints(OpenedAlbum& album, const std::function<void()>& begins = {},
                                    const std::function<void()>& ends = {});

struct DuplicateCopy {
    std::string path;
    std::vector<std::string> categories;  // in album order, each once
};
struct DuplicateGroup {
    TFingerprint fingerprint;
    std::vector<DuplicateCopy> copies;  // two at least, sorted by path
};
// Groups of pictures with the same content under different paths, across
// the album, largest files first.
std::vector<DuplicateGroup> findDuplicates(OpenedAlbum& album);

// The pictures of the album by content, for telling new files apart from
// those the album holds already.
class ContentIndex {
public:
    explicit ContentIndex(TAlbum& album);
    struct Holder {
        const TTab* tab;
        std::string path;
    };
    // Pictures with the same content as `fingerprint` under another path
    // than `path`.
    std::vector<Holder> others(const TFingerprint& fingerprint, const std::string& path) const;
    void add(const TFingerprint& fingerprint, const TTab* tab, const std::string& path);

private:
    struct Held {
        TFingerprint fingerprint;
        const TTab* tab;
        std::string path;
    };
    std::vector<Held> held_;
    // size and the hash's first word -> places in held_
    std::unordered_multimap<std::uint64_t, std::size_t> bySize_;
    static std::uint64_t contentKey(const TFingerprint& f);
};

}  // namespace ops
