/*
 * Checks and normalizes the names and texts users give, and formats counts for messages.
 * categoryName() and pictureText() follow the same path: validate the UTF-8, refuse control
 * characters, compose to NFC and measure the result in bytes, leaving through fail() at the first
 * broken rule. Only category names are trimmed, and only they may not be empty.
 */
#include "cli/names.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "cli/session.h"
#include "frame/frame.h"
#include "platform/objects/tab.h"

namespace cli {

namespace {

constexpr std::size_t kMaxText = 4095;

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    // Counts the bytes that start a character, skipping continuation bytes, so "é" is one.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

bool blank(unsigned char c) {
    return c == ' ' || c == '\t';
}

constexpr const char* kNoBreakSpace = "\xC2\xA0";

// Blanks and no-break spaces at either end.
std::string trimmed(const std::string& text) {
    std::size_t from = 0, to = text.size();
    // Looped because blanks and two-byte no-break spaces may alternate. The length test keeps the
    // pair inside what is left, and a text of nothing but blanks ends with from equal to to.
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
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string composed(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU fails, the text comes back as it was given rather than raising an error.
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status)) return text;
    // ICU calls do nothing when handed a failed status, so it is reset before normalizing.
    status = U_ZERO_ERROR;
    const icu::UnicodeString result = nfc->normalize(source, status);
    if (U_FAILURE(status)) return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}

std::string categoryName(const std::string& given) {
    if (!validUtf8(given)) fail("the category name " + quoted(given) + " is not valid UTF-8");
    // Trimming comes before the control check, so a tab at either end is dropped while one inside
    // the name is refused.
    const std::string name = composed(trimmed(given));
    if (hasControl(name)) fail("the category name " + quoted(name) + " holds a control character");
    if (name.empty()) fail("a category name cannot be empty or blank", kExitUsage);
    // The limit is in bytes and applies to the composed form, the one returned; the message gives
    // characters as well, since the two differ for accented names.
    const std::size_t limit = std::size_t(TTab::kNameSize - 1);
    if (name.size() > limit)
        fail("the category name " + quoted(name) +
             " is too long: " + std::to_string(characters(name)) + " characters in " +
             std::to_string(name.size()) + " bytes, and a name holds at most " +
             std::to_string(limit) + " bytes (as many plain letters, fewer accented ones)");
    // Tested on the trimmed, composed name, so added blanks or different case do not get round it.
    if (isFoundName(name))
        fail("the name " + quoted(name) +
             " is kept for search results (find --keep puts them there); choose another name");
    return name;
}

std::string pictureText(const std::string& given, const char* what) {
    if (!validUtf8(given)) fail(std::string("the ") + what + " is not valid UTF-8");
    // Listings show one picture a line.
    if (hasControl(given)) fail(std::string("the ") + what + " holds a control character");
    // Surrounding blanks stay, and an empty text is accepted.
    std::string text = composed(given);
    if (text.size() > kMaxText)
        fail(std::string("the ") + what + " is too long: " + std::to_string(characters(text)) +
             " characters in " + std::to_string(text.size()) + " bytes, and at most " +
             std::to_string(kMaxText) + " bytes fit");
    return text;
}

bool isFoundName(const std::string& name) {
    return sameIgnoringCase(name, loadText(kTextFound));
}

std::string grouped(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Works from the right so that an inserted comma does not shift the places still to come:
    // 1234567 becomes 1234,567 and then 1,234,567.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return (n < 0 ? "-" : "") + digits;
}

std::string counted(long long n, const char* one, const char* many) {
    // Only exactly 1 takes the singular; 0 and negative numbers take the plural.
    return grouped(n) + " " + (n == 1 ? one : many);
}

}  // namespace cli
