// The file stream every album section is read and written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Open modes (the values of the original system's file-open flags). Every
// mode denies writing to other opens, in this and in other processes:
// a mode with write access excludes every other open of the file, a
// read-only open excludes writers.
constexpr unsigned kOpenCreate = 0x1021;     // create or truncate, write only
constexpr unsigned kOpenReadWrite = 0x22;    // read and write
constexpr unsigned kOpenReadOnly = 0x20;     // read only

class IStream {
public:
    IStream();  // closed
    ~IStream();
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;

    // Opens `path`; on failure fail() becomes nonzero. kOpenCreate takes
    // its lock before it truncates, so a held file is never emptied.
    void open(const char* path, unsigned mode);
    // Flushes and closes; a failed flush or close sets the failed state,
    // which stays after closing.
    void close();
    bool isOpen() const;

    int fail() const;  // nonzero after a failed open or transfer
    int bad() const;   // nonzero after a failed transfer or damaged data
    void clear();      // forgets the failed state
    // Marks the stream failed: readers call this on damaged data.
    void setFailed();

    // A short read fills what it can, sets the failed state and leaves
    // the rest of the buffer zeroed.
    IStream& read(void* buffer, std::size_t length);
    IStream& write(const void* buffer, std::size_t length);

    // Little-endian helpers for fixed-width record fields.
    IStream& readU16(std::uint16_t& v);
    IStream& readU32(std::uint32_t& v);
    IStream& writeU16(std::uint16_t v);
    IStream& writeU32(std::uint32_t v);

    std::uint64_t tell() const;        // current position
    void seek(std::uint64_t position); // flushes pending writes first
    std::uint64_t size() const;        // size of the open file
    std::uint64_t remaining() const;   // bytes left to read after tell()

    // Flushes buffered data and makes it durable (fsync); sets the failed
    // state on error. Returns 0 on success.
    int sync();

    // Deletes the file at `path`. Returns 0 on success.
    int remove(const char* path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
