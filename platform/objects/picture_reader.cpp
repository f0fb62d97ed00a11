// The reading thread fills chunks with records lent from the stream's
// buffer, uncopied, or with the places in the file of those it skipped, and
// queues them; the workers (and the reading thread itself, whenever it would
// otherwise wait) read what was skipped and make the pictures of a queued
// chunk. A reader holds a few chunks only, so what is read ahead stays small
// whatever the album's size.
#include "platform/objects/picture_reader.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picturepool.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"
#include "platform/system/workers.h"

namespace {

constexpr std::size_t kChunkRecords = 8192;
constexpr std::size_t kCopiedRecords = 64;
const unsigned char kZeros[kChunkRecords * TItem::kRecordSize] = {};

std::atomic<std::uint64_t> parallelFromBytes{std::uint64_t(1) << 20};
thread_local PictureReader* active = nullptr;

}  // namespace

struct PictureReader::Chunk : workers::Job {
    struct Segment {
        WNDTHING** slots;
        std::size_t first;  // index of slots[0] in its container
        std::size_t count;
        unsigned char* room;
        const unsigned char* records;
        TTab* owner;
        HWND hwnd;
        TStrDict* dict;
        TBagMngr* bags;
        std::uint32_t folders;
        std::uint32_t maxId;
        IStream::Loan loan;      // of the stream's buffer, when records lie there
        std::uint64_t position;  // in the file, when records is null
        bool damaged = false;    // a record not read, or naming a folder not there
    };
    Chunk(PictureReader* r, const IStream& s) : reader(r), stream(s) { segments.reserve(16); }
    PictureReader* reader;
    const IStream& stream;
    std::size_t records = 0;  // in all segments
    std::vector<Segment> segments;
    // Records split by the end of the stream's buffer, put together here.
    unsigned char copied[kCopiedRecords * TItem::kRecordSize];
    std::size_t copiedUsed = 0;
    void run() override {
        // Records the reading thread left in the file are read here, on
        // the thread that makes their pictures.
        thread_local std::unique_ptr<unsigned char[]> fromFile;
        for (Segment& s : segments) {
            if (s.records == nullptr) {
                if (!fromFile)
                    fromFile.reset(new unsigned char[kChunkRecords * TItem::kRecordSize]);
                if (!stream.readAt(s.position, fromFile.get(), s.count * TItem::kRecordSize))
                    s.damaged = true;
                s.records = fromFile.get();
            }
            std::uint32_t maxId = 0;
            // The pool lays a run out at the object's size.
            auto* place = s.room;
            for (std::size_t k = 0; k < s.count; ++k, place += sizeof(TItem)) {
                const TItem::Record r = TItem::decode(s.records + k * TItem::kRecordSize);
                if (s.bags != nullptr && r.folder >= s.folders) s.damaged = true;
                maxId = std::max({maxId, r.fileName, r.caption, r.keywords});
                auto* picture =
                    ::new (static_cast<void*>(place)) TItem(r, s.hwnd, s.dict, s.bags, s.owner);
                CAN::place(s.slots + k, s.first + k, picture);
            }
            s.maxId = maxId;
            s.loan.giveBack();
        }
    }

    void finished() override {
        PictureReader& r = *reader;
        for (const auto& s : segments) {
            if (s.damaged) r.damaged_.push_back(s.owner);
            if (s.dict == nullptr) continue;
            auto it = std::find_if(r.expected_.begin(), r.expected_.end(),
                                   [&](const auto& e) { return e.first == s.dict; });
            if (it == r.expected_.end())
                r.expected_.emplace_back(s.dict, s.maxId);
            else
                it->second = std::max(it->second, s.maxId);
        }
        records = 0;
        copiedUsed = 0;
        segments.clear();
        r.free_.push_back(this);
        --r.pending_;
    }
};

PictureReader::PictureReader(const IStream& stream) {
    if (stream.size() < parallelFromBytes.load(std::memory_order_relaxed)) return;
    active_ = true;
    outer_ = active;
    active = this;
}

PictureReader::~PictureReader() {
    if (!active_) return;
    finish();
    active = outer_;
    for (Chunk* c : chunks_) delete c;
}

PictureReader* PictureReader::current() {
    return active;
}

void PictureReader::setParallelFrom(std::uint64_t bytes) {
    parallelFromBytes.store(bytes, std::memory_order_relaxed);
}

std::uint64_t PictureReader::parallelFrom() {
    return parallelFromBytes.load(std::memory_order_relaxed);
}

PictureReader::Chunk* PictureReader::takeChunk(const IStream& stream) {
    // A few chunks in flight for each worker keep them all busy.
    const std::size_t most = 2 * workers::threads() + 2;
    Chunk* taken = nullptr;
    workers::helpUntil([&] {
        if (!free_.empty()) {
            taken = free_.back();
            free_.pop_back();
        } else if (chunks_.size() < most) {
            chunks_.push_back(new Chunk(this, stream));
            taken = chunks_.back();
        }
        return taken != nullptr;
    });
    return taken;
}

void PictureReader::handOn(Chunk* chunk) {
    ++pending_;
    workers::queue(chunk);
}

void PictureReader::read(IStream& stream, TTab* tab, WNDTHING** room, std::size_t first,
                         std::size_t count, std::uint32_t current) {
    TBagMngr* bags = tab->getBags();
    const std::uint32_t folders = bags != nullptr ? bags->folderCount() : 0;
    constexpr std::size_t kRecord = TItem::kRecordSize;
    for (std::size_t done = 0; done < count;) {
        if (filling_ == nullptr) filling_ = takeChunk(stream);
        Chunk& c = *filling_;
        std::size_t n = std::min(count - done, kChunkRecords - c.records);
        // Whole records in the stream's buffer are lent; one split by its
        // end is copied; those beyond it are left to the worker to read,
        // and the stream goes on after them, so that the reading thread
        // reads little more than the tabs' own records.
        const std::size_t whole = stream.buffered() / kRecord;
        const bool split = whole == 0 && stream.buffered() != 0;
        if (whole != 0) n = std::min(n, whole);
        if (split) n = 1;
        auto* pictures = static_cast<unsigned char*>(picturepool::allocateRun(sizeof(TItem), n));
        IStream::Loan loan;
        const unsigned char* records = nullptr;
        std::uint64_t position = 0;
        if (stream.bad()) {
            // Pictures of zeros, as the stream reads once failed: the tab
            // is refused, but its room is filled.
            records = kZeros;
        } else if (whole != 0) {
            records = stream.lend(n * kRecord, loan);
        } else if (split) {
            // Its start from the buffer, its end from the file: the buffer
            // is not filled again for the records that follow.
            unsigned char* copy = c.copied + c.copiedUsed++ * kRecord;
            const std::size_t held = stream.buffered();
            stream.read(copy, held);
            const std::uint64_t rest = stream.tell();
            if (!stream.readAt(rest, copy + held, kRecord - held)) stream.setFailed();
            stream.skip(kRecord - held);
            records = copy;
        } else {
            position = stream.tell();
            stream.skip(n * kRecord);
        }
        c.segments.push_back({room + done, first + done, n, pictures, records, tab, tab->getHwnd(),
                              tab->getDict(), bags, folders, 0, std::move(loan), position, false});
        c.records += n;
        done += n;
        if (c.records == kChunkRecords || c.copiedUsed == kCopiedRecords) {
            handOn(&c);
            filling_ = nullptr;
        }
    }
    if (current != 0) currents_.emplace_back(tab, current);
}

bool PictureReader::isDamaged(const TTab* tab) const {
    return std::find(damaged_.begin(), damaged_.end(), tab) != damaged_.end();
}

bool PictureReader::finish() {
    if (!active_) return true;
    if (filling_ != nullptr && !filling_->segments.empty()) {
        handOn(filling_);
        filling_ = nullptr;
    }
    bool damaged = false;
    std::vector<std::pair<TStrDict*, std::uint32_t>> expected;
    workers::helpUntil([&] {
        if (pending_ != 0) return false;
        damaged = !damaged_.empty();
        expected.swap(expected_);
        return true;
    });
    for (const auto& [dict, id] : expected) dict->expectId(id);
    for (const auto& [tab, index] : currents_)
        tab->setCurrentItem(static_cast<TItem*>(tab->getCan()->at(int(index - 1))));
    currents_.clear();
    return !damaged;
}
