// Paths as the engine keeps them and as the user names them.
#pragma once

#include <string>

namespace ops {

// Absolute and without "." or "..".
std::string absolutePath(const std::string& path);
// The path of an album file as the engine is given it: absolute, and the
// album itself when `file` is a link to it (refused when the link is one
// another user planted in a shared folder).
std::string albumPath(const std::string& file);
// Refuses when a link on the way from `path` (absolute; `file` as the user
// named it) is one another user planted in a shared sticky folder.
void refusePlantedLinks(const std::string& file, const std::string& path);
// Whether `path` is a regular file (through links), as a picture must be.
bool isRegularFile(const std::string& path);
// Whether two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace ops
