// The reading thread fills chunks of records and queues them; the process's
// workers (and the reading thread itself, whenever it would otherwise wait)
// make the pictures of a queued chunk. A reader holds a few chunks only, so
// what is read ahead stays small whatever the album's size.
#include "platform/objects/picture_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picturepool.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace {

constexpr std::size_t kChunkRecords = 8192;
constexpr std::size_t kMaxWorkers = 7;

std::atomic<std::uint64_t> parallelFromBytes{std::uint64_t(1) << 20};
thread_local PictureReader* active = nullptr;

}  // namespace

struct PictureReader::Chunk {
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
    };
    explicit Chunk(PictureReader* r)
        : reader(r), records(new unsigned char[kChunkRecords * TItem::kRecordSize]) {}
    PictureReader* reader;
    std::unique_ptr<unsigned char[]> records;
    std::size_t used = 0;
    std::vector<Segment> segments;
    bool damaged = false;

    void make() {
        for (Segment& s : segments) {
            std::uint32_t maxId = 0;
            // The pool lays a run out at the object's size.
            auto* place = s.room;
            for (std::size_t k = 0; k < s.count; ++k, place += sizeof(TItem)) {
                const TItem::Record r = TItem::decode(s.records + k * TItem::kRecordSize);
                if (s.bags != nullptr && r.folder >= s.folders) damaged = true;
                maxId = std::max({maxId, r.fileName, r.caption, r.keywords});
                auto* picture =
                    ::new (static_cast<void*>(place)) TItem(r, s.hwnd, s.dict, s.bags, s.owner);
                CAN::place(s.slots + k, s.first + k, picture);
            }
            s.maxId = maxId;
        }
    }
};

// What every reader of the process shares: the queue and its workers.
struct ReaderWork {
    std::mutex lock;
    std::condition_variable queued;
    std::condition_variable done;
    std::deque<PictureReader::Chunk*> queue;
    std::size_t workers = 0;

    static ReaderWork& get() {
        static auto* work = new ReaderWork;  // never destroyed: its workers outlive exit
        return *work;
    }

    static std::size_t wanted() {
        const unsigned n = std::thread::hardware_concurrency();
        return std::clamp<std::size_t>(n > 1 ? n - 1 : 1, 1, kMaxWorkers);
    }

    // Under lock.
    void startWorkers() {
        for (std::size_t want = wanted(); workers < want; ++workers) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error&) {
                break;  // the reading thread makes the pictures alone
            }
        }
    }

    void serve() {
        std::unique_lock<std::mutex> g(lock);
        for (;;) {
            queued.wait(g, [this] { return !queue.empty(); });
            runOne(g);
        }
    }

    // Makes the first queued chunk's pictures; under lock, which it lets go
    // of meanwhile.
    void runOne(std::unique_lock<std::mutex>& g) {
        PictureReader::Chunk* chunk = queue.front();
        queue.pop_front();
        g.unlock();
        chunk->make();
        g.lock();
        complete(chunk);
    }

    // Under lock.
    void complete(PictureReader::Chunk* chunk) {
        PictureReader& r = *chunk->reader;
        r.damaged_ = r.damaged_ || chunk->damaged;
        for (const auto& s : chunk->segments) {
            if (s.dict == nullptr) continue;
            auto it = std::find_if(r.expected_.begin(), r.expected_.end(),
                                   [&](const auto& e) { return e.first == s.dict; });
            if (it == r.expected_.end())
                r.expected_.emplace_back(s.dict, s.maxId);
            else
                it->second = std::max(it->second, s.maxId);
        }
        chunk->used = 0;
        chunk->segments.clear();
        chunk->damaged = false;
        r.free_.push_back(chunk);
        --r.pending_;
        done.notify_all();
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

PictureReader::Chunk* PictureReader::takeChunk() {
    ReaderWork& work = ReaderWork::get();
    std::unique_lock<std::mutex> g(work.lock);
    for (;;) {
        if (!free_.empty()) {
            Chunk* c = free_.back();
            free_.pop_back();
            return c;
        }
        if (chunks_.size() < 2 * work.workers + 2) {
            chunks_.push_back(new Chunk(this));
            return chunks_.back();
        }
        if (!work.queue.empty())
            work.runOne(g);
        else
            work.done.wait(g);
    }
}

void PictureReader::handOn(Chunk* chunk) {
    ReaderWork& work = ReaderWork::get();
    {
        std::lock_guard<std::mutex> g(work.lock);
        if (work.workers == 0) work.startWorkers();
        work.queue.push_back(chunk);
        ++pending_;
    }
    work.queued.notify_one();
}

void PictureReader::read(IStream& stream, TTab* tab, WNDTHING** room, std::size_t first,
                         std::size_t count, std::uint32_t current) {
    TBagMngr* bags = tab->getBags();
    const std::uint32_t folders = bags != nullptr ? bags->folderCount() : 0;
    for (std::size_t done = 0; done < count;) {
        if (filling_ == nullptr) filling_ = takeChunk();
        Chunk& c = *filling_;
        std::size_t n = std::min(count - done, kChunkRecords - c.used);
        auto* pictures = static_cast<unsigned char*>(picturepool::allocateRun(sizeof(TItem), n));
        unsigned char* records = c.records.get() + c.used * TItem::kRecordSize;
        stream.read(records, n * TItem::kRecordSize);
        c.segments.push_back({room + done, first + done, n, pictures, records, tab, tab->getHwnd(),
                              tab->getDict(), bags, folders, 0});
        c.used += n;
        done += n;
        if (c.used == kChunkRecords) {
            handOn(&c);
            filling_ = nullptr;
        }
    }
    if (current != 0) currents_.emplace_back(tab, current);
}

bool PictureReader::finish() {
    if (!active_) return true;
    ReaderWork& work = ReaderWork::get();
    if (filling_ != nullptr) {
        if (filling_->used != 0) {
            handOn(filling_);
        } else {
            std::lock_guard<std::mutex> g(work.lock);
            free_.push_back(filling_);
        }
        filling_ = nullptr;
    }
    bool damaged = false;
    std::vector<std::pair<TStrDict*, std::uint32_t>> expected;
    {
        std::unique_lock<std::mutex> g(work.lock);
        while (pending_ != 0) {
            if (!work.queue.empty())
                work.runOne(g);
            else
                work.done.wait(g);
        }
        damaged = damaged_;
        damaged_ = false;
        expected.swap(expected_);
    }
    for (const auto& [dict, id] : expected) dict->expectId(id);
    for (const auto& [tab, index] : currents_)
        tab->setCurrentItem(static_cast<TItem*>(tab->getCan()->at(int(index - 1))));
    currents_.clear();
    return !damaged;
}
