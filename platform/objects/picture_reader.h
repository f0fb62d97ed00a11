// Making the pictures of a large album on several processors while it is
// read. The reading thread goes through the file in order, handing on the
// records it meets or where they lie; worker threads read those and make
// the picture objects, each into room the reading thread took from the
// picture pool, so the pictures lie in memory as if one thread had made
// them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/system/winapi.h"

class IStream;
class TBagMngr;
class TStrDict;
class TTab;
class WNDTHING;

class PictureReader {
public:
    // The reader of this thread while it lives, when the file of `stream`
    // is large enough to gain from it; otherwise current() stays as it was
    // and tabs make their pictures themselves.
    explicit PictureReader(const IStream& stream);
    // Waits for what is still being made (finish).
    ~PictureReader();
    PictureReader(const PictureReader&) = delete;
    PictureReader& operator=(const PictureReader&) = delete;

    // This thread's active reader, or null.
    static PictureReader* current();

    // Reads `count` picture records of `tab` from `stream`; their pictures
    // go into `room` (CAN::appendRoom of the tab's container, whose first
    // slot stands at `first`). `current` (1-based, 0: none) names the
    // picture that becomes the tab's current one when they are made.
    // Records the stream cannot give (a failed read) make the album
    // damaged, as finish() then tells.
    void read(IStream& stream, TTab* tab, WNDTHING** room, std::size_t first, std::size_t count,
              std::uint32_t current);

    // Waits until every picture asked for is made and every tab has its
    // current picture. False when a record named a folder its bag manager
    // does not hold or could not be read: the album is damaged, and read
    // on one thread it would have stopped at the first such tab. Damage
    // once seen stays seen.
    bool finish();
    // After finish(): whether a record of `tab` was damaged so (the tab is
    // only compared, never used).
    bool isDamaged(const TTab* tab) const;

    // Files of at least this many bytes are read so; tests lower it to
    // read small albums on several threads too.
    static void setParallelFrom(std::uint64_t bytes);
    static std::uint64_t parallelFrom();

    struct Chunk;

private:
    bool active_ = false;
    PictureReader* outer_ = nullptr;
    Chunk* filling_ = nullptr;
    std::vector<Chunk*> chunks_;  // every chunk this reader made
    std::vector<Chunk*> free_;
    std::atomic<std::size_t> pending_{0};  // chunks handed on and not yet done
    std::vector<const TTab*> damaged_;     // tabs with a damaged record
    std::vector<std::pair<TStrDict*, std::uint32_t>> expected_;  // highest text id per dictionary
    std::vector<std::pair<TTab*, std::uint32_t>> currents_;

    // Chunks are taken and given back under the workers' queue lock.
    Chunk* takeChunk(const IStream& stream);
    void handOn(Chunk* chunk);
};
