// Letter-case-blind text comparison over UTF-8: Unicode simple case
// folding, with a fast path for ASCII.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Search as people expect it: letters compare without regard to case or
// accents ("cafe" finds "Café", composed or decomposed), and every word of
// the search text must occur somewhere.

// The case- and accent-blind form of `c`: the simple case folding of its
// base letter. 0 for a combining mark, which is passed over.
char32_t loose(char32_t c);

// The words of a search text, each in the form loose() gives; a part in
// double quotes is one word, blanks and all. At most kMaxWords words count.
struct Words {
    static constexpr int kMaxWords = 63;
    std::vector<Needle> words;  // Needle::chars, ascii hold loose() forms
    // Different for every Words made (0: none), as for Needle.
    std::uint64_t serial = 0;
    bool empty() const { return words.empty(); }
    // The mask with a bit for every word.
    std::uint64_t all() const { return words.size() >= 64 ? ~0ull : (1ull << words.size()) - 1; }
};
void makeWords(std::string_view text, Words& out);
// A bit for each word that occurs in `hay`. Does not allocate.
std::uint64_t wordsIn(std::string_view hay, const Words& words);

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
