// The page's list of pictures that hold the same content under different
// paths: what album duplicates lists.
#include "cli/serve/served_album.h"
#include "ops/fingerprints.h"
#include "ops/opened_album.h"

using nlohmann::json;

namespace serve {

json ServedAlbum::duplicates() {
    std::lock_guard<std::mutex> lock(mutex_);
    json groups = json::array();
    for (const ops::DuplicateGroup& g : ops::findDuplicates(*opened_)) {
        json copies = json::array();
        for (const ops::DuplicateCopy& c : g.copies)
            copies.push_back({{"path", c.path}, {"categories", c.categories}});
        groups.push_back(
            {{"size", g.fingerprint.size}, {"hash", hashText(g.fingerprint)}, {"copies", copies}});
    }
    const ops::FingerprintCounts counts = ops::countFingerprints(*opened_);
    return {{"groups", groups},
            {"pictures", counts.pictures},
            {"withoutFingerprint", counts.without},
            {"fingerprintsDamaged", counts.damaged}};
}

}  // namespace serve
