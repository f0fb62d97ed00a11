// Text routines over NUL-terminated UTF-8.
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/system/winapi.h"

namespace {

// The user's collator, opened once. The C/POSIX locale names no collating
// preference (ICU would sort by code point there), so it gets the root
// order, which is the common one for every language.
UCollator* collator() {
    // Set by the first call and kept for the life of the process, a null result included, so a
    // failed open is not tried again.
    static UCollator* const opened = [] {
        const char* locale = uloc_getDefault();
        if (locale == nullptr || std::strcmp(locale, "en_US_POSIX") == 0) locale = "";
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open(locale, &status);
        // ICU calls do nothing when handed a failed status, so it is reset before the second try
        // with the root locale. If that fails too, lstrcmp goes by bytes alone.
        if (U_FAILURE(status)) {
            if (c != nullptr) ucol_close(c);
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
            if (U_FAILURE(status)) {
                if (c != nullptr) ucol_close(c);
                c = nullptr;
            }
        }
        return c;
    }();
    return opened;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

// The caller must give dest room for strlen(src) + 1 bytes. memmove allows the two to overlap; a
// null src makes dest empty, whereas in lstrcat it leaves dest unchanged.
char* lstrcpy(char* dest, const char* src) {
    if (dest == nullptr) return nullptr;
    if (src == nullptr) src = "";
    std::memmove(dest, src, std::strlen(src) + 1);
    return dest;
}

char* lstrcat(char* dest, const char* src) {
    if (dest == nullptr) return nullptr;
    if (src == nullptr) return dest;
    std::memmove(dest + std::strlen(dest), src, std::strlen(src) + 1);
    return dest;
}

int lstrlen(const char* text) {
    return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

int lstrcmp(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    if (UCollator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult order = ucol_strcollUTF8(c, a, -1, b, -1, &status);
        // Texts that collate equal, a failed comparison and a missing collator all fall through to
        // strcmp, whose result sign() brings to -1, 0 or 1.
        if (U_SUCCESS(status) && order != UCOL_EQUAL) return order == UCOL_LESS ? -1 : 1;
    }
    return sign(std::strcmp(a, b));
}

char* AnsiUpper(char* text) {
    if (text == nullptr) return nullptr;
    auto* bytes = reinterpret_cast<uint8_t*>(text);
    int32_t length = static_cast<int32_t>(std::strlen(text));
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) continue;  // not UTF-8: left as it is
        UChar32 upper = u_toupper(c);
        if (upper != c && U8_LENGTH(upper) == i - start) {
            int32_t at = start;
            U8_APPEND_UNSAFE(bytes, at, upper);
        }
    }
    return text;
}

int wsprintf(char* buffer, std::size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) return 0;
    if (format == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t written = static_cast<std::size_t>(wanted);
    // vsnprintf returns the length the whole text needed, so size or more means it was cut.
    if (written >= size) {
        // Cut: drop a character that lost its tail.
        written = size - 1;
        std::size_t lead = written;
        while (lead > 0 && (static_cast<unsigned char>(buffer[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            auto first = static_cast<unsigned char>(buffer[lead - 1]);
            // The lead byte tells how many bytes its character needs. With size 4, "abé" is cut
            // after the first byte of é: written and lead are 3, need is 2 but 1 is there, so
            // written drops to 2 and "ab" remains.
            std::size_t need = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (written - (lead - 1) < need) written = lead - 1;
        }
        buffer[written] = '\0';
    }
    return static_cast<int>(written);
}
