// Telling the folders saves keep earlier versions in from other files.
#pragma once

#include <string>

// ".NAME.versions", the folder a save keeps NAME's earlier versions in.
inline bool isVersionsFolder(const std::string& name) {
    const std::string tail = ".versions";
    return name.size() > tail.size() + 1 && name[0] == '.' &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}
