// Earlier versions of an album. A save over an album keeps the file it
// replaces in a hidden folder beside it, ".NAME.versions/", instead of
// deleting it: the exchange has already given that file a name in the
// same folder, so keeping it costs one more rename, never a copy. Each
// version is two files named by a number that only grows: "N.alb", the
// whole replaced album, and "N.note", what replaced it (the edit's
// description, when, the file the edit wrote and its counts). The note is
// whole before the album file takes its name, so a version whose album
// file exists is whole; a note without one is a crash's leftover, removed
// by the next save. Both are synced on a worker, off the save's path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "albumengine/export.h"

namespace versions {

// How many versions a save keeps, and the size they may take together as
// a multiple of the album's size; read from the settings file (section
// TIRVANELLE of ZEMBRIK.INI: VERSIONSKEPT, 0 for none, and
// VERSIONSBUDGET), the defaults where it says nothing usable.
constexpr int kDefaultKept = 20;
constexpr int kDefaultBudgetTimes = 4;
struct Policy {
    int kept = kDefaultKept;
    int budgetTimes = kDefaultBudgetTimes;
};
ALBUM_API Policy policy();

// Why the last save kept no version of the file it replaced.
enum class Cause : int {
    Kept = 0,         // it did (or the save replaced nothing)
    Off,              // the settings keep none
    FolderIsLink,     // the versions folder's name is a symbolic link
    NotAFolder,       // a file, a FIFO or a device has that name
    OtherUser,        // the folder belongs to another user
    OtherFileSystem,  // a mount point: keeping would be a copy, not a rename
    DiskFull,
    ReadOnly,
    Other,  // see the errno
};
// A sentence for a cause (empty for Kept and Off).
ALBUM_API std::string causeText(Cause cause, int error);

// The folder the versions of the album at `albumPath` live in.
ALBUM_API std::string folderOf(const std::string& albumPath);

// The file a save wrote, as it was right after: an album still that file
// was not changed since by anyone.
struct Written {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
};

struct Version {
    long number = 0;
    std::string file;  // the version's album file
    off_t size = 0;
    std::int64_t timeSeconds = 0;  // when the edit replaced it
    std::string description;       // the edit that replaced it
    // The version's own categories and pictures, when the save that wrote
    // this file noted them (it was a save of this program, and its note
    // has not been pruned); -1 when not known.
    long categories = -1;
    long pictures = -1;
    // The file the replacing edit wrote.
    Written written;
    // The note or the album file is unreadable, cut or not an album: never
    // restored.
    bool damaged = false;
};

// The versions of an album, oldest first. Reads the notes and the first
// bytes of each album file, never a whole album.
ALBUM_API std::vector<Version> list(const std::string& albumPath);

// The description the next saves give the versions they keep when the
// album saving has none of its own (TAlbum::describeEdit): for saves a
// host does not make itself, a batch merge's. Empty: none.
ALBUM_API void describeNextSaves(const std::string& description);
ALBUM_API const std::string& nextSavesDescription();

}  // namespace versions
