// Pointing an album at pictures that moved: every stored path under a
// folder (relocate), or one picture's path (relocate --picture).
#pragma once

#include <string>
#include <vector>

namespace ops {

class OpenedAlbum;

// A folder change worked out on the album in memory, not yet written.
struct FolderRelocation {
    std::string file;        // the album as the user named it
    std::string from;        // the stored folder the change takes
    std::string to;          // the folder it becomes, made absolute
    int changed = 0;         // pictures whose paths change
    std::string enginePath;  // the album file as the engine opens it
    std::vector<std::string> warnings;
};
// Tries the change on the album read into memory (twice when the folder
// made absolute reaches no picture: as given, it may still match an album
// made elsewhere) and refuses when it reaches none, naming the stored
// folders nearest to it. Nothing is written.
FolderRelocation planRelocation(const std::string& file, const std::string& oldPath,
                                const std::string& newPath);
// Writes the change into the album file through the engine's batch
// function; refuses, the file left as it was, when it cannot be made.
void relocateFolder(const FolderRelocation& plan);

struct RelocatedPicture {
    std::string from, to;                 // the stored path before and after
    std::vector<std::string> categories;  // where the picture stands, in album order
    std::vector<std::string> warnings;
};
// Points every copy of the picture stored as `oldPath` (as stored, or made
// absolute) at `newPath`: a file, or a folder that takes it under its own
// name. Refuses when no picture is stored so, when a category holds the
// new path already, or when it would change nothing.
RelocatedPicture relocatePicture(OpenedAlbum& album, const std::string& oldPath,
                                 const std::string& newPath);

}  // namespace ops
