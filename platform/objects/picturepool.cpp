// Blocks are aligned to their size, so the block of any object is found from
// its address. Each thread fills a block of its own with pictures, one after
// another, and never reuses a place: a block counts its pictures still alive
// and is freed when the count reaches zero after the thread moved on.
#include "platform/objects/picturepool.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALBUM_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ALBUM_POOL_ASAN 1
#endif
#if defined(ALBUM_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace picturepool {
namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);
// While a thread still fills a block, its count carries this bias, so that
// no release reaches zero before the thread has added what it handed out.
constexpr std::int64_t kOpen = std::int64_t(1) << 62;

struct alignas(kAlign) Block {
    std::atomic<std::int64_t> live;
    std::size_t bytes;
};
constexpr std::size_t kHeader = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;

std::size_t roundUp(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

// A type's alignment divides its size: an object whose size is no multiple
// of 16 needs no more than 8, which spares a picture 8 bytes.
std::size_t placeSize(std::size_t size) {
    if (size == 0) size = 1;
    return size % kAlign == 0 ? size : roundUp(size, alignof(std::uint64_t));
}

std::atomic<std::size_t> blocks{0};

// Emptied blocks kept for the next pictures: an album opened again (or
// another one) then takes memory the system need not fault in and zero.
constexpr std::size_t kSpareBlocks = 64;
struct Spares {
    std::mutex lock;
    std::vector<void*> blocks;
};
Spares& spares() {
    static auto* all = new Spares;  // never destroyed: threads may end after exit begins
    return *all;
}

Block* newBlock(std::size_t bytes) {
    bytes = roundUp(bytes, kBlockBytes);
    void* p = nullptr;
    if (bytes == kBlockBytes) {
        Spares& s = spares();
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.blocks.empty()) {
            p = s.blocks.back();
            s.blocks.pop_back();
        }
    }
    if (p == nullptr) {
        p = std::aligned_alloc(kBlockBytes, bytes);
        if (p == nullptr) throw std::bad_alloc();
#if !defined(ALBUM_POOL_ASAN)
        // A block's pages in one fault each 2 MiB, where the system allows it.
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
    }
    blocks.fetch_add(1, std::memory_order_relaxed);
    return new (p) Block{{kOpen}, bytes};
}

void freeBlock(Block* block) {
    const std::size_t bytes = block->bytes;
    block->~Block();
    blocks.fetch_sub(1, std::memory_order_relaxed);
    if (bytes == kBlockBytes) {
        Spares& s = spares();
        std::lock_guard<std::mutex> g(s.lock);
        if (s.blocks.size() < kSpareBlocks) {
            s.blocks.push_back(block);
            return;
        }
    }
    std::free(block);
}

// The block a thread fills, and what it handed out of it.
struct Filling {
    Block* block = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    std::int64_t handedOut = 0;

    // The block is left to the pictures in it.
    void close() {
        if (block == nullptr) return;
        const std::int64_t change = handedOut - kOpen;
        if (block->live.fetch_add(change, std::memory_order_acq_rel) + change == 0)
            freeBlock(block);
        block = nullptr;
        next = end = nullptr;
        handedOut = 0;
    }
    void open() {
        block = newBlock(kBlockBytes);
        next = reinterpret_cast<char*>(block) + kHeader;
        end = reinterpret_cast<char*>(block) + kBlockBytes;
        POOL_POISON(next, std::size_t(end - next));
    }
    ~Filling() { close(); }
};

thread_local Filling filling;

// Room for `count` objects of `size` (placed) bytes in this thread's block,
// fewer when the block's rest holds fewer (at least one, in a new block).
void* takeRun(std::size_t size, std::size_t& count) {
    Filling& f = filling;
    const std::size_t align = size % kAlign == 0 ? kAlign : alignof(std::uint64_t);
    // align is a power of two: no division per picture.
    auto skip = [&] {
        return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(f.next) & (align - 1));
    };
    if (f.block == nullptr || std::size_t(f.end - f.next) < skip() + size) {
        f.close();
        f.open();
    }
    f.next += skip();
    if (count > 1) count = std::min(count, std::size_t(f.end - f.next) / size);
    void* p = f.next;
    f.next += count * size;
    f.handedOut += static_cast<std::int64_t>(count);
    POOL_UNPOISON(p, count * size);
    return p;
}

}  // namespace

void* allocate(std::size_t size) {
    size = placeSize(size);
    if (size > kBlockBytes - kHeader) {
        // One object, one block: handed out and closed at once.
        Block* block = newBlock(kHeader + size);
        block->live.store(1, std::memory_order_relaxed);
        return reinterpret_cast<char*>(block) + kHeader;
    }
    std::size_t one = 1;
    return takeRun(size, one);
}

void* allocateRun(std::size_t size, std::size_t& count) {
    if (count <= 1 || placeSize(size) > kBlockBytes - kHeader) {
        count = 1;
        return allocate(size);
    }
    return takeRun(placeSize(size), count);
}

std::size_t blocksInUse() {
    return blocks.load(std::memory_order_relaxed);
}

void release(void* p, std::size_t size) noexcept {
    if (p == nullptr) return;
    auto* block =
        reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(p) & ~(kBlockBytes - 1));
    // The place is never handed out again; under the address sanitizer a
    // use after delete is still caught.
    POOL_POISON(p, placeSize(size));
    if (block->live.fetch_sub(1, std::memory_order_acq_rel) == 1) freeBlock(block);
}

}  // namespace picturepool
