// The album's fingerprints (platform/metadata/fingerprint.h): one for each
// picture path that has one, stored in the section after the dictionary.
// Opening reads only the section's head; the records are read and checked
// the first time they are needed. A damaged section costs the
// fingerprints, never the album.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/metadata/fingerprint.h"

class IStream;
class TBagMngr;

class TFingerprintBook {
public:
    // fileName id << 32 | canonical folder id: pictures are mostly added
    // with new file names in order, so the keys of an album walked in its
    // order come nearly sorted.
    using Key = std::uint64_t;
    // The key of a picture from TItem::getPathId.
    static Key keyOfPathId(std::uint64_t pathId) { return pathId << 32 | pathId >> 32; }

    static constexpr std::uint32_t kTag = 0x54525046;  // "FPRT"
    static constexpr std::uint32_t kRecordSize = 40;
    static constexpr std::uint64_t kHeadBytes = 12;
    static constexpr std::uint64_t kChecksumBytes = 4;

    struct Entry {
        Key key = 0;
        TFingerprint fingerprint;
    };

    enum class State { Absent, Present, Damaged };

    // The section of an opened file starts at `position` (where the
    // dictionary ends); nothing there: no fingerprints. Checks the head
    // only; the stream must stay open until load, or the book is loaded
    // before the stream goes.
    void openSection(const IStream& stream, std::uint64_t position);
    // Reads and checks the records (ids within `bags` and `texts`, keys in
    // order, dates and checksum). False, with the book empty and Damaged,
    // when anything is wrong.
    bool load(const TBagMngr& bags, std::uint32_t texts);
    bool loaded() const { return stream_ == nullptr; }
    // Empties the book and remembers that the file's section was damaged.
    void markDamaged();
    // Absent when the file had no section (and nothing was added since),
    // Damaged when its section could not be used.
    State state() const;

    const TFingerprint* find(Key key);
    void set(Key key, const TFingerprint& fingerprint);
    void erase(Key key);
    // Every entry, sorted by key.
    const std::vector<Entry>& entries();
    std::size_t size() { return entries().size(); }

    // Writes the section for the pictures of `keys` (sorted, each once)
    // that have a fingerprint; writes nothing when none has, so an album
    // without fingerprints keeps the four sections alone. True unless the
    // stream failed.
    bool write(IStream& stream, const std::vector<Key>& keys);

    // The checksum of records: their CRC-32 (zlib's, as in gzip and PNG).
    static std::uint32_t checksum(const unsigned char* records, std::size_t bytes);
    static void encode(const Entry& entry, std::uint32_t folder, unsigned char* out);

private:
    void settle();

    const IStream* stream_ = nullptr;  // set until the records are read
    std::uint64_t recordsAt_ = 0;
    std::uint32_t count_ = 0;
    bool damaged_ = false;
    bool sectionFound_ = false;
    std::vector<Entry> entries_;  // sorted by key once settled
    std::vector<Entry> added_;    // not yet merged; a later one wins
};
