/*
 * Keeps a sorted table of picture fingerprints and moves it between memory and the tail section of
 * an album file. Opening checks the section's head and remembers where its records lie; loading
 * later reads them in runs, and one bad record or a wrong checksum discards the whole table. In
 * memory, new entries gather in a side list that is merged into the sorted one before a lookup, an
 * erase or a write. Writing keeps just the entries whose keys the caller passes. Loading starts by
 * clearing both lists, so it has to come before entries are set.
 */
#include "platform/objects/fingerprints.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/objects/bagmngr.h"
#include "platform/system/istream.h"

namespace {

// Puts the lowest byte first whatever the machine's own byte order or alignment: bytes 01 02 00 00
// give 1 + 2 * 256 = 513.
std::uint32_t getU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t getU64(const unsigned char* p) {
    return std::uint64_t(getU32(p)) | std::uint64_t(getU32(p + 4)) << 32;
}

void putU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void putU64(unsigned char* p, std::uint64_t v) {
    putU32(p, static_cast<std::uint32_t>(v));
    putU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The CRC-32 of zlib, continued over `bytes`.
std::uint32_t crcOver(std::uint32_t crc, const unsigned char* bytes, std::size_t length) {
    return static_cast<std::uint32_t>(::crc32_z(crc, bytes, length));
}

// Records are read and written this many at a time.
constexpr std::size_t kRun = 4096;

}  // namespace

void TFingerprintBook::openSection(const IStream& stream, std::uint64_t position) {
    *this = TFingerprintBook{};
    const std::uint64_t size = stream.size();
    if (position >= size) return;  // a file of the four sections alone
    sectionFound_ = true;
    unsigned char head[kHeadBytes];
    // The subtraction cannot wrap, since position is below size here. A section too short for head
    // and checksum is refused before the lengths below are worked out.
    if (size - position < kHeadBytes + kChecksumBytes ||
        !stream.readAt(position, head, sizeof head)) {
        markDamaged();
        return;
    }
    const std::uint32_t tag = getU32(head), count = getU32(head + 4), recordSize = getU32(head + 8);
    // With 136 bytes from position to the end, 136 - 12 - 4 = 120 bytes are left, which is right
    // for a count of 3 records of 40 bytes and no other.
    const std::uint64_t left = size - position - kHeadBytes - kChecksumBytes;
    // The section ends the file: its records fill exactly what is left.
    if (tag != kTag || recordSize != kRecordSize || left % kRecordSize != 0 ||
        left / kRecordSize != count) {
        markDamaged();
        return;
    }
    // Only the pointer is kept, and a set pointer is what marks the records as still unread.
    stream_ = &stream;
    recordsAt_ = position + kHeadBytes;
    count_ = count;
}

bool TFingerprintBook::load(const TBagMngr& bags, std::uint32_t texts) {
    if (stream_ == nullptr) return !damaged_;
    const IStream& stream = *stream_;
    // Cleared before reading, so a second call returns the remembered outcome instead of reading
    // again.
    stream_ = nullptr;
    entries_.clear();
    added_.clear();
    auto damaged = [&] {
        markDamaged();
        return false;
    };
    try {
        entries_.reserve(count_);
        std::vector<unsigned char> run(kRun * kRecordSize);
        std::uint32_t crc = 0;
        Key previous = 0;
        for (std::uint32_t done = 0; done < count_;) {
            const std::uint32_t take = std::min<std::uint32_t>(count_ - done, kRun);
            const std::size_t bytes = std::size_t(take) * kRecordSize;
            if (!stream.readAt(recordsAt_ + std::uint64_t(done) * kRecordSize, run.data(), bytes))
                return damaged();
            crc = crcOver(crc, run.data(), bytes);
            for (std::uint32_t i = 0; i < take; ++i) {
                const unsigned char* r = run.data() + std::size_t(i) * kRecordSize;
                const std::uint32_t folder = getU32(r), name = getU32(r + 4);
                // The folder is checked before it is passed to canonicalFolder. Name ids run from
                // 1 to texts, so 0 is refused too.
                if (folder >= bags.folderCount() || name == 0 || name > texts) return damaged();
                Entry e;
                // Written under its canonical folder: any other is damage.
                if (bags.canonicalFolder(folder) != folder) return damaged();
                // The name goes in the high half, so keys sort by name first: folder 5 with name 2
                // gives 2 << 32 | 5.
                e.key = std::uint64_t(name) << 32 | folder;
                // Keys must strictly rise, which rules out duplicates and leaves entries_ ready
                // for binary search. The first record has no predecessor and is exempt.
                if ((done + i > 0 && e.key <= previous)) return damaged();
                previous = e.key;
                e.fingerprint.size = getU64(r + 8);
                std::memcpy(e.fingerprint.hash.data(), r + 16, e.fingerprint.hash.size());
                e.fingerprint.taken = getU64(r + 32);
                if (!validTaken(e.fingerprint.taken)) return damaged();
                entries_.push_back(e);
            }
            done += take;
        }
        unsigned char stored[kChecksumBytes];
        if (!stream.readAt(recordsAt_ + std::uint64_t(count_) * kRecordSize, stored, sizeof stored))
            return damaged();
        // The sum is known only after the last record, so the entries stored so far are
        // provisional until it matches.
        if (crc != getU32(stored)) return damaged();
    } catch (const std::bad_alloc&) {
        // Running out of memory ends like a damaged section: the book is emptied, and no exception
        // leaves here.
        return damaged();
    }
    return true;
}

void TFingerprintBook::markDamaged() {
    stream_ = nullptr;
    entries_.clear();
    entries_.shrink_to_fit();
    added_.clear();
    damaged_ = true;
}

TFingerprintBook::State TFingerprintBook::state() const {
    if (damaged_) return State::Damaged;
    // A section with no records still counts as Present.
    return sectionFound_ || !entries_.empty() || !added_.empty() ? State::Present : State::Absent;
}

void TFingerprintBook::settle() {
    if (added_.empty()) return;
    // The last word on a key is the one kept.
    std::stable_sort(added_.begin(), added_.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<Entry> merged;
    merged.reserve(entries_.size() + added_.size());
    std::size_t i = 0, j = 0;
    while (i < entries_.size() || j < added_.size()) {
        // On equal keys the added entry goes first, so it can replace the old one. Entries 2, 5
        // merged with added 5a, 5b, 7 give 2, 5b, 7: the stable sort kept 5b after 5a, and the old
        // 5 is stepped over.
        if (j < added_.size() && (i == entries_.size() || added_[j].key <= entries_[i].key)) {
            const Key key = added_[j].key;
            while (j + 1 < added_.size() && added_[j + 1].key == key) ++j;
            if (i < entries_.size() && entries_[i].key == key) ++i;
            merged.push_back(added_[j++]);
        } else {
            merged.push_back(entries_[i++]);
        }
    }
    entries_ = std::move(merged);
    added_.clear();
}

const TFingerprint* TFingerprintBook::find(Key key) {
    settle();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, Key k) { return e.key < k; });
    // The pointer leads into entries_, so use it before the next call that changes the book.
    return it != entries_.end() && it->key == key ? &it->fingerprint : nullptr;
}

void TFingerprintBook::set(Key key, const TFingerprint& fingerprint) {
    // A key above all others is appended directly, but only while added_ is empty. Otherwise a
    // newer value could land in entries_ and lose the merge to an older one waiting in added_.
    if (added_.empty() && (entries_.empty() || entries_.back().key < key))
        entries_.push_back({key, fingerprint});
    else
        added_.push_back({key, fingerprint});
}

void TFingerprintBook::erase(Key key) {
    // Merging first keeps a waiting entry with this key from coming back after the erase.
    settle();
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, Key k) { return e.key < k; });
    if (it != entries_.end() && it->key == key) entries_.erase(it);
}

const std::vector<TFingerprintBook::Entry>& TFingerprintBook::entries() {
    settle();
    return entries_;
}

std::uint32_t TFingerprintBook::checksum(const unsigned char* records, std::size_t bytes) {
    return crcOver(0, records, bytes);
}

// The folder id is taken from the argument, not from the key. The field offsets must match those
// load reads.
void TFingerprintBook::encode(const Entry& entry, std::uint32_t folder, unsigned char* out) {
    putU32(out, folder);
    putU32(out + 4, static_cast<std::uint32_t>(entry.key >> 32));
    putU64(out + 8, entry.fingerprint.size);
    std::memcpy(out + 16, entry.fingerprint.hash.data(), entry.fingerprint.hash.size());
    putU64(out + 32, entry.fingerprint.taken);
}

bool TFingerprintBook::write(IStream& stream, const std::vector<Key>& keys) {
    settle();
    // The entries of pictures still in the album, in key order.
    std::vector<const Entry*> kept;
    // Keys and entries are both sorted, so one pass pairs them, and i never moves back.
    std::size_t i = 0;
    for (Key key : keys) {
        while (i < entries_.size() && entries_[i].key < key) ++i;
        if (i == entries_.size()) break;
        if (entries_[i].key == key) kept.push_back(&entries_[i]);
    }
    // With nothing to keep, the result only tells whether the stream had already failed.
    if (kept.empty()) return stream.bad() == 0;
    const auto count = static_cast<std::uint32_t>(kept.size());
    stream.writeU32(kTag).writeU32(count).writeU32(kRecordSize);
    // Encoded a run at a time, the checksum taken over each run.
    std::vector<unsigned char> run(std::min<std::size_t>(kept.size(), kRun) * kRecordSize);
    std::uint32_t crc = 0;
    for (std::size_t at = 0; at < kept.size() && stream.bad() == 0;) {
        const std::size_t take = std::min(kept.size() - at, kRun);
        for (std::size_t i = 0; i < take; ++i) {
            const Entry& e = *kept[at + i];
            // The cast keeps the key's low 32 bits, the canonical folder id that load insists on.
            encode(e, static_cast<std::uint32_t>(e.key), run.data() + i * kRecordSize);
        }
        crc = crcOver(crc, run.data(), take * kRecordSize);
        stream.write(run.data(), take * kRecordSize);
        at += take;
    }
    stream.writeU32(crc);
    return stream.bad() == 0;
}
