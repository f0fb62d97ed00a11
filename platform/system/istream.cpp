#include "platform/system/istream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "platform/system/faults.h"
#include "platform/system/fileops.h"
#include "platform/system/workers.h"

namespace {

// After a seek away from the buffer reads start small and grow, so that
// scattered lookups do not each pull a whole buffer from the file.
constexpr std::size_t kSeekChunk = std::size_t{16} << 10;
constexpr std::size_t kSkipChunk = std::size_t{4} << 10;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

using Clock = std::chrono::steady_clock;

std::atomic<int> defaultLockWait{0};

// Takes the lock, waiting until `deadline` while another open holds it.
// The pauses grow from 1 ms to 50 ms: quick for a short hold, cheap for a
// long one.
int lockUntil(int fd, int lock, Clock::time_point deadline) {
    long pause = 1;
    for (;;) {
        if (::flock(fd, lock | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return -1;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = EWOULDBLOCK;
            return -1;
        }
        const long ms = std::min<long>(pause, static_cast<long>(left.count()));
        const timespec nap{ms / 1000, (ms % 1000) * 1000000L};
        ::nanosleep(&nap, nullptr);
        pause = std::min<long>(pause * 2, 50);
    }
}

}  // namespace

struct IStream::Impl {
    enum class Dir { Idle, Reading, Writing };

    int fd = -1;
    unsigned mode = 0;
    bool failed = false;   // fail()
    bool damaged = false;  // bad()
    Dir dir = Dir::Idle;
    std::unique_ptr<unsigned char[]> buf;
    // How many loans of buf are out; a buffer with loans out is put aside
    // (with its count) before the stream would write into it again.
    std::unique_ptr<std::atomic<int>> loans;
    struct Lent {
        std::unique_ptr<unsigned char[]> buf;
        std::unique_ptr<std::atomic<int>> loans;
    };
    std::vector<Lent> lent;
    std::uint64_t bufPos = 0;  // file offset of buf[0]; the position when idle
    std::size_t readLen = 0;   // bytes of the file held in buf while reading
    std::size_t readChunk = kBufferSize;
    std::uint64_t fileSize = 0;  // kept up to date: others cannot write while we hold the lock
    int error = 0;               // errno of the first failed system call
    FileIdentity identity;       // the file the last open took
    int lockWait = defaultLockWait.load();
    Clock::time_point deadline{};  // of the open under way

    void noteError(int e) {
        if (error == 0) error = e;
    }

    bool canRead() const { return fd >= 0 && mode != kOpenCreate && mode != kOpenCreateNew; }
    bool canWrite() const { return fd >= 0 && mode != kOpenReadOnly; }

    static void markFailed(IStream& s) {
        s.impl_->failed = true;
        s.impl_->damaged = true;
        s.gend_ = s.gcur_;
        s.pend_ = s.pcur_;
    }

    static std::uint64_t position(const IStream& s) {
        const Impl& m = *s.impl_;
        switch (m.dir) {
            case Dir::Reading:
                return m.bufPos + static_cast<std::uint64_t>(s.gcur_ - m.buf.get());
            case Dir::Writing:
                return m.bufPos + static_cast<std::uint64_t>(s.pcur_ - m.buf.get());
            case Dir::Idle:
                break;
        }
        return m.bufPos;
    }

    // The stream closed, its descriptor closed or handed on.
    static void forget(IStream& s) {
        Impl& m = *s.impl_;
        m.fd = -1;
        m.fileSize = 0;
        goIdle(s, 0);
        m.buf.reset();
        m.loans.reset();
        m.lent.clear();
    }

    static void goIdle(IStream& s, std::uint64_t pos) {
        Impl& m = *s.impl_;
        m.dir = Dir::Idle;
        m.bufPos = pos;
        m.readLen = 0;
        s.gcur_ = s.gend_ = s.pcur_ = s.pend_ = nullptr;
    }

    // Writes the pending bytes and then `more` bytes of the caller's,
    // uncopied: one Write operation.
    static bool flush(IStream& s, const unsigned char* more = nullptr, std::size_t moreLength = 0) {
        Impl& m = *s.impl_;
        const std::size_t pending = static_cast<std::size_t>(s.pcur_ - m.buf.get());
        const std::size_t n = pending + moreLength;
        if (n == 0) return !m.failed;
        if (m.failed) return false;
        bool ok = true;
        if (faultTriggered(FaultKind::Write)) {
            errno = faultError(FaultKind::Write);
            ok = false;
        }
        for (std::size_t done = 0; ok && done < n;) {
            iovec parts[2];
            int count = 0;
            if (done < pending) parts[count++] = {m.buf.get() + done, pending - done};
            const std::size_t from = done > pending ? done - pending : 0;
            if (from < moreLength)
                parts[count++] = {const_cast<unsigned char*>(more) + from, moreLength - from};
            const ssize_t w = ::pwritev(m.fd, parts, count, static_cast<off_t>(m.bufPos + done));
            if (w > 0) {
                done += static_cast<std::size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else {
                if (w == 0) errno = ENOSPC;
                ok = false;
            }
        }
        if (!ok) m.noteError(errno);
        m.bufPos += n;
        s.pcur_ = m.buf.get();
        if (!ok) {
            markFailed(s);
            return false;
        }
        m.fileSize = std::max(m.fileSize, m.bufPos);
        s.pend_ = m.buf.get() + kBufferSize;
        return true;
    }

    static bool startReading(IStream& s) {
        Impl& m = *s.impl_;
        if (m.dir == Dir::Writing && !flush(s)) return false;
        const std::uint64_t pos = position(s);
        goIdle(s, pos);
        m.dir = Dir::Reading;
        s.gcur_ = s.gend_ = m.buf.get();
        return true;
    }

    static void startWriting(IStream& s) {
        Impl& m = *s.impl_;
        const std::uint64_t pos = position(s);
        goIdle(s, pos);
        if (!ownBuffer(m)) {
            m.noteError(ENOMEM);
            markFailed(s);
            return;
        }
        m.dir = Dir::Writing;
        s.pcur_ = m.buf.get();
        s.pend_ = m.buf.get() + kBufferSize;
    }

    // Makes buf one that no loan reads: the lent one is put aside, and a
    // buffer put aside earlier whose loans all came back takes its place.
    static bool ownBuffer(Impl& m) {
        if (m.loans->load(std::memory_order_acquire) == 0) return true;
        Lent spare;
        for (auto it = m.lent.begin(); it != m.lent.end(); ++it) {
            if (it->loans->load(std::memory_order_acquire) == 0) {
                spare = std::move(*it);
                m.lent.erase(it);
                break;
            }
        }
        if (!spare.buf) {
            spare.buf.reset(new (std::nothrow) unsigned char[kBufferSize]);
            spare.loans.reset(new (std::nothrow) std::atomic<int>(0));
            if (!spare.buf || !spare.loans) return false;
        }
        m.lent.push_back({std::move(m.buf), std::move(m.loans)});
        m.buf = std::move(spare.buf);
        m.loans = std::move(spare.loans);
        return true;
    }

    // Reads the next part of the file into the buffer: one Read operation.
    // Returns the bytes read, 0 at the end of the file, -1 on error.
    static ssize_t refill(IStream& s) {
        Impl& m = *s.impl_;
        if (!ownBuffer(m)) {
            errno = ENOMEM;
            return -1;
        }
        m.bufPos += m.readLen;
        m.readLen = 0;
        s.gcur_ = s.gend_ = m.buf.get();
        const std::size_t chunk = m.readChunk;
        m.readChunk = std::min(kBufferSize, chunk * 2);
        if (faultTriggered(FaultKind::Read)) {
            errno = faultError(FaultKind::Read);
            return -1;
        }
        ssize_t n;
        do {
            n = ::pread(m.fd, m.buf.get(), chunk, static_cast<off_t>(m.bufPos));
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            m.readLen = static_cast<std::size_t>(n);
            s.gend_ = m.buf.get() + n;
        }
        return n;
    }
};

IStream::IStream() : impl_(std::make_unique<Impl>()) {}

IStream::~IStream() {
    close();
}

void IStream::open(const char* path, unsigned mode) {
    Impl& m = *impl_;
    m.deadline = Clock::now() + std::chrono::milliseconds(std::max(m.lockWait, 0));
    for (;;) {
        openOnce(path, mode);
        // A file locked after a wait may be one a save has just replaced:
        // the file now under the name is the one asked for.
        if (!m.failed || errno != ESTALE || mode == kOpenCreate || mode == kOpenCreateNew ||
            m.lockWait <= 0 || Clock::now() >= m.deadline)
            return;
    }
}

void IStream::setLockWait(int milliseconds) {
    impl_->lockWait = std::max(milliseconds, 0);
}

int IStream::lockWait() const {
    return impl_->lockWait;
}

void IStream::setDefaultLockWait(int milliseconds) {
    defaultLockWait.store(std::max(milliseconds, 0));
}

void IStream::openOnce(const char* path, unsigned mode) {
    close();
    Impl& m = *impl_;
    m.failed = false;
    m.damaged = false;
    m.error = 0;
    m.mode = mode;
    m.fileSize = 0;
    m.readChunk = kBufferSize;
    Impl::goIdle(*this, 0);

    int access;
    int lock;
    switch (mode) {
        case kOpenCreate:
            // Truncated below, once the lock is held. A symbolic link under
            // the name is refused, so it cannot get another file emptied.
            access = O_WRONLY | O_CREAT | O_NOFOLLOW;
            lock = LOCK_EX;
            break;
        case kOpenCreateNew:
            access = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
            lock = LOCK_EX;
            break;
        case kOpenReadWrite:
            access = O_RDWR;
            lock = LOCK_EX;
            break;
        case kOpenReadOnly:
            access = O_RDONLY;
            lock = LOCK_SH;
            break;
        case kOpenReadUnlocked:
            access = O_RDONLY;
            lock = 0;
            break;
        default:
            m.failed = true;
            return;
    }
    if (path == nullptr || *path == '\0' || faultTriggered(FaultKind::Open)) {
        errno = path == nullptr || *path == '\0' ? ENOENT : faultError(FaultKind::Open);
        m.noteError(errno);
        m.failed = true;
        return;
    }

    // O_NONBLOCK keeps a FIFO under the name from blocking the open.
    int fd;
    do {
        fd = ::open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    mode == kOpenCreateNew ? 0600 : 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m.noteError(errno);
        m.failed = true;
        return;
    }
    auto give_up = [&] {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        m.noteError(saved);
        m.failed = true;
    };
    struct stat held;
    if (::fstat(fd, &held) != 0) {
        give_up();
        return;
    }
    if (!S_ISREG(held.st_mode)) {
        errno = EINVAL;
        give_up();
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        give_up();
        return;
    }

    runOpenGapHook(path);

    if (lock != 0 && lockUntil(fd, lock, m.deadline) != 0) {
        give_up();
        return;
    }
    if (lock == 0) {
        // Nothing waited for: the file is the one the name named at the
        // open, whatever a save has made of the name since.
    } else if (mode == kOpenCreate || mode == kOpenCreateNew) {
        // Between open and lock the file may have been renamed away (a save
        // moving it over its album): then the locked file is not ours to
        // empty.
        struct stat named;
        const bool renamed = ::stat(path, &named) != 0 || !sameFile(held, named);
        if (renamed) {
            errno = ESTALE;
            give_up();
            return;
        }
        if (mode == kOpenCreate && ::ftruncate(fd, 0) != 0) {
            give_up();
            return;
        }
        held.st_size = 0;
    } else {
        // Likewise a save may have renamed its new file over the name
        // before we got the lock: the file we hold is then the old one,
        // which nobody will see again. Holding it read-write would let a
        // later save throw the other save away.
        struct stat named;
        if (::fstat(fd, &held) != 0) {
            give_up();
            return;
        }
        if (::stat(path, &named) != 0 || !sameFile(held, named)) {
            errno = ESTALE;
            give_up();
            return;
        }
    }

    if (!m.buf) m.buf.reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (!m.loans) m.loans.reset(new (std::nothrow) std::atomic<int>(0));
    if (!m.buf || !m.loans) {
        errno = ENOMEM;
        give_up();
        return;
    }
    m.fd = fd;
    m.fileSize = static_cast<std::uint64_t>(held.st_size);
    m.identity = identityOf(held);
}

void IStream::close() {
    Impl& m = *impl_;
    if (m.fd < 0) return;
    if (m.dir == Impl::Dir::Writing && !m.failed) Impl::flush(*this);
    const bool faulted = faultTriggered(FaultKind::Close);
    // The descriptor is gone after close(2) whatever it reports.
    if (::close(m.fd) != 0 || faulted) {
        m.noteError(faulted ? faultError(FaultKind::Close) : errno);
        Impl::markFailed(*this);
    }
    Impl::forget(*this);
}

void IStream::closeInBackground() {
    Impl& m = *impl_;
    if (m.fd < 0) return;
    if (m.dir == Impl::Dir::Writing && pcur_ != m.buf.get()) {
        close();
        return;
    }
    // Closing the last descriptor of a replaced file frees its blocks,
    // tens of milliseconds for a large album, which nobody waits for.
    struct Closing : workers::Job {
        int fd = -1;
        void run() override { ::close(fd); }
        void finished() override { delete this; }
    };
    auto* closing = new (std::nothrow) Closing;
    if (closing == nullptr) {
        close();
        return;
    }
    closing->fd = m.fd;
    // Counted as a close, whose failure, injected or not, changes nothing.
    (void)faultTriggered(FaultKind::Close);
    Impl::forget(*this);
    workers::queue(closing);
}

bool IStream::isOpen() const {
    return impl_->fd >= 0;
}

bool IStream::isReadOnly() const {
    return impl_->fd >= 0 && (impl_->mode == kOpenReadOnly || impl_->mode == kOpenReadUnlocked);
}

bool IStream::releaseReadLock() {
    if (impl_->fd < 0 || impl_->mode != kOpenReadOnly) return false;
    int rc;
    do {
        rc = ::flock(impl_->fd, LOCK_UN);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

int IStream::fail() const {
    return impl_->failed ? 1 : 0;
}

int IStream::bad() const {
    return impl_->damaged ? 1 : 0;
}

void IStream::clear() {
    Impl& m = *impl_;
    m.failed = false;
    m.damaged = false;
    m.error = 0;
    if (m.dir == Impl::Dir::Reading) gend_ = m.buf.get() + m.readLen;
    if (m.dir == Impl::Dir::Writing) pend_ = m.buf.get() + kBufferSize;
}

void IStream::setFailed() {
    Impl::markFailed(*this);
}

int IStream::error() const {
    return impl_->error;
}

const FileIdentity& IStream::identity() const {
    return impl_->identity;
}

IStream::Loan& IStream::Loan::operator=(Loan&& other) noexcept {
    if (this != &other) {
        giveBack();
        count_ = other.count_;
        other.count_ = nullptr;
    }
    return *this;
}

void IStream::Loan::giveBack() noexcept {
    if (count_ != nullptr) count_->fetch_sub(1, std::memory_order_release);
    count_ = nullptr;
}

const unsigned char* IStream::lend(std::size_t length, Loan& loan) {
    if (length > static_cast<std::size_t>(gend_ - gcur_)) return nullptr;
    loan.giveBack();
    impl_->loans->fetch_add(1, std::memory_order_relaxed);
    loan.count_ = impl_->loans.get();
    const unsigned char* bytes = gcur_;
    gcur_ += length;
    return bytes;
}

bool IStream::readAt(std::uint64_t position, void* buffer, std::size_t length) const {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    if (impl_->fd >= 0 && !faultTriggered(FaultKind::Read)) {
        while (done < length) {
            const ssize_t n =
                ::pread(impl_->fd, out + done, length - done, static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    if (done < length) std::memset(out + done, 0, length - done);
    return done == length;
}

std::shared_ptr<const char> IStream::mapAt(std::uint64_t position, std::size_t length,
                                           bool& readFailed) const {
    const Impl& m = *impl_;
    readFailed = false;
    // Only a file opened for reading alone: one this process may write can
    // be shortened under the mapping (a temporary file made again), and a
    // page past the end would end the process instead of failing a read.
    if (m.fd < 0 || m.mode != kOpenReadOnly || length == 0 || position > m.fileSize ||
        length > m.fileSize - position)
        return {};
    // A mapping is a read: an injected read fault fails it.
    if (faultTriggered(FaultKind::Read)) {
        readFailed = true;
        return {};
    }
    // Mapped through an open of its own: a mapping keeps what it was made
    // from open, and the stream's own holds the file's sharing lock, which
    // must go when the stream closes.
    const std::string self = "/proc/self/fd/" + std::to_string(m.fd);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat mine {
    }, theirs{};
    const bool same = ::fstat(fd, &mine) == 0 && ::fstat(m.fd, &theirs) == 0 &&
                      mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = position / page * page;
    const std::size_t span = length + static_cast<std::size_t>(position - start);
    void* mapped =
        same ? ::mmap(nullptr, span, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start))
             : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return {};
    const char* at = static_cast<const char*>(mapped) + (position - start);
    return std::shared_ptr<const char>(at, [mapped, span](const char*) { ::munmap(mapped, span); });
}

IStream& IStream::readSlow(void* buffer, std::size_t length) {
    Impl& m = *impl_;
    auto* out = static_cast<unsigned char*>(buffer);
    if (!m.canRead() || m.failed) {
        if (length != 0) std::memset(out, 0, length);
        Impl::markFailed(*this);
        return *this;
    }
    if (length == 0) return *this;
    if (m.dir != Impl::Dir::Reading && !Impl::startReading(*this)) {
        std::memset(out, 0, length);
        return *this;
    }
    for (;;) {
        const std::size_t take = std::min(length, static_cast<std::size_t>(gend_ - gcur_));
        if (take != 0) {
            std::memcpy(out, gcur_, take);
            gcur_ += take;
            out += take;
            length -= take;
        }
        if (length == 0) break;
        if (Impl::refill(*this) <= 0) {
            std::memset(out, 0, length);
            Impl::markFailed(*this);
            break;
        }
    }
    return *this;
}

IStream& IStream::writeSlow(const void* buffer, std::size_t length) {
    Impl& m = *impl_;
    if (!m.canWrite() || m.failed) {
        Impl::markFailed(*this);
        return *this;
    }
    if (length == 0) return *this;
    if (m.dir != Impl::Dir::Writing) Impl::startWriting(*this);
    const auto* in = static_cast<const unsigned char*>(buffer);
    // A buffer's worth or more goes to the file with what is pending,
    // without passing through the buffer.
    if (length >= kBufferSize) {
        if (!m.failed) Impl::flush(*this, in, length);
        return *this;
    }
    for (;;) {
        const std::size_t take = std::min(length, static_cast<std::size_t>(pend_ - pcur_));
        if (take != 0) {
            std::memcpy(pcur_, in, take);
            pcur_ += take;
            in += take;
            length -= take;
        }
        if (length == 0) break;
        if (!Impl::flush(*this)) break;
    }
    return *this;
}

unsigned char* IStream::writeRoomSlow(std::size_t length) {
    Impl& m = *impl_;
    if (!m.canWrite() || m.failed || length > kBufferSize) {
        Impl::markFailed(*this);
        return nullptr;
    }
    if (m.dir != Impl::Dir::Writing) Impl::startWriting(*this);
    if (static_cast<std::size_t>(pend_ - pcur_) < length && !Impl::flush(*this)) return nullptr;
    return pcur_;
}

std::uint64_t IStream::tell() const {
    return Impl::position(*this);
}

void IStream::seek(std::uint64_t position) {
    Impl& m = *impl_;
    if (m.fd < 0) {
        Impl::markFailed(*this);
        return;
    }
    if (m.failed) return;
    switch (m.dir) {
        case Impl::Dir::Reading:
            if (position >= m.bufPos && position - m.bufPos <= m.readLen) {
                gcur_ = m.buf.get() + (position - m.bufPos);
                return;
            }
            break;
        case Impl::Dir::Writing:
            if (position == tell()) return;
            if (!Impl::flush(*this)) return;
            break;
        case Impl::Dir::Idle:
            if (position == m.bufPos) return;
            break;
    }
    Impl::goIdle(*this, position);
    m.readChunk = kSeekChunk;
}

void IStream::skip(std::uint64_t length) {
    seek(tell() + length);
    if (impl_->dir == Impl::Dir::Idle) impl_->readChunk = kSkipChunk;
}

std::uint64_t IStream::size() const {
    const Impl& m = *impl_;
    if (m.fd < 0) return 0;
    if (m.dir == Impl::Dir::Writing) return std::max(m.fileSize, tell());
    return m.fileSize;
}

std::uint64_t IStream::remaining() const {
    const std::uint64_t end = size();
    const std::uint64_t pos = tell();
    return pos < end ? end - pos : 0;
}

int IStream::sync() {
    Impl& m = *impl_;
    if (m.fd < 0) {
        Impl::markFailed(*this);
        return -1;
    }
    if (m.failed) return -1;
    if (m.dir == Impl::Dir::Writing && !Impl::flush(*this)) return -1;
    if (faultTriggered(FaultKind::Sync)) {
        errno = faultError(FaultKind::Sync);
        m.noteError(errno);
        Impl::markFailed(*this);
        return -1;
    }
    int rc;
    do {
        rc = ::fsync(m.fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m.noteError(errno);
        Impl::markFailed(*this);
        return -1;
    }
    return 0;
}

int IStream::remove(const char* path) {
    return deleteFile(path);
}
