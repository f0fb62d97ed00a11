// Paths as the engine keeps them and as the user names them.
#pragma once

#include <string>

namespace ops {

// Absolute and without "." or "..".
std::string absolutePath(const std::string& path);
// The path of an album file as the engine is given it: absolute, and the
// album itself when `file` is a link to it.
std::string albumPath(const std::string& file);
// Whether `path` is a regular file (through links), as a picture must be.
bool isRegularFile(const std::string& path);
// Whether two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace ops
