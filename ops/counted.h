// Counts as every sentence shows them.
#pragma once

#include <string>

namespace ops {

// 12345 as "12,345".
std::string grouped(long long n);
// "1 picture", "12,000 pictures".
std::string counted(long long n, const char* one, const char* many);

}  // namespace ops
