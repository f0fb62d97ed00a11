// Picture metadata through exiv2. exiv2 is handed the bytes, not the name,
// so nothing can swap a FIFO in between the check and the read.
#include "platform/metadata/picture_info.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <unordered_set>

#include "platform/metadata/box_limits.h"
#include "platform/metadata/xmp_limits.h"

namespace {

// Larger files are no pictures a user keeps in an album; they are not
// handed to the parser (their file time still gives a date).
constexpr off_t kLargestParsed = off_t(2) << 30;
// What is read of a file before exiv2 sees it.
constexpr std::size_t kHeadBytes = 256 * 1024;

void setUpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The library never prints on its own.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP toolkit must be set up before threads use it.
        Exiv2::XmpParser::initialize();
        std::atexit([] { Exiv2::XmpParser::terminate(); });
    });
}

std::string trimmed(std::string text) {
    std::size_t begin = 0;
    while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    std::size_t end = text.size();
    while (end > begin &&
           (std::isspace(static_cast<unsigned char>(text[end - 1])) || text[end - 1] == '\0')) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// An XMP language alternative gives its default text; other values their
// plain text.
std::string xmpText(const Exiv2::Xmpdatum& datum) {
    if (datum.typeId() == Exiv2::langAlt) {
        const auto& alt = dynamic_cast<const Exiv2::LangAltValue&>(datum.value());
        const auto it = alt.value_.find("x-default");
        if (it != alt.value_.end()) return trimmed(it->second);
        if (!alt.value_.empty()) return trimmed(alt.value_.begin()->second);
        return {};
    }
    return trimmed(datum.toString());
}

std::string exifText(const Exiv2::ExifData& exif, const char* key) {
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it != exif.end() ? trimmed(it->toString()) : std::string();
}

std::string xmpValue(const Exiv2::XmpData& xmp, const char* key) {
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it != xmp.end() ? xmpText(*it) : std::string();
}

std::string iptcValue(const Exiv2::IptcData& iptc, const char* key) {
    const auto it = iptc.findKey(Exiv2::IptcKey(key));
    return it != iptc.end() ? trimmed(it->toString()) : std::string();
}

// The keywords met so far, each once, and their bytes.
struct KeywordList {
    TPictureInfo& info;
    std::unordered_set<std::string> seen;
    std::size_t bytes = 0;

    void add(std::string word) {
        word = trimmed(std::move(word));
        if (word.empty() || bytes + word.size() > kMostKeywordBytes || !seen.insert(word).second)
            return;
        bytes += word.size();
        info.keywords.push_back(std::move(word));
    }
};

void readDate(TPictureInfo& info, const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
              const Exiv2::IptcData& iptc) {
    for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
        info.taken = normalizeTakenDate(exifText(exif, key));
        if (!info.taken.empty()) {
            info.takenSource = TTakenSource::Exif;
            return;
        }
    }
    for (const char* key :
         {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate"}) {
        info.taken = normalizeTakenDate(xmpValue(xmp, key));
        if (!info.taken.empty()) {
            info.takenSource = TTakenSource::Xmp;
            return;
        }
    }
    std::string date = iptcValue(iptc, "Iptc.Application2.DateCreated");
    if (!date.empty()) {
        const std::string time = iptcValue(iptc, "Iptc.Application2.TimeCreated");
        info.taken = normalizeTakenDate(time.empty() ? date : date + "T" + time);
        if (!info.taken.empty()) info.takenSource = TTakenSource::Iptc;
    }
}

// At most kMostTextBytes, not cutting a UTF-8 sequence.
std::string bounded(std::string text) {
    if (text.size() <= kMostTextBytes) return text;
    std::size_t cut = kMostTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

void readTexts(TPictureInfo& info, const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
               const Exiv2::IptcData& iptc) {
    info.title = xmpValue(xmp, "Xmp.dc.title");
    if (info.title.empty()) info.title = iptcValue(iptc, "Iptc.Application2.ObjectName");
    info.description = xmpValue(xmp, "Xmp.dc.description");
    if (info.description.empty()) {
        info.description = iptcValue(iptc, "Iptc.Application2.Caption");
    }
    if (info.description.empty()) {
        info.description = exifText(exif, "Exif.Image.ImageDescription");
    }
    info.title = bounded(std::move(info.title));
    info.description = bounded(std::move(info.description));
    KeywordList keywords{info, {}};
    for (const auto& datum : xmp) {
        if (datum.key() != "Xmp.dc.subject") continue;
        for (long i = 0; i < datum.count() && keywords.bytes < kMostKeywordBytes; ++i)
            keywords.add(datum.toString(i));
    }
    for (const auto& datum : iptc) {
        if (datum.key() == "Iptc.Application2.Keywords") keywords.add(datum.toString());
    }
    const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->count() > 0) {
        const long value = orientation->toLong(0);
        if (value >= 1 && value <= 8) info.orientation = int(value);
    }
}

std::string fileTimeDate(const struct stat& held) {
    std::tm local{};
    const std::time_t when = held.st_mtim.tv_sec;
    if (localtime_r(&when, &local) == nullptr) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// exiv2's readers of films (which it counts as image types, and picks for a
// HEIC by its boxes): they size their buffers by what a file claims, a few
// bytes asked 64 MiB, and they read no picture's metadata.
bool filmReader(int type) {
    // Their image types, as exiv2's riffvideo.hpp, matroskavideo.hpp,
    // quicktimevideo.hpp and asfvideo.hpp number them (the last does not
    // build on its own).
    constexpr int kRiff = 20, kMatroska = 21, kQuickTime = 22, kAsf = 24;
    return type == kRiff || type == kMatroska || type == kQuickTime || type == kAsf;
}

// Hands exiv2 `size` bytes at `data`; false when it did not read them, with
// `info.damaged` set when it knew their kind.
bool parseBytes(const void* data, std::size_t size, TPictureInfo& info) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!xmpWithinLimits(bytes, size) ||
        (looksLikeMediaBoxes(bytes, size) && !mediaBoxesWithinFile(bytes, size))) {
        // Hostile: never handed to the parser, and nothing more to try.
        info.damaged = true;
        return true;
    }
    setUpOnce();
    TPictureInfo read;
    bool known = false;
    try {
        if (filmReader(
                Exiv2::ImageFactory::getType(static_cast<const Exiv2::byte*>(data), long(size))))
            return false;
        auto image = Exiv2::ImageFactory::open(static_cast<const Exiv2::byte*>(data), long(size));
        if (image.get() == nullptr) return false;
        known = true;
        image->readMetadata();
        readDate(read, image->exifData(), image->xmpData(), image->iptcData());
        readTexts(read, image->exifData(), image->xmpData(), image->iptcData());
        // A size field past 2^31 comes back negative: unknown, not a size.
        read.width = image->pixelWidth() > 0 ? image->pixelWidth() : 0;
        read.height = image->pixelHeight() > 0 ? image->pixelHeight() : 0;
        read.parsed = true;
    } catch (...) {
        // Not a picture exiv2 knows, or damaged.
        info.damaged = known;
        return false;
    }
    info = std::move(read);
    return true;
}

bool readFully(int fd, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, into + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

void parse(int fd, off_t fileSize, TPictureInfo& info) {
    // A JPEG keeps its metadata in the segments before its pixels, so its
    // head is enough; reading it into a buffer of the thread's own keeps
    // the readers from queueing on the process's map lock, as mmap and
    // munmap per file do.
    thread_local std::string head;
    const std::size_t size = std::size_t(fileSize);
    const std::size_t headSize = size < kHeadBytes ? size : kHeadBytes;
    head.resize(headSize);
    if (!readFully(fd, head.data(), headSize)) return;
    const bool jpeg = headSize >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
                      static_cast<unsigned char>(head[1]) == 0xD8;
    if (headSize == size || jpeg) {
        if (parseBytes(head.data(), headSize, info) || headSize == size) return;
    }
    // Other formats point anywhere in the file, and a JPEG whose
    // metadata runs past its head is read whole.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return;
    parseBytes(mapped, size, info);
    ::munmap(mapped, size);
}

}  // namespace

std::string TPictureInfo::joinedKeywords() const {
    std::string joined;
    for (const std::string& word : keywords) {
        if (!joined.empty()) joined += ", ";
        joined += word;
    }
    return joined;
}

std::string normalizeTakenDate(const std::string& raw) {
    const std::string text = trimmed(raw);
    // YYYY?MM?DD with ':' or '-' between, then optionally [T ]HH:MM[:SS].
    if (!digits(text, 0, 4) || text.size() < 10 || !digits(text, 5, 2) || !digits(text, 8, 2)) {
        return {};
    }
    const char dateSep = text[4];
    if ((dateSep != ':' && dateSep != '-') || text[7] != dateSep) return {};
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    // Cameras write "0000:00:00 00:00:00" for a clock never set.
    if (std::stoi(text.substr(0, 4)) == 0 || month < 1 || month > 12 || day < 1 || day > 31) {
        return {};
    }
    std::string out = text.substr(0, 4) + "-" + text.substr(5, 2) + "-" + text.substr(8, 2);
    if (text.size() >= 16 && (text[10] == ' ' || text[10] == 'T') && digits(text, 11, 2) &&
        text[13] == ':' && digits(text, 14, 2)) {
        std::string seconds = "00";
        if (text.size() >= 19 && text[16] == ':' && digits(text, 17, 2)) {
            seconds = text.substr(17, 2);
        }
        if (std::stoi(text.substr(11, 2)) > 23 || std::stoi(text.substr(14, 2)) > 59) return {};
        out += " " + text.substr(11, 2) + ":" + text.substr(14, 2) + ":" + seconds;
    } else {
        out += " 00:00:00";
    }
    return out;
}

namespace {

// Opens `path` for reading without blocking; -1 unless it is a regular file.
int openRegular(const char* path, struct stat& held) {
    if (path == nullptr || *path == '\0') return -1;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A damaged file's date is unknown: its time is when it was copied or cut,
// not when the picture was taken, and whatever its head claims goes with
// the rest of it.
void judge(int fd, const struct stat& held, TPictureInfo& info) {
    info.fault = pictureDamageOf(fd, held.st_size);
    if (info.fault == PictureDamage::None) return;
    info.taken.clear();
    info.takenSource = TTakenSource::None;
}

void takeFileTime(const struct stat& held, TPictureInfo& info) {
    if (!info.taken.empty() || info.fault != PictureDamage::None) return;
    info.taken = fileTimeDate(held);
    if (!info.taken.empty()) info.takenSource = TTakenSource::FileTime;
}

}  // namespace

int readPictureInfo(const char* path, TPictureInfo& info) {
    info = TPictureInfo{};
    struct stat held;
    const int fd = openRegular(path, held);
    if (fd < 0) return 0;
    if (held.st_size > 0 && held.st_size <= kLargestParsed) parse(fd, held.st_size, info);
    judge(fd, held, info);
    ::close(fd);
    takeFileTime(held, info);
    return 1;
}

int readPictureFileTime(const char* path, TPictureInfo& info) {
    info = TPictureInfo{};
    struct stat held;
    const int fd = openRegular(path, held);
    if (fd < 0) return 0;
    judge(fd, held, info);
    ::close(fd);
    takeFileTime(held, info);
    return 1;
}
