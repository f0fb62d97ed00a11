// The two exported batch functions: merging a list of albums into one, and
// rewriting the picture paths stored in an album file.
#pragma once

#include "platform/winapi.h"

// The code stored when the album object itself cannot be made.
constexpr int kBatchNoAlbumObject = 2;

extern "C" {
void MERGEALBUMS(char* targetPath, char** albumPaths, int albumCount, char* newPath, HWND hwnd,
                 int unused, int* result);
void CHANGEALBUMPATHS(char* oldPath, char* newPath, char* albumPath, HWND hwnd, int* result);
}
