// The picture files a user names: files as they are, folders by the files
// in them that carry a picture extension. A folder is read from its
// entries alone, in name order, hidden entries skipped.
#pragma once

#include <string>
#include <vector>

namespace ops {

// The extensions (lower case, without the dot) a folder's files must carry
// to be taken as pictures.
const std::vector<std::string>& pictureExtensions();
bool hasPictureExtension(const std::string& path);

struct PictureFiles {
    std::vector<std::string> files;  // absolute paths, in the order named
    // The folders, as named, that hold no picture file.
    std::vector<std::string> emptyFolders;
    // Folders met again through a link (a link back up, or a second way to
    // one folder), in the order met: each folder is walked once.
    std::vector<std::string> walkedAlready;
};

// Looking into folders (`recursive`) follows links to folders. Refuses
// (Invalid) a path that is not there, is neither a file nor a
// folder, a folder that cannot be read, and a file path too long for an
// album to keep.
PictureFiles pictureFiles(const std::vector<std::string>& paths, bool recursive);

}  // namespace ops
