// Category names and picture texts as the album keeps them: Unicode NFC,
// category names without surrounding blanks, each checked before any
// change is made.
#pragma once

#include <string>

namespace cli {

// The NFC form of `text` (valid UTF-8).
std::string composed(const std::string& text);
// The name a category is stored under: trimmed, NFC, checked (throws
// Failure with the reason).
std::string categoryName(const std::string& given);
// A caption or keywords as stored: NFC, checked.
std::string pictureText(const std::string& given, const char* what);
// "Found" is where search results go; no category of the user's takes it.
bool isFoundName(const std::string& name);
// 12345 as "12,345".
std::string grouped(long long n);
// "1 picture", "12,000 pictures".
std::string counted(long long n, const char* one, const char* many);

}  // namespace cli
