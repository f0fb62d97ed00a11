// Letter-case-blind comparison over UTF-8.
#include "platform/objects/casefold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace casefold {

namespace {

// A stray byte 0xFF decodes to 0x1100FF. Real characters end at 0x10FFFF, and fold() and loose()
// hand such values back unchanged, so a bad byte can match neither a real character nor a
// different bad byte.
constexpr char32_t kMalformed = 0x110000;  // + the byte: outside Unicode

inline unsigned char lowerAscii(unsigned char b) {
    return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

inline bool allAscii(std::string_view s) {
    for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

}  // namespace

// Reads s[0] unchecked, so callers must have at least one byte left. The result is at least 1 even
// for bad input, which is what keeps the scanning loops moving. Example: C3 A9 gives 3 from the
// lead byte, then (3 << 6) | 0x29 = 0xE9 with length 2.
std::size_t decode(const unsigned char* s, std::size_t n, char32_t& c) {
    unsigned char b = s[0];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    std::size_t len;
    char32_t v;
    char32_t min;
    if ((b & 0xE0) == 0xC0) {
        len = 2, v = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, v = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, v = b & 0x07, min = 0x10000;
    } else {
        c = kMalformed + b;
        return 1;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is not read past n.
    if (len > n) {
        c = kMalformed + b;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            c = kMalformed + b;
            // Only the lead byte is consumed, so the byte that broke the sequence gets its own
            // turn: C3 41 yields a malformed C3 and then 'A'.
            return 1;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below the minimum 0x80), values beyond Unicode
    // and surrogates, so each character has a single accepted spelling.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        c = kMalformed + b;
        return 1;
    }
    c = v;
    return len;
}

char32_t fold(char32_t c) {
    if (c < 0x80) return lowerAscii(static_cast<unsigned char>(c));
    // Malformed markers stop here and never reach ICU.
    if (c > 0x10FFFF) return c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

void makeNeedle(std::string_view text, Needle& out) {
    // Atomic, so needles may be made on several threads at once. The first serial handed out is 1,
    // leaving 0 for a needle that was never filled.
    static std::atomic<std::uint64_t> serials{0};
    out.serial = ++serials;
    out.chars.clear();
    out.ascii.clear();
    out.isAscii = true;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        i += decode(s + i, text.size() - i, c);
        char32_t f = fold(c);
        out.chars.push_back(f);
        // The folded character decides, not the typed one: the Kelvin sign U+212A folds to 'k', so
        // a needle made of it still takes the ASCII path.
        if (f >= 0x80) out.isAscii = false;
    }
    if (out.isAscii)
        for (char32_t f : out.chars) out.ascii.push_back(static_cast<char>(f));
}

namespace {

// Multiplying a byte by kOnes copies it into all eight bytes of a word; kHighs picks the top bit
// of each byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Up to eight bytes at `p` as one little-endian word, zeros after `n`.
inline std::uint64_t load(const unsigned char* p, std::size_t n) {
    std::uint64_t v = 0;
    if (n >= 8) {
        std::memcpy(&v, p, 8);
    } else {
        for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    }
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// The ASCII search over a text that may hold other bytes: *sawOther tells
// whether it did (a match among them needs the full comparison). Eight
// bytes at a time: the bytes that may start a match are found by a word
// comparison, so most bytes cost no branch.
bool containsAscii(const unsigned char* h, std::size_t n, const Needle& needle, bool* sawOther) {
    // The needle's ascii form must not be empty, since its first byte is read at once; callers
    // rule that out.
    const auto* p = reinterpret_cast<const unsigned char*>(needle.ascii.data());
    const std::size_t m = needle.ascii.size();
    const unsigned char first = p[0];
    // A letter also matches its capital, which differs by the 0x20 bit
    // alone; for any other byte that bit counts.
    const bool letter = first >= 'a' && first <= 'z';
    const std::uint64_t fold = letter ? 0x2020202020202020ull : 0;
    // For a needle starting with 'c' each byte of this word is 0x63. A text byte 'C' (0x43)
    // becomes 0x63 once the 0x20 bit is set, and the XOR below turns it into zero.
    const std::uint64_t wanted = kOnes * first;
    std::uint64_t others = 0;
    for (std::size_t at = 0; at < n; at += 8) {
        const std::size_t take = n - at < 8 ? n - at : 8;
        const std::uint64_t v = load(h + at, take);
        // Gathers the bits of the whole text, so a single byte of 0x80 or more anywhere shows up
        // in the final test against kHighs.
        others |= v;
        // Zero bytes of x are candidates; the test below is exact for the
        // lowest one, and each candidate is verified anyway.
        const std::uint64_t x = (v | fold) ^ wanted;
        // A zero byte borrows and becomes 0xFF, which leaves its top bit set; ~x drops bytes whose
        // top bit was set already. The borrow can also mark a byte of value 1 just above a true
        // zero, hence the check of each hit.
        std::uint64_t hits = (x - kOnes) & ~x & kHighs;
        while (hits != 0) {
            // A hit is the top bit of its byte, so bit 23 gives 23 / 8 = 2, the third byte of this
            // word.
            const std::size_t i = at + std::size_t(__builtin_ctzll(hits)) / 8;
            hits &= hits - 1;
            // Drops hits in the zero padding after the text and starts with too few bytes left.
            // Testing i >= n first keeps n - i from wrapping, and the second test keeps h[i + j]
            // inside the text.
            if (i >= n || n - i < m) continue;
            if (lowerAscii(h[i]) != first) continue;
            std::size_t j = 1;
            while (j < m && lowerAscii(h[i + j]) == p[j]) ++j;
            // *sawOther is left untouched here; callers look at it only after a false result.
            if (j == m) return true;
        }
    }
    *sawOther = (others & kHighs) != 0;
    return false;
}

}  // namespace

bool contains(std::string_view hay, const Needle& needle) {
    if (needle.empty() || hay.empty()) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const std::size_t n = hay.size();
    if (needle.isAscii) {
        // ASCII letters fold only among themselves: over ASCII bytes the
        // byte search is the whole answer.
        bool sawOther = false;
        if (containsAscii(h, n, needle, &sawOther)) return true;
        // With other bytes present the search goes on character by character, because a character
        // such as the Kelvin sign can fold to an ASCII letter that the byte search misses.
        if (!sawOther) return false;
    } else if (allAscii(hay)) {
        // ASCII text folds to ASCII only, so it cannot hold a needle with a character beyond it.
        return false;
    }
    const std::size_t m = needle.chars.size();
    std::size_t start = 0;
    while (start < n) {
        char32_t c;
        std::size_t step = decode(h + start, n - start, c);
        if (fold(c) == needle.chars[0]) {
            std::size_t pos = start + step;
            std::size_t j = 1;
            while (j < m && pos < n) {
                char32_t d;
                pos += decode(h + pos, n - pos, d);
                if (fold(d) != needle.chars[j]) break;
                ++j;
            }
            if (j == m) return true;
            // Also right when the last character mismatched: at most m characters were left from
            // this start, so any later start has fewer than m.
            if (pos >= n && j < m) return false;  // the rest is too short
        }
        start += step;
    }
    return false;
}

namespace {

// U+00E9 decomposes into 'e' and a combining acute; the mark is skipped and 'e' remains. If ICU
// gives no normalizer or no decomposition, the character is only case-folded.
char32_t computeLoose(char32_t c) {
    if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    char32_t base = c;
    icu::UnicodeString parts;
    if (U_SUCCESS(status) && nfd->getDecomposition(static_cast<UChar32>(c), parts)) {
        // A letter with marks stands for its letter; a decomposition into
        // several letters (Hangul, for one) keeps the character whole.
        UChar32 letter = -1;
        bool single = true;
        for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
            const UChar32 part = parts.char32At(i);
            if (u_charType(part) == U_NON_SPACING_MARK) continue;
            if (letter >= 0) single = false;
            letter = part;
        }
        if (single && letter >= 0) base = static_cast<char32_t>(letter);
    }
    // Folding comes after the marks are removed, so a capital with an accent ends as the plain
    // small letter.
    return fold(base);
}

// Answers for the Basic Multilingual Plane, worked out once.
const char32_t* looseTable() {
    // Built by the first caller while others wait, as the language promises for a static local. It
    // takes 65536 entries of 4 bytes, 256 KiB, and spares later lookups the ICU calls.
    static const std::unique_ptr<char32_t[]> table = [] {
        auto t = std::make_unique<char32_t[]>(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c)
            t[c] = c < 0x80 ? lowerAscii(static_cast<unsigned char>(c)) : computeLoose(c);
        return t;
    }();
    return table.get();
}

}  // namespace

char32_t loose(char32_t c) {
    if (c < 0x80) return lowerAscii(static_cast<unsigned char>(c));
    if (c > 0x10FFFF) return c;
    if (c < 0x10000) return looseTable()[c];
    return computeLoose(c);
}

namespace {

// Adds one word in loose form, unless nothing is left of it, it is already listed or the list is
// full.
void addWord(std::string_view text, std::vector<Needle>& out) {
    Needle word;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += decode(s + i, text.size() - i, c);
        const char32_t f = loose(c);
        if (f == 0) continue;
        word.chars.push_back(f);
        if (f >= 0x80) word.isAscii = false;
    }
    // Covers empty quotes and text made of marks alone. An empty needle must not get into the
    // list, as the search reads its first character unchecked.
    if (word.chars.empty()) return;
    if (word.isAscii)
        for (char32_t f : word.chars) word.ascii.push_back(static_cast<char>(f));
    // Compared in loose form, so "Cafe café" yields one word and takes one bit.
    for (const Needle& known : out) {
        if (known.chars == word.chars) return;
    }
    // Words beyond the limit are dropped silently; this keeps every bit number in wordsIn() below
    // 64.
    if (out.size() < std::size_t(Words::kMaxWords)) out.push_back(std::move(word));
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The loose search of one word: as contains(), over loose() forms, passing
// over combining marks in the text.
bool looseContains(const unsigned char* h, std::size_t n, const Needle& needle) {
    if (needle.isAscii) {
        bool sawOther = false;
        if (containsAscii(h, n, needle, &sawOther)) return true;
        // Pure ASCII text has no accents or marks, so the byte search has settled it. Otherwise an
        // accented letter or a mark between letters may hide a match.
        if (!sawOther) return false;
    }
    const std::size_t m = needle.chars.size();
    for (std::size_t start = 0; start < n;) {
        char32_t c;
        const std::size_t step = decode(h + start, n - start, c);
        if (loose(c) == needle.chars[0]) {
            std::size_t pos = start + step;
            std::size_t j = 1;
            while (j < m && pos < n) {
                char32_t d;
                pos += decode(h + pos, n - pos, d);
                const char32_t f = loose(d);
                // The needle stays at the same character while the text moves past the mark.
                if (f == 0) continue;
                if (f != needle.chars[j]) break;
                ++j;
            }
            if (j == m) return true;
            if (pos >= n) return false;  // the rest is too short
        }
        start += step;
    }
    return false;
}

}  // namespace

// Splits at blanks and quotes; a quote also ends an unquoted word. Thus red "old car"blue gives
// the three words red, old car and blue.
void makeWords(std::string_view text, Words& out) {
    static std::atomic<std::uint64_t> serials{0};
    out.serial = ++serials;
    out.words.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i])) {
            ++i;
        } else if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            // An unclosed quote runs to the end of the text. Then i ends one past the size, which
            // the loop condition tolerates.
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            addWord(text.substr(i + 1, end - i - 1), out.words);
            i = end + 1;
        } else {
            std::size_t end = i;
            while (end < text.size() && !isBlank(text[end]) && text[end] != '"') ++end;
            addWord(text.substr(i, end - i), out.words);
            i = end;
        }
    }
}

// Bit k stands for words.words[k]. If the first and third of three words occur the result is 5,
// while words.all() is 7, so masks from several texts can be OR-ed and compared with all().
std::uint64_t wordsIn(std::string_view hay, const Words& words) {
    if (hay.empty()) return 0;
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    std::uint64_t found = 0;
    for (std::size_t k = 0; k < words.words.size(); ++k) {
        if (looseContains(h, hay.size(), words.words[k])) found |= 1ull << k;
    }
    return found;
}

// Counts bytes of `text`, not of `prefix`, because two characters that fold alike may differ in
// encoded length. An empty prefix matches with 0.
std::size_t matchPathPrefix(std::string_view text, std::string_view prefix) {
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(prefix.data());
    std::size_t i = 0, j = 0;
    while (j < prefix.size()) {
        if (i >= text.size()) return std::string_view::npos;
        char32_t a, b;
        std::size_t la = decode(t + i, text.size() - i, a);
        std::size_t lb = decode(p + j, prefix.size() - j, b);
        // The match may end inside a folder name: the prefix C:\Pic covers 6 bytes of C:/pictures.
        // A caller wanting whole folders has to look at what follows.
        bool same = (a == '\\' || a == '/') ? (b == '\\' || b == '/') : fold(a) == fold(b);
        if (!same) return std::string_view::npos;
        i += la;
        j += lb;
    }
    return i;
}

std::size_t cutOnBoundary(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // text[cut] is the first byte left out, readable because the text is longer than the limit.
    // For a two-byte character and limit 1 it is a continuation byte, so the cut moves back to 0.
    std::size_t cut = limit;
    // Back up over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace casefold
