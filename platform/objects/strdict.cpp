// The album's string store. Its section holds every text once; pictures
// refer to texts by id. Opening reads only the index; the texts come in
// with one read the first time one is asked for.
#include "platform/objects/strdict.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/objects/casefold.h"
#include "platform/objects/text_offsets.h"
#include "platform/system/istream.h"
#include "platform/system/largebuffer.h"
#include "platform/system/workers.h"

namespace {

// The texts, their offsets and the remembered answers run to megabytes
// each in a large album and are made anew when it is opened or searched.
using TextBytes = std::vector<char, largebuffer::Allocator<char>>;
using Offsets = std::vector<std::uint32_t, largebuffer::Allocator<std::uint32_t>>;
using Answers = std::vector<std::uint8_t, largebuffer::Allocator<std::uint8_t>>;
using WordAnswers = std::vector<std::uint64_t, largebuffer::Allocator<std::uint64_t>>;

constexpr std::uint32_t kMagic = 0x43494453;  // "SDIC"
constexpr std::uint64_t kHeaderBytes = 12;    // magic, count, text bytes
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
// From this many texts on, the first kScannedAdds texts added are looked
// for without building the table of texts.
constexpr std::uint32_t kScanBelowTable = 1u << 16;
constexpr std::uint32_t kScannedAdds = 8;
// From this many bytes of texts on they are read in parts on the workers.
constexpr std::uint64_t kTextsInParts = std::uint64_t(8) << 20;

// A quick hash, eight bytes at a time.
std::uint64_t hashText(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = text.size() * kMul;
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        h = (h ^ v) * kMul;
        h ^= h >> 32;
        p += 8;
        n -= 8;
    }
    std::uint64_t v = 0;
    if (n != 0) std::memcpy(&v, p, n);
    h = (h ^ v) * kMul;
    return h ^ (h >> 29);
}

void putU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

// Everything the dictionary holds. It can outlive the dictionary (setStore(0),
// then releaseStore), so it refers to nothing outside itself but its holder.
struct TStrStore {
    // Ids 1..fileCount: the texts of the attached section, at fileText
    // while fileLoaded: in place in the file (fileMap), or copied into
    // fileBlob.
    std::uint32_t fileCount = 0;
    Offsets fileOff{0};  // fileCount + 1 offsets
    TextBytes fileBlob;
    std::shared_ptr<const char> fileMap;
    const char* fileText = nullptr;
    bool fileLoaded = true;
    // Ids after fileCount: texts added since.
    std::vector<char> addedBlob;
    std::vector<std::uint32_t> addedOff{0};
    // Texts by content, for add(); built on demand (open addressing, id 0
    // empty). The hash's top half spares most text comparisons.
    struct Slot {
        std::uint32_t id;
        std::uint32_t check;
    };
    std::vector<Slot> slots;
    std::size_t hashed = 0;  // ids entered into slots
    // Set by write until the next attach: nothing may be dropped, the old
    // file may be gone by then.
    bool pinned = false;
    // Texts added to a large dictionary before its table was built, each
    // looked for by a walk of the lengths instead (see add()).
    std::uint32_t addedUnhashed = 0;
    // Changes whenever the ids stop meaning the texts they meant (clear),
    // so that another dictionary's remembered translations can tell.
    std::uint64_t serial = 0;
    // addFrom(): this store's ids of the ids of the store of serial
    // fromSerial (0: not known yet).
    std::vector<std::uint32_t> fromIds;
    std::uint64_t fromSerial = 0;
    // contains() answers for the needle of serial memoSerial, by id:
    // 0 not asked yet, 1 no, 2 yes.
    Answers memo;
    std::uint64_t memoSerial = 0;
    // wordsIn() answers for the words of serial wordSerial, by id: the
    // mask with kKnown set, 0 when not asked yet.
    static constexpr std::uint64_t kKnown = 1ull << 63;
    WordAnswers wordMemo;
    std::uint64_t wordSerial = 0;

    TStrDict::Impl* holder = nullptr;
    bool released = false;

    std::uint32_t total() const {
        return fileCount + static_cast<std::uint32_t>(addedOff.size() - 1);
    }
    std::uint64_t fileBytes() const { return fileOff.back(); }
    std::uint64_t addedBytes() const { return addedOff.back(); }
    // Only for ids whose text is in memory.
    std::string_view text(std::uint32_t id) const {
        if (id <= fileCount) {
            return {fileText + fileOff[id - 1], fileOff[id] - fileOff[id - 1]};
        }
        std::uint32_t k = id - fileCount;
        return {addedBlob.data() + addedOff[k - 1], addedOff[k] - addedOff[k - 1]};
    }
    void dropHash() {
        std::vector<Slot>().swap(slots);
        hashed = 0;
    }
    void dropFileTexts() {
        TextBytes().swap(fileBlob);
        fileMap.reset();
        fileText = nullptr;
    }
    // The texts taken out of the file into memory of their own, for a
    // dictionary that lets go of the file.
    void copyMappedTexts() {
        if (!fileMap) return;
        TextBytes copy(fileText, fileText + fileBytes());
        fileBlob.swap(copy);
        fileMap.reset();
        fileText = fileBlob.data();
    }
    void clear() {
        fileCount = 0;
        fileOff.assign(1, 0);
        dropFileTexts();
        fileLoaded = true;
        std::vector<char>().swap(addedBlob);
        addedOff.assign(1, 0);
        dropHash();
        pinned = false;
        addedUnhashed = 0;
        Answers().swap(memo);
        memoSerial = 0;
        WordAnswers().swap(wordMemo);
        wordSerial = 0;
        std::vector<std::uint32_t>().swap(fromIds);
        fromSerial = 0;
        serial = nextSerial();
    }
    static std::uint64_t nextSerial() {
        static std::atomic<std::uint64_t> serials{0};
        return ++serials;
    }
};

namespace {

// Never destroyed: a dictionary in an object destroyed at exit (a host's
// static album) still finds its store here after static destructors ran.
std::mutex& registryLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::unordered_set<TStrStore*>& registry() {
    static auto* live = new std::unordered_set<TStrStore*>;
    return *live;
}

TStrStore* newStore() {
    auto* s = new TStrStore;
    s->serial = TStrStore::nextSerial();
    std::lock_guard<std::mutex> g(registryLock());
    registry().insert(s);
    return s;
}

}  // namespace

struct TStrDict::Impl {
    TStrStore* store = nullptr;
    IStream* stream = nullptr;
    std::uint64_t blobPos = 0;  // where the attached section's texts begin
    int mode = 0;
    bool failed = false;
    std::uint32_t maxExpected = 0;

    void fail() { failed = true; }

    bool ensureLoaded() {
        TStrStore* s = store;
        if (s == nullptr) return false;
        if (s->fileLoaded) return true;
        if (failed || stream == nullptr || !stream->isOpen() || stream->bad()) {
            fail();
            return false;
        }
        const std::uint64_t bytes = s->fileBytes();
        if (blobPos + bytes > stream->size()) {  // the file is not what we indexed
            fail();
            return false;
        }
        // In place from the file: no fresh memory to zero and fill, and a
        // command that asks for a few texts reads only their pages.
        bool readFailed = false;
        std::shared_ptr<const char> mapped = stream->mapAt(blobPos, bytes, readFailed);
        if (readFailed) {
            fail();
            return false;
        }
        if (mapped) {
            s->dropFileTexts();
            s->fileMap = std::move(mapped);
            s->fileText = s->fileMap.get();
            s->fileLoaded = true;
            return true;
        }
        TextBytes blob(bytes);
        bool ok = true;
        if (bytes >= kTextsInParts) {
            // Tens of megabytes: read in parts on the workers, straight
            // into place, each part's fresh pages faulted in by its reader.
            const std::size_t parts = workers::threads() + 1;
            const std::uint64_t part = (bytes / parts + largebuffer::kHugeBytes - 1) /
                                       largebuffer::kHugeBytes * largebuffer::kHugeBytes;
            std::atomic<bool> allRead{true};
            workers::runParts(parts, [&](std::size_t i) {
                const std::uint64_t from = std::min<std::uint64_t>(bytes, i * part);
                const std::uint64_t to = std::min<std::uint64_t>(bytes, from + part);
                if (to > from && !stream->readAt(blobPos + from, blob.data() + from, to - from))
                    allRead = false;
            });
            ok = allRead;
        } else {
            const std::uint64_t back = stream->tell();
            stream->seek(blobPos);
            stream->read(blob.data(), blob.size());
            ok = !stream->bad();
            stream->seek(back);
        }
        if (!ok) {
            fail();
            return false;
        }
        s->fileBlob.swap(blob);
        s->fileText = s->fileBlob.data();
        s->fileLoaded = true;
        return true;
    }

    void insertSlot(std::uint32_t id, std::uint64_t h) {
        TStrStore* s = store;
        const std::size_t mask = s->slots.size() - 1;
        const auto check = static_cast<std::uint32_t>(h >> 32);
        std::size_t i = h & mask;
        while (std::uint32_t other = s->slots[i].id) {
            // A repeated text (only a damaged file has one) keeps its
            // first id for add().
            if (s->slots[i].check == check && s->text(other) == s->text(id)) return;
            i = (i + 1) & mask;
        }
        s->slots[i] = {id, check};
    }
    void insertSlot(std::uint32_t id) { insertSlot(id, hashText(store->text(id))); }

    void rehash(std::size_t want) {
        TStrStore* s = store;
        std::size_t size = 16;
        while (size < want * 2) size *= 2;
        s->slots.assign(size, TStrStore::Slot{0, 0});
        const std::uint32_t n = static_cast<std::uint32_t>(s->hashed);
        // The slots of a large table are far apart in memory: hash a batch
        // of texts first and fetch their slots ahead of the inserts.
        constexpr std::uint32_t kAhead = 32;
        std::uint64_t ring[kAhead];
        const std::size_t mask = size - 1;
        for (std::uint32_t id = 1; id <= n + kAhead; ++id) {
            if (id > kAhead) insertSlot(id - kAhead, ring[(id - kAhead) % kAhead]);
            if (id <= n) {
                const std::uint64_t h = hashText(s->text(id));
                ring[id % kAhead] = h;
                __builtin_prefetch(&s->slots[h & mask]);
            }
        }
    }

    // Brings the content table up to date with every id; false when the
    // texts cannot be had.
    // `room`: texts about to be added, for which the table is made big
    // enough now.
    bool ensureHashed(std::size_t room = 0) {
        TStrStore* s = store;
        if (s == nullptr || !ensureLoaded()) return false;
        const std::uint32_t total = s->total();
        if (s->slots.size() < (std::size_t(total) + 1 + room) * 2) {
            s->hashed = total;
            rehash(std::size_t(total) + 1 + room);
            return true;
        }
        while (s->hashed < total) insertSlot(static_cast<std::uint32_t>(++s->hashed));
        return true;
    }

    // The id of text `t`, or 0; then `*empty` is the slot it would take.
    std::uint32_t find(std::string_view t, std::size_t* empty = nullptr,
                       std::uint32_t* checkOut = nullptr) const {
        const TStrStore* s = store;
        const std::size_t mask = s->slots.size() - 1;
        const std::uint64_t h = hashText(t);
        const auto check = static_cast<std::uint32_t>(h >> 32);
        std::size_t i = h & mask;
        while (std::uint32_t id = s->slots[i].id) {
            if (s->slots[i].check == check && s->text(id) == t) return id;
            i = (i + 1) & mask;
        }
        if (empty != nullptr) *empty = i;
        if (checkOut != nullptr) *checkOut = check;
        return 0;
    }

    // Folds the added texts into the file part: they now lie in the section
    // at blobPos as well.
    void absorbAdded() {
        TStrStore* s = store;
        const std::uint32_t base = s->fileOff.back();
        for (std::size_t k = 1; k < s->addedOff.size(); ++k)
            s->fileOff.push_back(base + s->addedOff[k]);
        if (s->fileLoaded) {
            s->copyMappedTexts();
            s->fileBlob.insert(s->fileBlob.end(), s->addedBlob.begin(), s->addedBlob.end());
            s->fileText = s->fileBlob.data();
        }
        s->fileCount = static_cast<std::uint32_t>(s->fileOff.size() - 1);
        std::vector<char>().swap(s->addedBlob);
        s->addedOff.assign(1, 0);
    }
};

TStrDict::TStrDict(int* ok, int mode) : impl_(std::make_unique<Impl>()) {
    impl_->mode = mode;
    impl_->store = newStore();
    impl_->store->holder = impl_.get();
    if (ok != nullptr) *ok = 1;
}

TStrDict::~TStrDict() {
    if (impl_->store != nullptr) freeStore(impl_->store);
}

int TStrDict::mode() const {
    return impl_->mode;
}

int TStrDict::read(IStream& stream) {
    Impl& d = *impl_;
    auto damaged = [&] {
        stream.setFailed();
        d.fail();
        if (d.store != nullptr) d.store->clear();
        d.stream = nullptr;
        return 0;
    };
    if (d.store == nullptr || stream.bad()) return damaged();
    TStrStore& s = *d.store;
    s.clear();
    if (stream.remaining() < kHeaderBytes) return damaged();
    std::uint32_t magic = 0, n = 0, bytes = 0;
    stream.readU32(magic).readU32(n).readU32(bytes);
    if (stream.bad() || magic != kMagic) return damaged();
    // Every text costs at least its four-byte length.
    if (n > stream.remaining() / 4) return damaged();
    if (std::uint64_t(bytes) > stream.remaining() - std::uint64_t(n) * 4) return damaged();

    s.fileOff.resize(std::size_t(n) + 1);
    if (!readTextOffsets(stream, n, bytes, s.fileOff.data())) return damaged();
    d.blobPos = stream.tell();
    stream.seek(d.blobPos + bytes);
    if (stream.bad()) return damaged();
    if (d.maxExpected > n) return damaged();
    s.fileCount = n;
    s.fileLoaded = (n == 0);
    d.stream = &stream;
    return 1;
}

int TStrDict::write(IStream& stream, std::uint32_t& position) {
    Impl& d = *impl_;
    if (d.store == nullptr || d.failed || stream.bad()) return 0;
    if (!d.ensureLoaded()) return 0;
    TStrStore& s = *d.store;
    const std::uint64_t start = stream.tell();
    const std::uint64_t bytes = s.fileBytes() + s.addedBytes();
    if (start > kMaxBytes || bytes > kMaxBytes) return 0;
    const std::uint32_t n = s.total();
    stream.writeU32(kMagic).writeU32(n).writeU32(static_cast<std::uint32_t>(bytes));

    // Encoded in place in the stream's buffer, a few kilobytes at a time.
    constexpr std::size_t kRun = 1024;
    auto lengths = [&](const auto& off) {
        for (std::size_t k = 1; k < off.size() && !stream.bad();) {
            const std::size_t take = std::min(off.size() - k, kRun);
            unsigned char* out = stream.writeRoom(take * 4);
            if (out == nullptr) return;
            for (std::size_t j = 0; j < take; ++j, ++k) putU32(out + j * 4, off[k] - off[k - 1]);
            stream.commitWrite(take * 4);
        }
    };
    lengths(s.fileOff);
    lengths(s.addedOff);
    if (s.fileBytes() != 0) stream.write(s.fileText, s.fileBytes());
    if (!s.addedBlob.empty()) stream.write(s.addedBlob.data(), s.addedBlob.size());
    if (stream.bad()) return 0;
    position = static_cast<std::uint32_t>(start);
    s.pinned = true;
    return 1;
}

void TStrDict::attach(IStream* stream, std::uint32_t position) {
    Impl& d = *impl_;
    if (d.store == nullptr) return;
    TStrStore& s = *d.store;
    // A different stream object leaves the old one readable: take the texts
    // along before letting go of it.
    if (!s.fileLoaded && d.stream != nullptr && stream != d.stream) d.ensureLoaded();

    bool matches = false;
    if (stream != nullptr && stream->isOpen() && !stream->bad() &&
        std::uint64_t(position) + kHeaderBytes <= stream->size()) {
        const std::uint64_t back = stream->tell();
        std::uint32_t magic = 0, n = 0, bytes = 0;
        stream->seek(position);
        stream->readU32(magic).readU32(n).readU32(bytes);
        const bool ok = !stream->bad();
        stream->seek(back);
        const std::uint64_t need = s.fileBytes() + s.addedBytes();
        const std::uint64_t blobPos = std::uint64_t(position) + kHeaderBytes + std::uint64_t(n) * 4;
        matches = ok && magic == kMagic && n == s.total() && bytes == need &&
                  blobPos + bytes <= stream->size();
        if (matches) d.blobPos = blobPos;
    }
    if (matches) {
        // Texts in place in the old file are in place in the new one too.
        if (s.fileMap) {
            s.dropFileTexts();
            s.fileLoaded = false;
        }
        d.absorbAdded();
        d.stream = stream;
        s.pinned = false;
        if (d.mode == 1) freeResources();
        return;
    }
    // Not the section we wrote: keep the texts in memory for good.
    d.stream = nullptr;
    if (!s.fileLoaded) {
        d.fail();
        return;
    }
    d.absorbAdded();
    s.pinned = true;
}

void TStrDict::freeResources() {
    Impl& d = *impl_;
    TStrStore* s = d.store;
    if (s == nullptr) return;
    s->dropHash();
    std::vector<std::uint32_t>().swap(s->fromIds);
    s->fromSerial = 0;
    Answers().swap(s->memo);
    s->memoSerial = 0;
    WordAnswers().swap(s->wordMemo);
    s->wordSerial = 0;
    if (s->fileLoaded && s->fileCount > 0 && !s->pinned && d.stream != nullptr) {
        s->dropFileTexts();
        s->fileLoaded = false;
    }
}

void TStrDict::relaxResources() {
    Impl& d = *impl_;
    if (d.store == nullptr) return;
    if (d.mode == 1) {
        freeResources();
        return;
    }
    d.store->addedBlob.shrink_to_fit();
    d.store->addedOff.shrink_to_fit();
}

int TStrDict::hasFailed() const {
    return impl_->failed ? 1 : 0;
}

StoreHandle TStrDict::getStore() const {
    return impl_->store;
}

void TStrDict::setStore(StoreHandle store) {
    Impl& d = *impl_;
    if (store == d.store) return;
    std::lock_guard<std::mutex> g(registryLock());
    if (d.store != nullptr) {
        // The caller has the old store (getStore) and frees it.
        d.store->holder = nullptr;
        d.store = nullptr;
        d.stream = nullptr;
    }
    if (store != nullptr && registry().count(store) && store->holder == nullptr &&
        !store->released) {
        d.store = store;
        store->holder = &d;
    }
}

std::uint32_t TStrDict::add(std::string_view text) {
    Impl& d = *impl_;
    if (text.empty()) return 0;
    if (d.store == nullptr) {
        d.fail();
        return 0;
    }
    TStrStore& s = *d.store;
    // The text may lie in our own storage, which appending can move.
    std::string copy;
    auto inside = [&](const char* from, std::size_t size) {
        return size != 0 && text.data() >= from && text.data() < from + size;
    };
    if ((s.fileText != nullptr && inside(s.fileText, s.fileBytes())) ||
        inside(s.addedBlob.data(), s.addedBlob.size())) {
        copy.assign(text);
        text = copy;
    }
    // The first few texts added to a large dictionary are looked for by a
    // walk of its lengths, comparing only texts of the same length: a
    // caption's edit then costs a pass over the lengths, not a table of
    // every text. Many additions (a batch of edits) build the table.
    if (s.slots.empty() && s.total() >= kScanBelowTable && s.addedUnhashed < kScannedAdds &&
        d.ensureLoaded()) {
        ++s.addedUnhashed;
        const std::uint32_t total = s.total();
        for (std::uint32_t id = 1; id <= total; ++id) {
            const std::uint32_t length =
                id <= s.fileCount ? s.fileOff[id] - s.fileOff[id - 1]
                                  : s.addedOff[id - s.fileCount] - s.addedOff[id - s.fileCount - 1];
            if (length == text.size() && s.text(id) == text) return id;
        }
        if (s.fileBytes() + s.addedBytes() + text.size() > kMaxBytes ||
            total == std::numeric_limits<std::uint32_t>::max()) {
            d.fail();
            return 0;
        }
        s.addedBlob.insert(s.addedBlob.end(), text.begin(), text.end());
        s.addedOff.push_back(static_cast<std::uint32_t>(s.addedBlob.size()));
        return s.total();
    }
    const bool hashed = d.ensureHashed(1);
    std::size_t slot = 0;
    std::uint32_t check = 0;
    if (hashed) {
        if (std::uint32_t id = d.find(text, &slot, &check)) return id;
    }
    if (s.fileBytes() + s.addedBytes() + text.size() > kMaxBytes ||
        s.total() == std::numeric_limits<std::uint32_t>::max()) {
        d.fail();
        return 0;
    }
    s.addedBlob.insert(s.addedBlob.end(), text.begin(), text.end());
    s.addedOff.push_back(static_cast<std::uint32_t>(s.addedBlob.size()));
    const std::uint32_t id = s.total();
    if (hashed) {
        // The table had room for one more: the slot found is still free.
        s.slots[slot] = {id, check};
        s.hashed = id;
    }
    return id;
}

void TStrDict::reserve(std::size_t texts) {
    Impl& d = *impl_;
    if (d.store != nullptr && !d.failed) d.ensureHashed(texts);
}

void TStrDict::prefetch(std::string_view text) const {
    const TStrStore* s = impl_->store;
    if (s == nullptr || s->slots.empty() || s->hashed != s->total()) return;
    __builtin_prefetch(&s->slots[hashText(text) & (s->slots.size() - 1)]);
}

namespace {

// The remembered translation of `id` of `from` in `to`, or 0; makes room
// for it when it is not known yet.
std::uint32_t* translation(TStrStore* to, const TStrStore* from, std::uint32_t id) {
    if (to == nullptr || from == nullptr || to == from || id == 0 || id > from->total())
        return nullptr;
    if (to->fromSerial != from->serial) {
        std::vector<std::uint32_t>().swap(to->fromIds);
        to->fromSerial = from->serial;
    }
    if (id >= to->fromIds.size()) to->fromIds.resize(std::size_t(from->total()) + 1, 0);
    return &to->fromIds[id];
}

}  // namespace

std::uint32_t TStrDict::addFrom(TStrDict& source, std::uint32_t id) {
    std::uint32_t* known = translation(impl_->store, source.impl_->store, id);
    if (known != nullptr && *known != 0) return *known;
    const std::uint32_t added = add(source.get(id));
    // add() may have moved the table; ask again for the place.
    if (known != nullptr && added != 0) {
        if (std::uint32_t* place = translation(impl_->store, source.impl_->store, id))
            *place = added;
    }
    return added;
}

void TStrDict::fetchFrom(TStrDict& source, std::uint32_t id) {
    std::uint32_t* known = translation(impl_->store, source.impl_->store, id);
    if (known != nullptr && *known != 0) return;
    prefetch(source.get(id));
}

std::string_view TStrDict::get(std::uint32_t id) {
    Impl& d = *impl_;
    TStrStore* s = d.store;
    if (s == nullptr || id == 0 || id > s->total()) return {};
    if (id <= s->fileCount && !d.ensureLoaded()) return {};
    return s->text(id);
}

bool TStrDict::contains(std::uint32_t id, const casefold::Needle& needle) {
    TStrStore* s = impl_->store;
    if (s == nullptr || id == 0 || id > s->total()) return false;
    if (needle.serial == 0) return casefold::contains(get(id), needle);
    if (s->memoSerial != needle.serial) {
        s->memo.assign(std::size_t(s->total()) + 1, 0);
        s->memoSerial = needle.serial;
    } else if (id >= s->memo.size()) {
        s->memo.resize(std::size_t(s->total()) + 1, 0);
    }
    if (s->memo[id] == 0) s->memo[id] = casefold::contains(get(id), needle) ? 2 : 1;
    return s->memo[id] == 2;
}

std::uint64_t TStrDict::wordsIn(std::uint32_t id, const casefold::Words& words) {
    TStrStore* s = impl_->store;
    if (s == nullptr || id == 0 || id > s->total()) return 0;
    if (words.serial == 0) return casefold::wordsIn(get(id), words);
    if (s->wordSerial != words.serial) {
        s->wordMemo.assign(std::size_t(s->total()) + 1, 0);
        s->wordSerial = words.serial;
    } else if (id >= s->wordMemo.size()) {
        s->wordMemo.resize(std::size_t(s->total()) + 1, 0);
    }
    std::uint64_t& memo = s->wordMemo[id];
    if (memo == 0) memo = casefold::wordsIn(get(id), words) | TStrStore::kKnown;
    return memo & ~TStrStore::kKnown;
}

std::uint32_t TStrDict::count() const {
    return impl_->store == nullptr ? 0 : impl_->store->total();
}

std::uint32_t TStrDict::canonicalId(std::uint32_t id) {
    Impl& d = *impl_;
    if (d.store == nullptr || id == 0 || id > d.store->total() || !d.ensureHashed()) return id;
    // The table keeps the first id of a repeated text.
    const std::uint32_t first = d.find(d.store->text(id));
    return first != 0 ? first : id;
}

void TStrDict::expectId(std::uint32_t id) {
    impl_->maxExpected = std::max(impl_->maxExpected, id);
}

bool TStrDict::claimStore(StoreHandle store) {
    if (store == nullptr) return false;
    std::lock_guard<std::mutex> g(registryLock());
    if (!registry().count(store) || store->released) return false;
    store->released = true;
    return true;
}

void TStrDict::freeStore(StoreHandle store) {
    if (store == nullptr) return;
    {
        std::lock_guard<std::mutex> g(registryLock());
        if (!registry().erase(store)) return;
        if (Impl* holder = store->holder) {
            holder->store = nullptr;
            holder->stream = nullptr;
        }
    }
    delete store;
}
