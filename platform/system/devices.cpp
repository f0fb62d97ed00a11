// Device capabilities, global memory blocks and the local heap.
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/system/winapi.h"

namespace {

struct Block {
    void* memory;
    std::size_t bytes;
};

struct Memory {
    // Blocks are never handed back: they live as long as the process, and
    // stay reachable from here.
    std::vector<Block> blocks;
    std::size_t used = 0;
    std::size_t limit = static_cast<std::size_t>(-1);
    std::map<unsigned, std::vector<unsigned char>> localHeaps;
};

Memory& memory() {
    // Allocated once and never deleted, so handles stay usable even while static objects are
    // destroyed at exit.
    static auto* all = new Memory;
    return *all;
}

}  // namespace

int GetDeviceCaps(HDC dc, int index) {
    return dc == nullptr ? 0 : dc->deviceCaps(index);
}

HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes) {
    Memory& all = memory();
    // The limit may have been lowered below what is used, so that is tested before the
    // subtraction, which would wrap. With 60 of 100 bytes used, 40 more pass and 41 do not.
    if (bytes == 0 || all.used > all.limit || bytes > all.limit - all.used) return 0;
    void* block = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, bytes) : std::malloc(bytes);
    if (block == nullptr) return 0;
    all.blocks.push_back({block, bytes});
    all.used += bytes;
    // The handle is the block's index plus one, which leaves 0 to mean failure.
    return static_cast<HGLOBAL>(all.blocks.size());
}

void* GlobalLock(HGLOBAL block) {
    const Memory& all = memory();
    if (block == 0 || block > all.blocks.size()) return nullptr;
    return all.blocks[block - 1].memory;
}

void setGlobalMemoryLimit(std::size_t bytes) {
    memory().limit = bytes;
}

std::size_t globalMemoryUsed() {
    return memory().used;
}

int LocalInit(unsigned segment, unsigned start, unsigned end) {
    if (end <= start) return 0;
    auto& heap = memory().localHeaps[segment];
    // A second call for a segment replaces its heap with zeros; start 16 and end 48 give 32 bytes.
    heap.assign(end - start, 0);
    return 1;
}

unsigned localHeapSize(unsigned segment) {
    const auto& heaps = memory().localHeaps;
    // Unlike operator[], find adds no empty heap for an unknown segment.
    auto found = heaps.find(segment);
    return found == heaps.end() ? 0 : static_cast<unsigned>(found->second.size());
}
