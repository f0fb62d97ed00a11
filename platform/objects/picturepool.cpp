// Blocks are aligned to their size, so the block of any object is found from
// its address. Each thread fills a block of its own with pictures, one after
// another, and never reuses a place: a block counts its pictures still alive
// and is freed when the count reaches zero after the thread moved on.
#include "platform/objects/picturepool.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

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

Block* newBlock(std::size_t bytes) {
    void* p = std::aligned_alloc(kBlockBytes, roundUp(bytes, kBlockBytes));
    if (p == nullptr) throw std::bad_alloc();
    blocks.fetch_add(1, std::memory_order_relaxed);
#if !defined(ALBUM_POOL_ASAN)
    // A block's pages in one fault each 2 MiB, where the system allows it.
    madvise(p, roundUp(bytes, kBlockBytes), MADV_HUGEPAGE);
#endif
    return new (p) Block{{kOpen}};
}

void freeBlock(Block* block) {
    block->~Block();
    std::free(block);
    blocks.fetch_sub(1, std::memory_order_relaxed);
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

}  // namespace

void* allocate(std::size_t size) {
    size = placeSize(size);
    if (size > kBlockBytes - kHeader) {
        // One object, one block: handed out and closed at once.
        Block* block = newBlock(kHeader + size);
        block->live.store(1, std::memory_order_relaxed);
        return reinterpret_cast<char*>(block) + kHeader;
    }
    Filling& f = filling;
    const std::size_t align = size % kAlign == 0 ? kAlign : alignof(std::uint64_t);
    auto skip = [&] { return (align - reinterpret_cast<std::uintptr_t>(f.next) % align) % align; };
    if (f.block == nullptr || std::size_t(f.end - f.next) < skip() + size) {
        f.close();
        f.open();
    }
    f.next += skip();
    void* p = f.next;
    f.next += size;
    ++f.handedOut;
    POOL_UNPOISON(p, size);
    return p;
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
