// Storage for pictures. An album holds up to millions of them, so they are
// made one after another in large blocks instead of each on its own: opening
// an album costs no allocation per picture, and the pictures of a tab read
// together lie together in memory. A block is freed when the last picture
// made in it is gone, whichever tab or album that picture ended up in.
#pragma once

#include <cstddef>

namespace picturepool {

// Room for one object of `size` bytes, aligned for any type; throws
// std::bad_alloc when there is no memory.
void* allocate(std::size_t size);
// Room for up to `count` objects of `size` bytes one after another, each
// given back on its own with release; sets `count` to how many fit in the
// room left in this thread's block (at least one). Lets a reader make the
// objects elsewhere, on other threads.
void* allocateRun(std::size_t size, std::size_t& count);
// Gives back what allocate handed out for `size` bytes; null is ignored.
// Any thread may give back what any other took.
void release(void* p, std::size_t size) noexcept;

// Blocks allocated and not yet freed, in every thread.
std::size_t blocksInUse();

// The bytes of one block; an object larger than a block's room gets a
// block of its own.
constexpr std::size_t kBlockBytes = std::size_t(2) << 20;

}  // namespace picturepool
