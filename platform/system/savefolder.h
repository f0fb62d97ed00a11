// One save's hold on the folder it writes its temporary file in.
//
// Saves in one folder share one temporary name, so they take turns: each
// holds the folder's turn from creating the temporary file until it has
// taken the target's name (or is gone again). The turn is a lock on a file
// of this user's own, in a folder only this user can enter (the runtime
// folder /run/user/UID, else /tmp/album-UID), named by the folder's device
// and inode: another user can neither open nor lock it, so nobody but this
// user's saves can keep a save waiting. (Another user's saves in a shared
// folder never touch this user's temporary file: its owner tells it apart.)
// A save that finds the turn taken waits for it, up to the save wait, and
// then gives up with FileCause::TemporaryBusy. Where no such private
// folder can be had, saves go without a turn and the temporary file's own
// lock keeps them apart.
//
// The temporary file is always a new file (kOpenCreateNew). A file found
// under its name that is a plain file of this user which nobody holds was
// left by a save that died: it is removed and the save goes on, as is
// another name (a hard link) of a file other than the target that nobody
// holds, which a save that died after the exchange leaves. Anything else
// there is left alone and the save fails with a cause that names what it
// is.
#pragma once

#include <string>

#include "platform/system/filecause.h"

class IStream;

// How long a save waits for another save in its folder, in milliseconds.
constexpr int kDefaultSaveWaitMs = 5000;
void setSaveWait(int milliseconds);  // below 0: the default
int saveWait();

// The file whose lock is the turn of saves in `folder`; empty when there
// is no private folder to keep it in.
std::string saveTurnPath(const char* folder);

class SaveFolder {
public:
    SaveFolder() = default;
    ~SaveFolder();  // lets the turn go
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    // Takes the turn of the folder of `tempPath` and opens `temp` on a new
    // file there; `target` is the file the save is to replace.
    // Returns FileCause::None, or why not; error() then gives the errno.
    FileCause begin(const char* tempPath, const char* target, IStream& temp);
    int error() const { return error_; }

private:
    int turn_ = -1;
    std::string turnPath_;
    int error_ = 0;
};
