// The messages between readPictureInfos and its worker processes, apart
// from both ends so that the worker program holds no more of the library
// than it needs.
#include <cstring>

#include "platform/metadata/info_reader_processes.h"

namespace picture_workers {

namespace {

// The messages, in the byte order of the machine (both ends are built
// together; the hello's version keeps out a worker of another build):
//   hello:   'H', kFormatVersion (8 bytes)
//   claim:   'C', index (8 bytes)
//   info:    'I', index (8 bytes), body length (4 bytes), body:
//            taken source, flags (1 parsed, 2 damaged, 4 and 8 the
//            file's fault, 0 to 3), orientation (a byte each), width, height (4 bytes each), then
//            the date taken, title and description (each a 4-byte length and its bytes), the number
//            of keywords (4 bytes) and each keyword as a text.
//   request: 'R', index (8 bytes), path length (4 bytes), the path.
constexpr char kHelloTag = 'H';
constexpr char kClaimTag = 'C';
constexpr char kInfoTag = 'I';
constexpr char kRequestTag = 'R';
constexpr std::size_t kTagAndIndex = 1 + 8;
constexpr std::size_t kInfoHead = kTagAndIndex + 4;
constexpr unsigned kParsedFlag = 1;
constexpr unsigned kDamagedFlag = 2;
constexpr unsigned kFaultShift = 2;
constexpr unsigned kFaultFlags = 3u << kFaultShift;
// "YYYY-MM-DD HH:MM:SS", with room.
constexpr std::size_t kMostTakenBytes = 32;

void putBytes(std::string& out, const void* bytes, std::size_t size) {
    out.append(static_cast<const char*>(bytes), size);
}

void put32(std::string& out, std::uint32_t value) {
    putBytes(out, &value, sizeof value);
}

void put64(std::string& out, std::uint64_t value) {
    putBytes(out, &value, sizeof value);
}

// `text`, cut at a character's start to at most `most` bytes.
void putText(std::string& out, const std::string& text, std::size_t most) {
    std::size_t size = text.size();
    if (size > most) {
        size = most;
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    }
    put32(out, std::uint32_t(size));
    out.append(text, 0, size);
}

// Reads fields off the front of a message body, never past its end.
struct Cursor {
    std::string_view rest;
    bool ok = true;

    bool take(void* into, std::size_t size) {
        if (!ok || rest.size() < size) return ok = false;
        std::memcpy(into, rest.data(), size);
        rest.remove_prefix(size);
        return true;
    }
    std::uint32_t u32() {
        std::uint32_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    std::uint8_t u8() {
        std::uint8_t value = 0;
        take(&value, sizeof value);
        return value;
    }
    bool text(std::string& into, std::size_t most) {
        const std::uint32_t size = u32();
        if (!ok || size > most || size > rest.size()) return ok = false;
        into.assign(rest.data(), size);
        rest.remove_prefix(size);
        return true;
    }
};

bool decodeBody(std::string_view body, TPictureInfo& info) {
    Cursor in{body};
    const std::uint8_t source = in.u8();
    const std::uint8_t flags = in.u8();
    const std::uint8_t orientation = in.u8();
    const auto width = std::int32_t(in.u32());
    const auto height = std::int32_t(in.u32());
    if (!in.ok || source > std::uint8_t(TTakenSource::FileTime) ||
        (flags & ~(kParsedFlag | kDamagedFlag | kFaultFlags)) != 0 || orientation > 8 ||
        width < 0 || height < 0)
        return false;
    info.takenSource = TTakenSource(source);
    info.parsed = (flags & kParsedFlag) != 0;
    info.damaged = (flags & kDamagedFlag) != 0;
    info.fault = PictureDamage((flags & kFaultFlags) >> kFaultShift);
    info.orientation = orientation;
    info.width = width;
    info.height = height;
    if (!in.text(info.taken, kMostTakenBytes) || !in.text(info.title, kMostTextBytes) ||
        !in.text(info.description, kMostTextBytes))
        return false;
    const std::uint32_t count = in.u32();
    if (!in.ok || count > kMostKeywordBytes) return false;
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string word;
        if (!in.text(word, kMostKeywordBytes - bytes)) return false;
        bytes += word.size();
        info.keywords.push_back(std::move(word));
    }
    return in.rest.empty();
}

}  // namespace

void appendHello(std::string& out) {
    out.push_back(kHelloTag);
    put64(out, kFormatVersion);
}

void appendClaim(std::string& out, std::uint64_t index) {
    out.push_back(kClaimTag);
    put64(out, index);
}

void appendInfo(std::string& out, std::uint64_t index, const TPictureInfo& info) {
    out.push_back(kInfoTag);
    put64(out, index);
    const std::size_t lengthAt = out.size();
    put32(out, 0);
    out.push_back(char(std::uint8_t(info.takenSource)));
    out.push_back(char((info.parsed ? kParsedFlag : 0) | (info.damaged ? kDamagedFlag : 0) |
                       ((unsigned(info.fault) << kFaultShift) & kFaultFlags)));
    out.push_back(char(info.orientation >= 0 && info.orientation <= 8 ? info.orientation : 0));
    put32(out, std::uint32_t(info.width > 0 ? info.width : 0));
    put32(out, std::uint32_t(info.height > 0 ? info.height : 0));
    putText(out, info.taken, kMostTakenBytes);
    putText(out, info.title, kMostTextBytes);
    putText(out, info.description, kMostTextBytes);
    std::uint32_t count = 0;
    std::size_t bytes = 0;
    const std::size_t countAt = out.size();
    put32(out, 0);
    for (const std::string& word : info.keywords) {
        if (bytes + word.size() > kMostKeywordBytes || count == kMostKeywordBytes) break;
        bytes += word.size();
        putText(out, word, kMostKeywordBytes);
        ++count;
    }
    std::memcpy(out.data() + countAt, &count, sizeof count);
    const auto body = std::uint32_t(out.size() - lengthAt - 4);
    std::memcpy(out.data() + lengthAt, &body, sizeof body);
}

bool appendRequest(std::string& out, std::uint64_t index, std::string_view path) {
    if (path.size() > kMostPathBytes) return false;
    out.push_back(kRequestTag);
    put64(out, index);
    put32(out, std::uint32_t(path.size()));
    out.append(path);
    return true;
}

TDecoded decodeMessage(std::string_view data, std::uint64_t& index, TPictureInfo& info,
                       std::size_t& used) {
    if (data.empty()) return TDecoded::Incomplete;
    if (data[0] != kHelloTag && data[0] != kClaimTag && data[0] != kInfoTag)
        return TDecoded::Corrupt;
    if (data.size() < kTagAndIndex) return TDecoded::Incomplete;
    std::memcpy(&index, data.data() + 1, sizeof index);
    if (data[0] == kHelloTag) {
        if (index != kFormatVersion) return TDecoded::Corrupt;
        used = kTagAndIndex;
        return TDecoded::Hello;
    }
    if (data[0] == kClaimTag) {
        used = kTagAndIndex;
        return TDecoded::Claim;
    }
    if (data.size() < kInfoHead) return TDecoded::Incomplete;
    std::uint32_t body = 0;
    std::memcpy(&body, data.data() + kTagAndIndex, sizeof body);
    if (body > kMostMessageBytes - kInfoHead) return TDecoded::Corrupt;
    if (data.size() - kInfoHead < body) return TDecoded::Incomplete;
    used = kInfoHead + body;
    info = TPictureInfo{};
    if (decodeBody(data.substr(kInfoHead, body), info)) return TDecoded::Info;
    info = TPictureInfo{};
    info.damaged = true;
    return TDecoded::Unreadable;
}

TDecoded decodeRequest(std::string_view data, std::uint64_t& index, std::string& path,
                       std::size_t& used) {
    if (data.empty()) return TDecoded::Incomplete;
    if (data[0] != kRequestTag) return TDecoded::Corrupt;
    if (data.size() < kInfoHead) return TDecoded::Incomplete;
    std::memcpy(&index, data.data() + 1, sizeof index);
    std::uint32_t length = 0;
    std::memcpy(&length, data.data() + kTagAndIndex, sizeof length);
    if (length > kMostPathBytes) return TDecoded::Corrupt;
    if (data.size() - kInfoHead < length) return TDecoded::Incomplete;
    path.assign(data.data() + kInfoHead, length);
    used = kInfoHead + length;
    return TDecoded::Request;
}

}  // namespace picture_workers
