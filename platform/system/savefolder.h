// One save's hold on the folder it writes its temporary file in.
//
// Saves in one folder share one temporary name, so they take turns: each
// holds a lock on the folder from creating the temporary file until it
// has taken the target's name (or is gone again). A save that finds the
// folder or the temporary file held by a live save waits for it, up to
// the save wait, and then gives up with FileCause::TemporaryBusy.
//
// The temporary file is always a new file (kOpenCreateNew). A file found
// under its name that is a plain file of this user which nobody holds was
// left by a save that died: it is removed and the save goes on. Anything
// else there (a link, a folder, a device, another user's file) is left
// alone and the save fails with its cause.
#pragma once

#include "platform/system/filecause.h"

class IStream;

// How long a save waits for another save in its folder, in milliseconds.
constexpr int kDefaultSaveWaitMs = 5000;
void setSaveWait(int milliseconds);  // below 0: the default
int saveWait();

class SaveFolder {
public:
    SaveFolder() = default;
    ~SaveFolder();  // lets the folder go
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    // Takes the folder of `tempPath` and opens `temp` on a new file there.
    // Returns FileCause::None, or why not; error() then gives the errno.
    FileCause begin(const char* tempPath, IStream& temp);
    int error() const { return error_; }

private:
    int folder_ = -1;
    int error_ = 0;
};
