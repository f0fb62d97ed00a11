/*
 * Turns what picture files say of themselves into texts and sizes to store or show. readInfos does
 * the reading, and the other functions work on values already read. Captions and keywords both
 * pass through storableText, so one set of cleaning and length rules holds for them.
 */
#include "ops/metadata.h"

#include "ops/texts.h"
#include "platform/metadata/info_reader.h"

namespace ops {

namespace {

// What a caption or keywords may hold, in bytes.
constexpr std::size_t kLongestText = 4095;

// Each byte from 0x80 up becomes two, which is why twice the size is reserved: E9 gives C3 A9.
std::string fromLatin1(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::vector<TPictureInfo> readInfos(const std::vector<std::string>& paths) {
    return readPictureInfos(paths);
}

std::string storableText(const std::string& raw) {
    const std::string text = validUtf8(raw) ? raw : fromLatin1(raw);
    std::string out;
    out.reserve(text.size());
    bool blank = false;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == ' ') {
            // A blank is held back until a visible byte follows, so leading and trailing ones
            // vanish: " a\n b " gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(' ');
        blank = false;
        out.push_back(static_cast<char>(c));
    }
    // Composed before measuring, as composing can change the length.
    out = composed(out);
    if (out.size() > kLongestText) {
        // out[cut] is the first byte dropped; if it continues a character, the cut moves back to
        // that character's start. A two-byte character at 4094 and 4095 is dropped whole, leaving
        // 4094 bytes.
        std::size_t cut = kLongestText;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::string metadataCaption(const TPictureInfo& info) {
    return storableText(info.captionText());
}

std::string metadataKeywords(const TPictureInfo& info) {
    return storableText(info.joinedKeywords());
}

const char* takenSourceName(TTakenSource source) {
    switch (source) {
        case TTakenSource::Exif:
            return "exif";
        case TTakenSource::Xmp:
            return "xmp";
        case TTakenSource::Iptc:
            return "iptc";
        case TTakenSource::FileTime:
            return "file";
        case TTakenSource::None:
            break;
    }
    return "none";
}

std::string faultName(PictureDamage fault) {
    switch (fault) {
        case PictureDamage::Empty:
            return "empty";
        case PictureDamage::NotAPicture:
            return "not a picture";
        case PictureDamage::CutShort:
            return "cut short";
        case PictureDamage::None:
            break;
    }
    return "";
}

DisplayedSize displayedSize(const TPictureInfo& info) {
    if (info.width <= 0 || info.height <= 0) return {};
    // Orientations 5 to 8 turn the picture a quarter: the stored rows are
    // shown as columns.
    const bool turned = info.orientation >= 5 && info.orientation <= 8;
    // 4000 by 3000 with orientation 6 gives 3000 by 4000.
    return turned ? DisplayedSize{info.height, info.width} : DisplayedSize{info.width, info.height};
}

std::string pixelSize(const TPictureInfo& info) {
    const DisplayedSize size = displayedSize(info);
    // Testing the width is enough: displayedSize gives two positive numbers or two zeros.
    if (size.width <= 0) return {};
    return std::to_string(size.width) + "\xC3\x97" + std::to_string(size.height);
}

}  // namespace ops
