// Category names and picture texts as the album keeps them: Unicode NFC,
// category names without surrounding blanks, each checked before any
// change is made.
#pragma once

#include <string>

namespace ops {

bool validUtf8(const std::string& text);
// The NFC form of `text` (valid UTF-8).
std::string composed(const std::string& text);
// The name a category is stored under: trimmed, NFC, checked (refuses
// with the reason).
std::string categoryName(const std::string& given);
// A caption or keywords as stored: NFC, checked.
std::string pictureText(const std::string& given, const char* what);
// "Found" is where search results go; no category of the user's takes it.
bool isFoundName(const std::string& name);
// Letter case ignored, as the engine compares category names.
bool sameIgnoringCase(const std::string& a, const std::string& b);
// A name in a sentence: "Beach".
std::string quoted(const std::string& text);

}  // namespace ops
