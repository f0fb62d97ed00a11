// Why writing a file failed, in terms a person can act on. The engine's
// result codes stay as they are; this is what a host asks afterwards to
// say more than "could not be written".
#pragma once

#include "albumengine/export.h"

enum class FileCause : int {
    None = 0,            // nothing failed, or nothing more is known
    DiskFull,            // no space left (ENOSPC, EDQUOT)
    ReadOnly,            // the folder or file system may not be written (EROFS, EACCES, EPERM)
    TemporaryBusy,       // another save in the folder still held CPVER10.TMP when the wait ended
    TemporaryForeign,    // CPVER10.TMP is a link, a folder or a device, not a file of a save
    TemporaryOtherUser,  // CPVER10.TMP belongs to another user
    Changed,             // the file was replaced, moved or rewritten by another program
    Appeared,            // a file was created under the new name by another program meanwhile
    Other,               // see the errno that comes with it
};

// The cause an errno stands for: DiskFull, ReadOnly or Other.
ALBUM_API FileCause causeOfError(int error);
