// Why writing a file failed, in terms a person can act on. The engine's
// result codes stay as they are; this is what a host asks afterwards to
// say more than "could not be written".
#pragma once

#include "albumengine/export.h"

enum class FileCause : int {
    None = 0,            // nothing failed, or nothing more is known
    DiskFull,            // no space left (ENOSPC, EDQUOT)
    ReadOnly,            // the folder or file system may not be written (EROFS, EACCES, EPERM)
    TemporaryBusy,       // another save of this user in the folder kept its turn past the wait
    TemporaryForeign,    // no longer given: the kinds below name what CPVER10.TMP is
    TemporaryOtherUser,  // CPVER10.TMP belongs to another user
    Changed,             // the file was replaced, moved or rewritten by another program
    Appeared,            // a file was created under the new name by another program meanwhile
    Other,               // see the errno that comes with it
    // What was found under CPVER10.TMP in the folder and left alone there.
    TemporarySymbolicLink,
    TemporaryFolder,
    TemporaryFifo,
    TemporarySocket,
    TemporaryDevice,
    TemporaryAlbumName,  // another name (a hard link) of the file being replaced
    TemporaryLocked,     // a file of this user that another program kept locked past the wait
};

// The cause an errno stands for: DiskFull, ReadOnly or Other.
ALBUM_API FileCause causeOfError(int error);
