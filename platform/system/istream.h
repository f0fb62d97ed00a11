// The file stream every album section is read and written through.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// Open modes (the values of the original system's file-open flags). These
// three deny writing to other opens, in this and in other processes: a
// mode with write access excludes every other open of the file, a
// read-only open excludes writers.
constexpr unsigned kOpenCreate = 0x1021;   // create or truncate, write only
constexpr unsigned kOpenReadWrite = 0x22;  // read and write
constexpr unsigned kOpenReadOnly = 0x20;   // read only
// Read only, denying nothing: no lock is taken or waited for, so a writer
// holding the file neither keeps this open out nor is held up by it. For
// files nobody writes into while they have their name, as an album: its
// saves write a new file and move it under the name.
constexpr unsigned kOpenReadUnlocked = 0x40;
// Like kOpenCreate, but makes a new file only: an existing file, link or
// anything else under the name is never opened (O_EXCL, O_NOFOLLOW). The
// file starts with mode 0600, readable by its owner alone.
constexpr unsigned kOpenCreateNew = 0x3021;

struct FileIdentity;

class IStream {
public:
    // Size of the stream's buffer: writes reach the file one full buffer
    // at a time (plus the rest at seek, sync and close).
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;

    IStream();  // closed
    ~IStream();
    IStream(const IStream&) = delete;
    IStream& operator=(const IStream&) = delete;

    // Opens `path`; on failure fail() becomes nonzero. kOpenCreate takes
    // its lock before it truncates, so a held file is never emptied.
    // While another open holds the file, waits up to lockWait() for it to
    // let go, and opens the file a save put under the name meanwhile.
    void open(const char* path, unsigned mode);

    // How long open() waits for a file that another open holds, in
    // milliseconds; 0 (the default) fails at once.
    void setLockWait(int milliseconds);
    int lockWait() const;
    // The wait that streams made from now on start with (0 at first).
    static void setDefaultLockWait(int milliseconds);
    // Flushes and closes; a failed flush or close sets the failed state,
    // which stays after closing.
    void close();
    // close() for a file nobody reads again, a replaced one: the
    // descriptor is closed on a worker, its errors unheard. Pending writes
    // make it a close().
    void closeInBackground();
    bool isOpen() const;
    // Open, and for reading only (kOpenReadOnly, kOpenReadUnlocked).
    bool isReadOnly() const;
    // Lets go of the shared lock of a stream open for reading only, keeping
    // the file open: what it reads stays what it read, since no save writes
    // into a file it replaces. False when there is no such lock (an
    // unlocked open has none).
    bool releaseReadLock();

    int fail() const;  // nonzero after a failed open or transfer
    int bad() const;   // nonzero after a failed transfer or damaged data
    void clear();      // forgets the failed state
    // Marks the stream failed: readers call this on damaged data.
    void setFailed();
    // The errno of the first system call that failed since the last open
    // or clear (EIO, ENOSPC, EEXIST ...); 0 when the failure was not one
    // (damaged data) or there was none.
    int error() const;
    // The file the last successful open took, as it was then: device,
    // inode, size and modification time. Not known while never opened.
    const FileIdentity& identity() const;

    // A short read fills what it can, sets the failed state and leaves
    // the rest of the buffer zeroed.
    IStream& read(void* buffer, std::size_t length);
    IStream& write(const void* buffer, std::size_t length);

    // Room for `length` bytes (at most kBufferSize) straight in the write
    // buffer, so that a writer of many records encodes them in place; the
    // bytes count once taken with commitWrite(length). Null when the stream
    // cannot write (its failed state is then set).
    unsigned char* writeRoom(std::size_t length);
    void commitWrite(std::size_t length) { pcur_ += length; }

    // A part of the read buffer lent out (lend); given back when destroyed
    // or by giveBack, from any thread. Every loan must be given back before
    // the stream is closed.
    class Loan {
    public:
        Loan() = default;
        Loan(Loan&& other) noexcept : count_(other.count_) { other.count_ = nullptr; }
        Loan& operator=(Loan&& other) noexcept;
        ~Loan() { giveBack(); }
        void giveBack() noexcept;

    private:
        std::atomic<int>* count_ = nullptr;
        friend class IStream;
    };
    // Unread bytes the read buffer holds now.
    std::size_t buffered() const { return static_cast<std::size_t>(gend_ - gcur_); }
    // The next `length` unread bytes (at most buffered()), in place: the buffer is not written
    // again until every loan of it is given back, so another thread may read them meanwhile. Null,
    // with nothing lent, when the buffer holds fewer.
    const unsigned char* lend(std::size_t length, Loan& loan);
    // Reads `length` bytes at `position` of the file into buffer, leaving
    // the stream's position, buffer and state alone: any thread may call it
    // while the stream is open. False, with the rest of buffer zeroed, when
    // the file holds fewer bytes there or the read failed.
    bool readAt(std::uint64_t position, void* buffer, std::size_t length) const;
    // The `length` bytes at `position`, in place from the file: a read-only
    // mapping that outlives the stream (and holds no lock of it), its pages
    // shared with the page cache instead of copied into fresh memory. Only
    // for a stream opened kOpenReadOnly; null when it is not, when the file
    // holds fewer bytes there or cannot be mapped (readAt then gets them),
    // and with `readFailed` set when the read failed.
    std::shared_ptr<const char> mapAt(std::uint64_t position, std::size_t length,
                                      bool& readFailed) const;

    // Little-endian helpers for fixed-width record fields.
    IStream& readU16(std::uint16_t& v);
    IStream& readU32(std::uint32_t& v);
    IStream& writeU16(std::uint16_t v);
    IStream& writeU32(std::uint32_t v);

    std::uint64_t tell() const;         // current position
    void seek(std::uint64_t position);  // flushes pending writes first
    std::uint64_t size() const;         // size of the open file
    std::uint64_t remaining() const;    // bytes left to read after tell()
    // seek(tell() + length) for a reader that leaves those bytes to
    // readAt: the buffer is then filled a few kilobytes at first, as
    // little is expected to be read before the next skip.
    void skip(std::uint64_t length);

    // Flushes buffered data and makes it durable (fsync); sets the failed
    // state on error. Returns 0 on success.
    int sync();

    // Deletes the file at `path`. Returns 0 on success.
    int remove(const char* path);

private:
    void openOnce(const char* path, unsigned mode);
    IStream& readSlow(void* buffer, std::size_t length);
    IStream& writeSlow(const void* buffer, std::size_t length);
    unsigned char* writeRoomSlow(std::size_t length);

    // Unread bytes of the read buffer and free room of the write buffer.
    // Both are empty unless the stream is open, healthy and in that
    // direction, so the inline paths below need no other test.
    unsigned char* gcur_ = nullptr;
    unsigned char* gend_ = nullptr;
    unsigned char* pcur_ = nullptr;
    unsigned char* pend_ = nullptr;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

inline IStream& IStream::read(void* buffer, std::size_t length) {
    if (length != 0 && length <= static_cast<std::size_t>(gend_ - gcur_)) {
        std::memcpy(buffer, gcur_, length);
        gcur_ += length;
        return *this;
    }
    return readSlow(buffer, length);
}

inline IStream& IStream::write(const void* buffer, std::size_t length) {
    if (length != 0 && length <= static_cast<std::size_t>(pend_ - pcur_)) {
        std::memcpy(pcur_, buffer, length);
        pcur_ += length;
        return *this;
    }
    return writeSlow(buffer, length);
}

inline unsigned char* IStream::writeRoom(std::size_t length) {
    if (length <= static_cast<std::size_t>(pend_ - pcur_) && pcur_ != nullptr) return pcur_;
    return writeRoomSlow(length);
}

inline IStream& IStream::readU16(std::uint16_t& v) {
    unsigned char b[2];
    if (gend_ - gcur_ >= 2) {
        b[0] = gcur_[0];
        b[1] = gcur_[1];
        gcur_ += 2;
    } else {
        readSlow(b, 2);  // zeroes b when it fails
    }
    v = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    return *this;
}

inline IStream& IStream::readU32(std::uint32_t& v) {
    unsigned char b[4];
    if (gend_ - gcur_ >= 4) {
        std::memcpy(b, gcur_, 4);
        gcur_ += 4;
    } else {
        readSlow(b, 4);
    }
    v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return *this;
}

inline IStream& IStream::writeU16(std::uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    if (pend_ - pcur_ >= 2) {
        pcur_[0] = b[0];
        pcur_[1] = b[1];
        pcur_ += 2;
        return *this;
    }
    return writeSlow(b, 2);
}

inline IStream& IStream::writeU32(std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    if (pend_ - pcur_ >= 4) {
        std::memcpy(pcur_, b, 4);
        pcur_ += 4;
        return *this;
    }
    return writeSlow(b, 4);
}
