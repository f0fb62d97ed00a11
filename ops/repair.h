// What relocating and repairing share with the other batch commands.
#pragma once

#include <string>
#include <vector>

namespace ops {

class OpenedAlbum;

// A folder on this machine, made absolute; a path of another system (a
// drive letter, backslashes) is kept as given.
std::string localFolder(const std::string& given);

// The stored picture folders nearest to `folder` (most folder names in
// common from the start, then from the end), at most `count`, each once.
std::vector<std::string> nearestFolders(const OpenedAlbum& album, const std::string& folder,
                                        int count);

}  // namespace ops
