// Opening picture files without blocking, for printing and for album serve.
#include "platform/print/picturefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system/picturebytes.h"

// Opens a picture by path and answers questions about it through the one descriptor it holds. The
// constructor settles why_ once, and the other methods give up early unless it is Ok, so a failed
// open needs no separate check. Whole and partial reads pass their own offsets to pread and leave
// the descriptor's position alone; only source() moves it. The destructor closes the descriptor.
PictureFile::PictureFile(const std::string& path) {
    struct stat named {};
    if (path.empty() || ::stat(path.c_str(), &named) != 0) {
        why_ = errno == EACCES ? PictureCheck::Unreadable : PictureCheck::Missing;
        return;
    }
    if (!S_ISREG(named.st_mode)) {
        why_ = PictureCheck::NotRegular;
        return;
    }
    do {
        // Without O_NONBLOCK, opening a FIFO swapped in after the stat would wait for a writer.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        why_ = errno == ENOENT ? PictureCheck::Missing : PictureCheck::Unreadable;
        return;
    }
    // The name may have been given to something else meanwhile.
    if (::fstat(fd_, &status_) != 0 || !S_ISREG(status_.st_mode)) {
        why_ = PictureCheck::NotRegular;
        return;
    }
    why_ = PictureCheck::Ok;
}

PictureFile::~PictureFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PictureFile::name() const {
    if (why_ != PictureCheck::Ok) return {};
    const std::string name = "/proc/self/fd/" + std::to_string(fd_);
    struct stat opened {
    }, named{};
    // stat follows the /proc link, so equal device and inode numbers prove that the name leads to
    // the open file. The name works only while this object keeps the descriptor open.
    if (::fstat(fd_, &opened) != 0 || ::stat(name.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        return {};
    }
    return name;
}

VipsSource* PictureFile::source() const {
    // A duplicated descriptor shares its file position with fd_, so an earlier source may have
    // left it anywhere. For the same reason, two sources of one file must not be read in turns.
    if (why_ != PictureCheck::Ok || ::lseek(fd_, 0, SEEK_SET) != 0) return nullptr;
    return vips_source_new_from_descriptor(fd_);  // takes a duplicate
}

PictureCheck PictureFile::read(std::string& bytes, long long maxBytes) const {
    bytes.clear();
    if (why_ != PictureCheck::Ok) return why_;
    struct stat now {};
    if (::fstat(fd_, &now) != 0) return PictureCheck::Unreadable;
    if (maxBytes < 0 || now.st_size > maxBytes) return PictureCheck::TooLarge;
    // One byte past the limit tells a file that grew while it was read.
    const std::size_t most = std::size_t(maxBytes) + 1;
    // The spare byte lets an unchanged file finish without growing the buffer: 1000 bytes get
    // 1001, the first pread can bring 1000 and the next answers 0.
    bytes.resize(std::min(most, std::size_t(now.st_size) + 1));
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() >= most) break;
            // Reached only when the file outgrew its size at fstat; doubling stops at maxBytes +
            // 1.
            bytes.resize(std::min(most, bytes.size() * 2));
        }
        const ssize_t n = ::pread(fd_, bytes.data() + have, bytes.size() - have, off_t(have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            bytes.clear();
            return PictureCheck::Unreadable;
        }
        if (n == 0) break;
        have += std::size_t(n);
    }
    if (have > std::size_t(maxBytes)) {
        bytes.clear();
        return PictureCheck::TooLarge;
    }
    bytes.resize(have);
    return PictureCheck::Ok;
}

PictureCheck PictureFile::wholeness() const {
    if (why_ != PictureCheck::Ok) return why_;
    // Judges by the size recorded at opening, not the present one.
    switch (pictureDamageOf(fd_, status_.st_size)) {
        case PictureDamage::Empty:
            return PictureCheck::Empty;
        case PictureDamage::CutShort:
            return PictureCheck::CutShort;
        case PictureDamage::NotAPicture:  // libvips may know more formats
        case PictureDamage::None:
            break;
    }
    return PictureCheck::Ok;
}

long long PictureFile::readAt(char* into, std::size_t size, long long offset) const {
    if (why_ != PictureCheck::Ok || offset < 0) return -1;
    for (;;) {
        const ssize_t n = ::pread(fd_, into, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // May be fewer bytes than asked for; only 0 means the end when size is not 0.
        return n;
    }
}
