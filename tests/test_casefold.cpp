// The letter-case-blind search against a plain reference: both texts
// decoded and folded whole, then searched character by character.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/objects/casefold.h"

namespace {

std::u32string folded(const std::string& text) {
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        i += casefold::decode(s + i, text.size() - i, c);
        out.push_back(casefold::fold(c));
    }
    return out;
}

bool reference(const std::string& hay, const std::string& needle) {
    const std::u32string n = folded(needle);
    return !n.empty() && folded(hay).find(n) != std::u32string::npos;
}

bool search(const std::string& hay, const std::string& needle) {
    casefold::Needle folded;
    casefold::makeNeedle(needle, folded);
    return casefold::contains(hay, folded);
}

struct Case {
    const char* hay;
    const char* needle;
    bool expected;
};

// Where a word-at-a-time search could go wrong: matches on both sides of
// an eight-byte boundary and in a short tail, bytes one bit from a letter,
// texts shorter than the needle, and letters reached only by folding.
const Case kCases[] = {
    {"abcdefgh", "h", true},
    {"abcdefghi", "hi", true},
    {"abcdefgHIJ", "ghij", true},
    {"abcdefg", "abcdefgh", false},
    {"", "a", false},
    {"abc", "", false},
    {"@@@@@@@@@@", "`", false},  // '@' is '`' without the 0x20 bit
    {"``````````", "@", false},
    {"[[[[[[[[[[", "{", false},  // '[' and '{' likewise
    {"x{y", "{", true},
    {"^^^^^^^^^~", "~", true},
    {"\x01\x01\x01\x01\x01\x01\x01\x01zz", "z", true},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab", true},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "aab", false},
    {"Summer in Z\xC3\xBCrich", "Z\xC3\x9CRICH", true},
    {"lake \xE2\x84\xAA", "k", true},       // KELVIN SIGN folds to k
    {"lake \xE2\x84\xAA", "e k", true},     // found among the ASCII bytes
    {"123456789\xE2\x84\xAA", "9k", true},  // only by folding, past a boundary
    {"\xC3\xA9t\xC3\xA9", "t", true},
    {"\xFF\xFE bad", "BAD", true},
    {"\xFF\xFE bad", "\xFF", true},  // a malformed byte matches itself
    {"\xC3\xA9", "\xA9", false},     // ... but not the inside of a character
};

TEST(Casefold, ContainsAgreesWithTheReferenceOnTheHardCases) {
    for (const Case& c : kCases) {
        EXPECT_EQ(search(c.hay, c.needle), c.expected) << c.hay << " / " << c.needle;
        EXPECT_EQ(reference(c.hay, c.needle), c.expected) << c.hay << " / " << c.needle;
    }
}

// Random texts over a small alphabet, so that near misses are common, with
// letters of both cases, bytes one bit away from letters, and now and then
// a character beyond ASCII.
TEST(Casefold, ContainsAgreesWithTheReferenceOnRandomTexts) {
    const std::vector<std::string> pieces = {
        "a",        "A",        "b",    "B", "@",       "`",
        "[",        "{",        " ",    "k", "K",       "\xE2\x84\xAA",
        "\xC3\xA9", "\xC3\x89", "\x80", "s", "\xC5\xBF"};
    std::mt19937 random(20240611);
    auto text = [&](int most) {
        std::string out;
        const int n = static_cast<int>(random() % static_cast<unsigned>(most + 1));
        for (int i = 0; i < n; ++i) out += pieces[random() % pieces.size()];
        return out;
    };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string hay = text(40);
        std::string needle = text(4);
        // Half of the needles are cut from the text itself.
        if (round % 2 == 0 && hay.size() > 2) {
            const std::size_t from = random() % hay.size();
            needle = hay.substr(from, 1 + random() % 6);
        }
        const bool expected = reference(hay, needle);
        found += expected;
        ASSERT_EQ(search(hay, needle), expected) << "hay [" << hay << "] needle [" << needle << "]";
    }
    // Both answers were asked for often.
    EXPECT_GT(found, 2000);
    EXPECT_LT(found, 18000);
}

}  // namespace

namespace {

std::uint64_t wordsIn(const std::string& hay, const std::string& search) {
    casefold::Words words;
    casefold::makeWords(search, words);
    return casefold::wordsIn(hay, words);
}

// Letters without regard to case or accents, in composed and decomposed
// form alike, each word on its own.
TEST(Casefold, WordsMatchIgnoringCaseAndAccents) {
    struct WordCase {
        const char* hay;
        const char* search;
        std::uint64_t expected;
    };
    const WordCase cases[] = {
        {"Caf\xC3\xA9 de Flore", "cafe", 1},
        {"Cafe\xCC\x81 de Flore", "CAF\xC3\x89", 1},  // decomposed text, composed search
        {"Caf\xC3\xA9 de Flore", "cafe\xCC\x81", 1},  // and the other way round
        {"xxxxxxxCafe\xCC\x81", "cafe", 1},           // past an eight-byte boundary
        {"Cafe\xCC\x81x", "cafex", 1},                // the mark is passed over
        {"na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m", "NAIVE angstrom", 3},
        {"snow, ski, Alps", "ski snow alps", 7},
        {"snow, ski, Alps", "ski beach", 1},
        {"snow, ski, Alps", "beach ski", 2},
        {"snow, ski, Alps", "\"ski, alps\"", 1},
        {"snow, ski, Alps", "\"alps ski\"", 0},
        {"\xEA\xB0\x80", "\xEA\xB0\x81", 0},  // Hangul syllables stay apart
        {"\xEA\xB0\x80", "\xEA\xB0\x80", 1},
        {"\xC3\xB8re", "ore", 0},  // a letter of its own, not o with a mark
        {"", "a", 0},
        {"abc", "", 0},
    };
    for (const WordCase& c : cases)
        EXPECT_EQ(wordsIn(c.hay, c.search), c.expected) << c.hay << " / " << c.search;
}

TEST(Casefold, RepeatedWordsCountOnce) {
    casefold::Words words;
    casefold::makeWords("Ski ski SKI \"ski\" sk\xC3\xAD", words);
    EXPECT_EQ(words.words.size(), 1u);
    EXPECT_EQ(words.all(), 1u);
    casefold::Words other;
    casefold::makeWords("ski", other);
    EXPECT_NE(words.serial, other.serial);
}

}  // namespace
