// The album's fingerprints: read with the album, checked against its
// pictures when first needed, written after the dictionary.
#include <algorithm>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/groupbase.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"

// Gathers the keys of the album's pictures and holds the fingerprint book against them. The book
// is loaded on first request, and a single parallel walk then finds entries without a picture.
// Depending on whether the album has changed, these mark the book damaged or are erased. Writing
// goes through the same request, so a book not yet loaded is loaded and checked first.
std::vector<std::uint64_t> TAlbum::pictureKeys() const {
    std::vector<std::uint64_t> keys;
    CAN* tabs = pGroup != nullptr ? pGroup->getCan() : nullptr;
    if (pGroup != nullptr) keys.reserve(static_cast<std::size_t>(pGroup->getNumberItems(nullptr)));
    const int tabCount = tabs != nullptr ? tabs->count() : 0;
    for (int t = 0; t < tabCount; ++t) {
        auto* tab = static_cast<TTab*>(tabs->at(t));
        CAN* pictures = tab != nullptr ? tab->getCan() : nullptr;
        const int n = pictures != nullptr ? pictures->count() : 0;
        for (int i = 0; i < n; ++i) {
            WNDTHING* thing = pictures->at(i);
            if (thing != nullptr && thing->getKind() == kKindPicture)
                keys.push_back(
                    TFingerprintBook::keyOfPathId(static_cast<TItem*>(thing)->getPathId()));
        }
    }
    // unique drops only neighbouring equals, so order comes first: 5, 3, 5 becomes 3, 5, 5 and
    // then 3, 5. A picture on two tabs thus counts once.
    if (!std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

TFingerprintBook* TAlbum::fingerprints() {
    if (pFingerprints == nullptr) return nullptr;
    if (pFingerprints->loaded()) return pFingerprints;
    if (pBagMngr == nullptr || pStrDict == nullptr) {
        pFingerprints->markDamaged();
        return pFingerprints;
    }
    if (!pFingerprints->load(*pBagMngr, pStrDict->count())) return pFingerprints;
    // Each fingerprint must be a picture's. Once the album has changed, one
    // without a picture is of a picture removed since, and goes.
    const std::vector<std::uint64_t> keys = pictureKeys();
    // Both sorted: one walk of each.
    std::vector<std::uint64_t> orphans;
    auto key = keys.begin();
    for (const TFingerprintBook::Entry& e : pFingerprints->entries()) {
        while (key != keys.end() && *key < e.key) ++key;
        if (key == keys.end() || *key != e.key) orphans.push_back(e.key);
    }
    if (orphans.empty()) return pFingerprints;
    if (modifiedFlag == 0) {
        pFingerprints->markDamaged();
    } else {
        // Erased only after the walk, which must not change the entries it runs over.
        for (std::uint64_t key : orphans) pFingerprints->erase(key);
    }
    return pFingerprints;
}

int TAlbum::writeFingerprints(IStream& stream) {
    TFingerprintBook* book = fingerprints();
    // Nothing to write counts as success.
    if (book == nullptr || book->entries().empty()) return 1;
    return book->write(stream, pictureKeys()) ? 1 : 0;
}
