// Letter-case-blind text comparison over UTF-8: Unicode simple case
// folding, with a fast path for ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace casefold {

// Decodes one character at `s` (n > 0 bytes left) into `c` and returns its
// length. A malformed byte decodes alone, to a value outside Unicode, so it
// only ever equals itself.
std::size_t decode(const unsigned char* s, std::size_t n, char32_t& c);
// The simple case folding of `c`.
char32_t fold(char32_t c);

// A search text folded once, for many searches.
struct Needle {
    std::u32string chars;  // folded characters
    std::string ascii;     // lower-cased bytes when every character is ASCII
    bool isAscii = true;
    // Different for every needle makeNeedle made (0: none), so that answers
    // remembered for one are not taken for another.
    std::uint64_t serial = 0;
    bool empty() const { return chars.empty(); }
};
void makeNeedle(std::string_view text, Needle& out);
// Nonzero when the needle occurs in `hay`, letter case ignored. Does not
// allocate.
bool contains(std::string_view hay, const Needle& needle);

// When `prefix` matches the start of `text` ignoring letter case (and
// counting '/' and backslash as one separator), the number of bytes of
// `text` it covers; std::string_view::npos otherwise.
std::size_t matchPathPrefix(std::string_view text, std::string_view prefix);

inline bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary.
std::size_t cutOnBoundary(std::string_view text, std::size_t limit);

}  // namespace casefold
