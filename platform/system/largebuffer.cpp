// A large buffer comes from malloc like any other, with room to start it
// on a 2 MiB boundary; the address malloc gave is kept just before it. So
// malloc sees the same sizes as without the alignment, and keeps reusing
// the memory of a buffer given back for the next one of its size (an album
// opened again faults nothing in), where aligned_alloc's sizes would make
// it map and unmap fresh memory every time.
#include "platform/system/largebuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALBUM_LARGEBUFFER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ALBUM_LARGEBUFFER_ASAN 1
#endif

namespace largebuffer {
namespace {

constexpr std::size_t kSlack = kHugeBytes + sizeof(void*);

}  // namespace

void* allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < kHugeBytes) {
        void* p = std::malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    if (bytes > std::size_t(-1) - kSlack) throw std::bad_alloc();
    void* base = std::malloc(bytes + kSlack);
    if (base == nullptr) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base) + sizeof(void*);
    auto* p = reinterpret_cast<char*>((start + kHugeBytes - 1) & ~(kHugeBytes - 1));
    std::memcpy(p - sizeof(void*), &base, sizeof base);
#if !defined(ALBUM_LARGEBUFFER_ASAN)
    // Pages not yet faulted in then come 2 MiB at a time, where the system
    // allows it.
    madvise(p, (bytes + kHugeBytes - 1) & ~(kHugeBytes - 1), MADV_HUGEPAGE);
#endif
    return p;
}

void release(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes == 0) bytes = 1;
    if (bytes < kHugeBytes) {
        std::free(p);
        return;
    }
    void* base = nullptr;
    std::memcpy(&base, static_cast<char*>(p) - sizeof(void*), sizeof base);
    std::free(base);
}

}  // namespace largebuffer
