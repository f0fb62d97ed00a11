/*
 * Formats counts for sentences, with thousands separators.
 */
#include "ops/counted.h"

namespace ops {

std::string grouped(long long n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Works from the right, so positions still to come stay valid: 1234567 gets commas at 4, then
    // 1.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return (n < 0 ? "-" : "") + digits;
}

std::string counted(long long n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

}  // namespace ops
