// A range of dates taken, as `find --taken FROM..TO` gives it: each end a
// year, a month or a day (2019, 2019-07, 2019-07-14), either end left open.
#pragma once

#include <optional>
#include <string>

namespace ops {

struct TakenRange {
    std::string from;  // a prefix of the date texts; empty: open
    std::string to;

    // Whether a date taken ("YYYY-MM-DD HH:MM:SS") lies in the range, both
    // ends counting whole: ..2019 holds all of 2019. An unknown date never.
    bool holds(const std::string& taken) const;
};

// "from 2019 to 2020-06", "in 2019", "until 2020" for a sentence.
std::string describe(const TakenRange& range);

// The range in `text`, or nothing when it is no range of that form.
std::optional<TakenRange> parseTakenRange(const std::string& text);

}  // namespace ops
