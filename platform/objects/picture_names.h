// The names pictures print under: the file name, and where pictures share
// it, as much of the folder as tells them apart.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// The file name of `path` ('/' and backslash both separate).
const char* fileNameOf(const char* path);

// For the paths of one category, the names of those whose file name
// another path of the list shares, by their place in the list: the
// shortest run of trailing folders and the file name ("2019/IMG_0077.JPG")
// that no other path with that file name ends in; the whole path when no
// run does (the same path twice). Paths with a file name of their own are
// left out: they print under it.
std::unordered_map<int, std::string> distinctNames(const std::vector<std::string>& paths);
