// An album's earlier versions as a user sees them: listing, restoring one
// through the normal save (the album replaced becomes a version itself),
// what differs from one, and undoing the last edit.
#pragma once

#include <string>
#include <vector>

#include "album/versions.h"

namespace ops {

class OpenedAlbum;

// The versions of the album named `file`, oldest first. Refuses when the
// album itself is not there.
std::vector<versions::Version> listVersions(const std::string& file);

struct Restored {
    long restored = 0;  // the version that became the album
    long kept = 0;      // the version the album it replaced became; 0 for none
};
// Makes version `number` the album. Refuses a damaged version and one
// that is not there; nothing changes then.
Restored restoreVersion(const std::string& file, long number);
// The same on an album a host holds open for editing (album serve): the
// album is not writable afterwards and must be opened again.
Restored restoreHeld(OpenedAlbum& album, long number, const std::string& why);
// Restores the version the last edit replaced, only while the album is
// still the file that edit wrote.
Restored undoLastEdit(const std::string& file);

struct MovedPicture {
    std::string path, from, to;
};
struct ChangedCaption {
    std::string path, category, before, after;
};
struct PlacedPicture {
    std::string path, category;
};
// What the album holds now that version `number` did not (added), and the
// reverse (removed); a picture in another category is moved.
struct VersionDiff {
    long number = 0;
    std::vector<std::string> categoriesAdded, categoriesRemoved;
    std::vector<PlacedPicture> picturesAdded, picturesRemoved;
    std::vector<MovedPicture> picturesMoved;
    std::vector<ChangedCaption> captionsChanged;
};
VersionDiff diffVersion(const std::string& file, long number);

// Says (through the notice sink) that the last save of `album` kept no
// version, and why, once for each reason while it is open; nothing when it
// kept one or the settings keep none.
void noticeVersionNotKept(OpenedAlbum& album);

}  // namespace ops
