/*
 * Turns the text of a date range into two text ends and tests dates against them by comparing
 * characters, with no date arithmetic. Parsing lets through only zero-padded ends with a real
 * month and day. That fixed form makes the text order of dates their time order, which the range
 * test relies on.
 */
#include "ops/taken_range.h"

#include <cctype>

namespace ops {

namespace {

int daysIn(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // `month` must be 1 to 12 or the index leaves the table; isDatePrefix checks that first.
    // February has 28 days in 1900 and 29 in 2000.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// YYYY, YYYY-MM or YYYY-MM-DD of a day the calendar has.
bool isDatePrefix(const std::string& text) {
    const std::size_t n = text.size();
    if (n != 4 && n != 7 && n != 10) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    if (n >= 7) {
        const int month = std::stoi(text.substr(5, 2));
        if (month < 1 || month > 12) return false;
    }
    if (n == 10) {
        const int year = std::stoi(text.substr(0, 4));
        const int month = std::stoi(text.substr(5, 2));
        const int day = std::stoi(text.substr(8, 2));
        if (day < 1 || day > daysIn(year, month)) return false;
    }
    return true;
}

}  // namespace

bool TakenRange::holds(const std::string& taken) const {
    if (taken.empty()) return false;
    // Only as many characters as the end has are compared, so an end covers its whole period: with
    // `to` 2019, the date 2019-12-31 is cut to 2019, found equal and held.
    if (!from.empty() && taken.compare(0, from.size(), from) < 0) return false;
    if (!to.empty() && taken.compare(0, to.size(), to) > 0) return false;
    return true;
}

std::string describe(const TakenRange& range) {
    if (range.from == range.to) return "in " + range.from;
    if (range.from.empty()) return "until " + range.to;
    if (range.to.empty()) return "from " + range.from;
    return "from " + range.from + " to " + range.to;
}

std::optional<TakenRange> parseTakenRange(const std::string& text) {
    const std::size_t dots = text.find("..");
    TakenRange range;
    if (dots == std::string::npos) {
        // One date alone is the range of that year, month or day.
        range.from = range.to = text;
    } else {
        range.from = text.substr(0, dots);
        range.to = text.substr(dots + 2);
    }
    // Covers the empty text and a bare `..` alike.
    if (range.from.empty() && range.to.empty()) return std::nullopt;
    for (const std::string* end : {&range.from, &range.to}) {
        if (!end->empty() && !isDatePrefix(*end)) return std::nullopt;
    }
    // Compared at the length of `to`, so 2019-07..2019 passes while 2020..2019-07 is refused as
    // backwards.
    if (!range.from.empty() && !range.to.empty() &&
        range.from.compare(0, range.to.size(), range.to) > 0) {
        return std::nullopt;
    }
    return range;
}

}  // namespace ops
