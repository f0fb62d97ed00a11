#include "platform/system/largebuffer.h"

#include <sys/mman.h>

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALBUM_LARGEBUFFER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ALBUM_LARGEBUFFER_ASAN 1
#endif

namespace largebuffer {

void* allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    void* p = nullptr;
    if (bytes >= kHugeBytes) {
        // aligned_alloc wants a multiple of the alignment.
        const std::size_t rounded = (bytes + kHugeBytes - 1) / kHugeBytes * kHugeBytes;
        if (rounded >= bytes) p = std::aligned_alloc(kHugeBytes, rounded);
#if !defined(ALBUM_LARGEBUFFER_ASAN)
        if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
        p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept {
    std::free(p);
}

}  // namespace largebuffer
