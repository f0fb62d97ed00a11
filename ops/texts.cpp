/*
 * Brings user-given names and texts into the form the album stores, or refuses them with a reason.
 * Both entry points check the UTF-8 first, because composing and counting characters depend on it,
 * and measure the length last, on the composed bytes that will be stored. Category names are also
 * trimmed and kept off the name of the search results, which is compared with letter case ignored.
 */
#include "ops/texts.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "frame/frame.h"
#include "ops/refusal.h"
#include "platform/objects/casefold.h"
#include "platform/objects/tab.h"

namespace ops {

namespace {

constexpr std::size_t kMaxText = 4095;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one for each
// character of valid text: "é" is C3 A9 and counts once.
std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

bool blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

constexpr const char* kNoBreakSpace = "\xC2\xA0";

// Blanks and no-break spaces at either end.
std::string trimmed(const std::string& text) {
    // `from` never passes `to`, so the unsigned `to - from` cannot wrap; a text of blanks alone
    // ends with both equal and gives an empty string.
    std::size_t from = 0, to = text.size();
    for (;;) {
        if (from < to && blank(static_cast<unsigned char>(text[from]))) {
            ++from;
        } else if (to - from >= 2 && text.compare(from, 2, kNoBreakSpace) == 0) {
            from += 2;
        } else {
            break;
        }
    }
    for (;;) {
        if (to > from && blank(static_cast<unsigned char>(text[to - 1]))) {
            // The no-break space is matched below as its whole byte pair: "à" is C3 A0, and
            // cutting on a last byte of A0 alone would split it.
            --to;
        } else if (to - from >= 2 && text.compare(to - 2, 2, kNoBreakSpace) == 0) {
            to -= 2;
        } else {
            break;
        }
    }
    return text.substr(from, to - from);
}

bool hasControl(const std::string& text) {
    // Read as unsigned, since a signed char would make the bytes of accented letters negative and
    // so less than 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string composed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    // Text already in NFC is returned as it came, without a conversion back to UTF-8.
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return text;
    // ICU calls do nothing when handed a failed status, so a failure of the check above must be
    // cleared before normalizing. If normalizing fails too, the text is returned unchanged.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string categoryName(const std::string& given) {
    if (!validUtf8(given))
        refuse(Kind::Invalid, "the category name " + quoted(given) + " is not valid UTF-8");
    const std::string name = composed(trimmed(given));
    // Checked after trimming, so a tab at either end is simply dropped while one inside the name
    // is refused.
    if (hasControl(name))
        refuse(Kind::Invalid, "the category name " + quoted(name) + " holds a control character");
    if (name.empty()) refuse(Kind::Usage, "a category name cannot be empty or blank");
    const std::size_t limit = std::size_t(TTab::kNameSize - 1);
    // The limit is in bytes, not characters, so the message gives both numbers: 10 letters "é" are
    // 10 characters in 20 bytes.
    if (name.size() > limit)
        refuse(Kind::Invalid, "the category name " + quoted(name) +
                                  " is too long: " + std::to_string(characters(name)) +
                                  " characters in " + std::to_string(name.size()) +
                                  " bytes, and a name holds at most " + std::to_string(limit) +
                                  " bytes (as many plain letters, fewer accented ones)");
    // Needs the composed name: the comparison folds case but does not normalize, so differently
    // composed spellings of one name would not match.
    if (isFoundName(name))
        refuse(
            Kind::Invalid,
            "the name " + quoted(name) +
                " is kept for search results (find --keep puts them there); choose another name");
    return name;
}

std::string pictureText(const std::string& given, const char* what) {
    if (!validUtf8(given))
        refuse(Kind::Invalid, std::string("the ") + what + " is not valid UTF-8");
    // Listings show one picture a line.
    if (hasControl(given))
        refuse(Kind::Invalid, std::string("the ") + what + " holds a control character");
    std::string text = composed(given);
    // Measured after composing, which can shorten a text: "e" with a combining acute accent takes
    // 3 bytes, the composed "é" 2. Empty text passes, and blanks at the ends stay.
    if (text.size() > kMaxText)
        refuse(Kind::Invalid, std::string("the ") + what +
                                  " is too long: " + std::to_string(characters(text)) +
                                  " characters in " + std::to_string(text.size()) +
                                  " bytes, and at most " + std::to_string(kMaxText) + " bytes fit");
    return text;
}

bool isFoundName(const std::string& name) {
    return sameIgnoringCase(name, loadText(kTextFound));
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Walks the text one character at a time: the lead byte gives the length and the first bits, and
// each following byte adds six. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
bool validUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length;
        char32_t value;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        // A character cut off by the end of the text is refused here, before its missing bytes
        // would be read.
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by the length in bytes and holds the smallest value that needs it: C0
        // 80 decodes to 0, less than 0x80, and is refused as overlong.
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t i = 0, j = 0;
    // Each side moves on by the bytes of its own character, so two letters that match may differ
    // in encoded length.
    while (i < a.size() && j < b.size()) {
        char32_t x = 0, y = 0;
        i += casefold::decode(p + i, a.size() - i, x);
        j += casefold::decode(q + j, b.size() - j, y);
        if (casefold::fold(x) != casefold::fold(y)) return false;
    }
    // Both must be used up, or "Beach" would equal "Beaches".
    return i == a.size() && j == b.size();
}

}  // namespace ops
