/*
 * Gathers what is shown of an album, by two routes. categoryNamesOf opens the file itself and
 * walks its first sections with a SectionReader, giving nullopt at the first field that does not
 * fit. albumFacts, listCategories and listPictures work on an album or category already in memory.
 * holdBeforeOpening runs ahead of that load, and its result is passed on to albumFacts.
 */
#include "ops/listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "album/album.h"
#include "album/header.h"
#include "frame/frame.h"
#include "ops/album_items.h"
#include "ops/file_use.h"
#include "ops/metadata.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"

namespace ops {

namespace {

// The scan stops at size because a full field has no terminator: four bytes "ab\0c" give "ab",
// while "abcd" gives all four.
std::string headerText(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

// The first sections of an album file read in large blocks, with every
// length checked against what is left. A failed read or skip ends it.
class SectionReader {
public:
    SectionReader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    // Cannot wrap below zero: read and skip test against it before they move pos_.
    std::uint64_t left() const { return size_ - pos_; }

    bool read(void* out, std::size_t n) {
        if (n > left()) return false;
        // Served from the buffer only when the whole range lies in it; otherwise a block is read
        // anew from pos_. With start_ 0 and filled_ 65536, a read of 4 at 65534 would end at
        // 65538, so the buffer is refilled from 65534.
        if (pos_ < start_ || pos_ + n > start_ + filled_) {
            const std::size_t want = std::max<std::size_t>(kBlock, n);
            if (buffer_.size() < want) buffer_.resize(want);
            // Near the end the block shrinks to what is left, so a small file is not taken for a
            // failed read. It is still at least n, by the first check.
            const std::size_t get = static_cast<std::size_t>(std::min<std::uint64_t>(want, left()));
            std::size_t got = 0;
            while (got < get) {
                const ssize_t r =
                    pread(fd_, buffer_.data() + got, get - got, static_cast<off_t>(pos_ + got));
                if (r < 0 && errno == EINTR) continue;
                // Zero means the file ended before the size given to the constructor, for instance
                // because it was cut meanwhile; that fails as an error does.
                if (r <= 0) return false;
                got += static_cast<std::size_t>(r);
            }
            start_ = pos_;
            filled_ = got;
        }
        std::memcpy(out, buffer_.data() + (pos_ - start_), n);
        pos_ += n;
        return true;
    }
    // Moves the position without reading; a later read outside the buffer starts a new block
    // there. Comparing n with left() avoids pos_ + n, which a huge n could wrap.
    bool skip(std::uint64_t n) {
        if (n > left()) return false;
        pos_ += n;
        return true;
    }
    bool u16(std::uint16_t& v) {
        unsigned char b[2];
        if (!read(b, 2)) return false;
        // Low byte first whatever the host's order: 34 12 gives 0x1234.
        v = static_cast<std::uint16_t>(b[0] | b[1] << 8);
        return true;
    }
    bool u32(std::uint32_t& v) {
        unsigned char b[4];
        if (!read(b, 4)) return false;
        // Each byte is widened before its shift, so a top byte of 0x80 or more never lands in the
        // sign bit of an int.
        v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
        return true;
    }
    bool tag(const char (&expected)[3]) {
        char b[2];
        return read(b, 2) && b[0] == expected[0] && b[1] == expected[1];
    }
    // A container record: its tag and a count that fits the bytes left.
    bool container(std::uint32_t& count) {
        constexpr std::uint64_t kSmallestElement = 20;
        // With 100 bytes left, a count above 5 is refused. This keeps a damaged count from driving
        // a huge reserve in the caller.
        return tag("CN") && u32(count) && count <= left() / kSmallestElement;
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    int fd_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
    std::uint64_t start_ = 0;
    std::size_t filled_ = 0;
    std::vector<unsigned char> buffer_;
};

// The length test keeps memcmp inside the loaded text; a text shorter than 21 bytes matches
// nothing.
bool signatureIs(const char* signature, int textId) {
    constexpr std::size_t kCompared = 21;  // the blanks after "v1.02" vary
    const char* text = loadText(textId);
    return std::strlen(text) >= kCompared && std::memcmp(signature, text, kCompared) == 0;
}

// Fields are taken strictly in file order, since each one's place depends on the lengths before
// it. Names gathered before a failure are dropped: the caller gets every tab's name or nullopt.
std::optional<std::vector<std::string>> readCategoryNames(SectionReader& in) {
    unsigned char header[sizeof(TAlbumHeader)];
    if (!in.read(header, sizeof header)) return std::nullopt;
    const char* signature =
        reinterpret_cast<const char*>(header + offsetof(TAlbumHeader, signature));
    const auto level =
        static_cast<std::int16_t>(header[offsetof(TAlbumHeader, formatLevel)] |
                                  header[offsetof(TAlbumHeader, formatLevel) + 1] << 8);
    if (level < kFormatLevel) return std::nullopt;
    if (!signatureIs(signature, kTextSignature) && !signatureIs(signature, kTextSignatureV101) &&
        !signatureIs(signature, kTextSignatureV100))
        return std::nullopt;

    // The picture folders, stepped over.
    char bags[4];
    std::uint32_t folders = 0;
    // Each folder takes at least the two bytes of its length, so a count above half the bytes left
    // cannot be true.
    if (!in.read(bags, 4) || std::memcmp(bags, "BAGS", 4) != 0 || !in.u32(folders) ||
        folders > in.left() / 2)
        return std::nullopt;
    for (std::uint32_t i = 0; i < folders; ++i) {
        std::uint16_t length = 0;
        if (!in.u16(length) || length > kPathCapacity - 1 || !in.skip(length)) return std::nullopt;
    }

    // The group record, then each tab's name; its pictures stepped over.
    std::uint32_t base = 0, tabs = 0;
    std::uint16_t length = 0, word = 0;
    char name[TTab::kNameSize];
    if (!in.u32(base) || !in.u16(length) || length < 1 || length > 20 || !in.skip(length) ||
        !in.u16(word) || !in.container(tabs))
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(tabs);
    for (std::uint32_t t = 0; t < tabs; ++t) {
        std::uint32_t current = 0, pictures = 0;
        std::uint16_t id = 0;
        // The stored length includes the final zero, so a length of 1 is an empty name, and the
        // string built from the buffer cannot run past it. The 20ull keeps the product in 64 bits:
        // 300,000,000 pictures make 6,000,000,000 bytes.
        if (!in.u32(base) || !in.tag("TB") || !in.u16(length) || length < 1 ||
            length > TTab::kNameSize || !in.read(name, length) || name[length - 1] != '\0' ||
            !in.u16(word) || !in.u16(id) || id == 0 || !in.u32(current) ||
            !in.container(pictures) || current > pictures || !in.skip(20ull * pictures))
            return std::nullopt;
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

std::optional<std::vector<std::string>> categoryNamesOf(const std::string& file) {
    // Without blocking, and only a regular file: a FIFO in an album's place
    // must not hold a shell's completion up.
    const int fd = open(albumPath(file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::vector<std::string>> names;
    // Asked of the open descriptor, so type and size belong to the very file that is read, even if
    // its name passes to another meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        SectionReader in(fd, static_cast<std::uint64_t>(st.st_size));
        names = readCategoryNames(in);
    }
    close(fd);
    return names;
}

HoldBeforeOpening holdBeforeOpening(const std::string& file) {
    const std::string path = albumPath(file);
    HoldBeforeOpening hold;
    // The true asks what an edit would meet, as OpenedAlbum does for Access::Edit.
    hold.held = lockState(path, true) == LockState::Held;
    if (hold.held) hold.user = markedUser(path);
    return hold;
}

AlbumFacts albumFacts(OpenedAlbum& opened, const HoldBeforeOpening& before) {
    TAlbum& album = opened.album();
    const TAlbumHeader& header = album.getHeader();
    AlbumFacts facts;
    // Copied at the field's full size, zeros included, unlike the notice, which ends at its first
    // zero.
    facts.signature.assign(header.signature, sizeof header.signature);
    facts.notice = headerText(header.notice, sizeof header.notice);
    facts.version = header.version;
    facts.formatLevel = header.formatLevel;
    facts.user = before.user;
    // Opened to read, so what an edit would meet is asked of the file.
    if (album.isOnAlternateDrive() != 0) {
        facts.readOnly = "alternate picture drive";
    } else if (::access(album.getPath(), W_OK) != 0) {
        facts.readOnly = "read-only file";
    } else if (before.held) {
        // Comes last, so a file that is both read-only and in use is given as "read-only file";
        // facts.user still names the holder if one is known.
        facts.readOnly =
            before.user.empty() ? "in use by another program" : "in use by another album command";
    }
    facts.categories = static_cast<int>(opened.tabs().size());
    facts.pictures = album.getNumberImages();
    facts.currentCategory = album.getCurrentTab();
    facts.currentPicture = currentPictureOf(album);
    facts.foundCategory = album.getFoundTab();
    return facts;
}

Categories listCategories(const OpenedAlbum& album) {
    Categories out;
    const std::vector<TTab*> tabs = album.tabs();
    out.categories.reserve(tabs.size());
    for (TTab* tab : tabs) {
        const int count = pictureCount(tab);
        out.categories.push_back({tab, count});
        out.pictures += count;
    }
    return out;
}

// Works through 4096 entries at a time, so only one batch of paths and infos is in memory: 10,000
// go as 4096, 4096 and 1808. The path and info handed to each belong to the batch, so a callback
// must copy what it keeps.
int listPictures(TTab* category, bool readFiles,
                 const std::function<void(const ListedPicture&)>& each) {
    CAN* pictures = category->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    constexpr int kBatch = 4096;
    std::vector<TItem*> items;
    std::vector<std::string> paths;
    for (int start = 0; start < n; start += kBatch) {
        const int end = std::min(n, start + kBatch);
        items.clear();
        paths.clear();
        for (int i = start; i < end; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            // An entry that is no TItem is not handed on, yet it still counts in the n returned.
            if (item == nullptr) continue;
            items.push_back(item);
            paths.push_back(pathOf(item));
        }
        std::vector<TPictureInfo> infos;
        // infos is indexed in step with paths below, so readInfos has to give one entry for each
        // path, in the same order.
        if (readFiles) infos = readInfos(paths);
        for (std::size_t i = 0; i < items.size(); ++i)
            each({items[i], paths[i], readFiles ? &infos[i] : nullptr});
    }
    return n;
}

}  // namespace ops
