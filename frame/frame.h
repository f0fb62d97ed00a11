// The library frame: entry and exit, the module object, the string table
// and the text routines every other part reads its texts through.
#pragma once

#include <span>

#include "albumengine/export.h"
#include "platform/framework/module.h"
#include "platform/system/winapi.h"

// String ids of the library's table.
enum TextId : int {
    kTextFound = 5,
    kTextSignature = 7,
    kTextNotice = 8,
    kTextDuplicatePicture = 11,
    kTextArrangements = 12,
    kTextCaption = 13,
    kTextContentsFoot = 15,
    kTextSignatureV101 = 16,
    kTextSignatureV100 = 17,
    kTextTableOfContents = 18,
    kTextAlbumTitle = 19,
    kTextImages = 20,
    kTextCategoryFoot = 21,
    kTextMergingPictures = 22,
    kTextAddingTabs = 23,
    kTextMergingAlbum = 24,
    kTextMergingAlbums = 25,
    kTextSettingsSection = 26,
    kTextSettingsFile = 27,
    kTextSettingsKey = 28,
};

constexpr const char* kModuleName = "ALBUM_QX";
constexpr int kTextBufferSize = 256;

// The library's module object; null until LIBMAIN succeeded.
extern ALBUM_API TModule* libModule;
// The one shared text buffer of the text routines.
extern ALBUM_API char textBuffer[kTextBufferSize];

extern "C" {
ALBUM_API int LIBMAIN(HINSTANCE instance, unsigned dataSegment, unsigned heapSize,
                      const char* commandLine);
ALBUM_API int WEP(int exitKind);
}

// Registers the string table and runs the start-up once; returns the
// instance handle (0 when the start-up failed). Runs by itself when the
// library is loaded; later calls only return the handle.
HINSTANCE libraryStartup();
// The size of the local heap the start-up asks for.
constexpr unsigned kLocalHeapSize = 4096;
// The library's string table, in id order.
std::span<const StringResource> libraryStrings();

// Loads string `id` into textBuffer and returns textBuffer.
char* loadText(int id);
// Copies string `id` into dest only when its length is at most `limit`.
char* copyText(char* dest, int id, int limit);
// Reduces a path in place to its file name and extension. Both '/' and backslash
// separate; the path may be up to kPathCapacity - 1 characters.
void fileNameOfPath(char* path);
