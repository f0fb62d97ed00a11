// The two exported batch functions: merging a list of albums into one, and
// rewriting the picture paths stored in an album file.
#pragma once

#include "albumengine/export.h"
#include "platform/system/filecause.h"
#include "platform/system/winapi.h"

// The code stored when the album object itself cannot be made (the target
// of MERGEALBUMS, the album of CHANGEALBUMPATHS): 2, "the album file did not
// open", since without the object the file was never opened; never 0, which
// would report the failure as success.
constexpr int kBatchNoAlbumObject = 2;

// Stored when the picture paths cannot be changed as asked (CHANGEALBUMPATHS,
// or the paths of a source album of MERGEALBUMS). Nothing of the change is
// made and the album file is not written; MERGEALBUMS stops there, as for a
// source that cannot be read, and the target keeps what was saved before.
//  - kBatchPathTooLong: a rewritten folder would be longer than a path;
//  - kBatchPicturesWouldMerge: two different pictures of one category would
//    end with the same path, and one of them, with its caption and keywords,
//    would have to go.
constexpr int kBatchPathTooLong = 12;
constexpr int kBatchPicturesWouldMerge = 13;

// An album that opened only for reading because another program holds it
// (or its file may not be written) is not written over: 11. An album that is
// only marked not writable because it lies on the alternate picture drive is
// merged into and rewritten like any other.

// MERGEALBUMS stores 6 ("no path") and touches no file when targetPath is
// null or empty, albumPaths is null or albumCount is below 1.

// Why the last save of the last MERGEALBUMS failed when it stored 4:
// FileCause::None when no save failed or nothing more is known; `error`
// (when not null) receives the errno behind it.
ALBUM_API FileCause lastMergeSaveCause(int* error);
// The same for the last CHANGEALBUMPATHS.
ALBUM_API FileCause lastPathChangeSaveCause(int* error);

extern "C" {
ALBUM_API void MERGEALBUMS(char* targetPath, char** albumPaths, int albumCount, char* newPath,
                           HWND hwnd, int unused, int* result);
ALBUM_API void CHANGEALBUMPATHS(char* oldPath, char* newPath, char* albumPath, HWND hwnd,
                                int* result);
}
