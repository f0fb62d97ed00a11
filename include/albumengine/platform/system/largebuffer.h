// Memory for buffers of megabytes that are filled at once (texts read from
// a file, tables made anew). Such a buffer is fresh memory, and the system
// faults it in a page at a time: 4 KiB pages cost a fault and a TLB entry
// each, which for tens of megabytes costs more than filling them. A large
// buffer is therefore laid out on 2 MiB boundaries and offered huge pages.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "albumengine/export.h"

namespace largebuffer {

// From this size on a buffer is placed for huge pages.
constexpr std::size_t kHugeBytes = std::size_t(2) << 20;

// `bytes` of memory, not zeroed; throws std::bad_alloc when there is none.
ALBUM_API void* allocate(std::size_t bytes);
// Gives back what allocate handed out for `bytes`; null is ignored.
ALBUM_API void release(void* p, std::size_t bytes) noexcept;

// An allocator for std::vector that takes its memory from allocate and
// leaves new elements uninitialised unless given a value: a buffer that a
// read fills at once need not be zeroed first.
template <class T>
struct Allocator {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = Allocator<U>;
    };
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(largebuffer::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { largebuffer::release(p, n * sizeof(T)); }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const Allocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace largebuffer
