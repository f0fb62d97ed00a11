// CHANGEALBUMPATHS: rewrites the picture paths stored in one album file.
//
// The callers' three buffers come back upper-cased, but file names here
// keep their letter case: the album is opened and saved under its path as
// given, and the new path is stored as given (the old one is matched with
// letter case ignored). kBatchNoAlbumObject (2) is stored when the album
// object cannot be made at all, 11 when the album opened only for reading.
#include <new>
#include <optional>
#include <string>

#include "album/album.h"
#include "batch/batch.h"
#include "platform/storerelease/storerelease.h"
#include "platform/objects/strdict.h"
#include "platform/system/winapi.h"

namespace {

std::optional<std::string> keep(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

const char* given(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

void upperCase(char* text) {
    if (text != nullptr) AnsiUpper(text);
}

}  // namespace

extern "C" void CHANGEALBUMPATHS(char* oldPath, char* newPath, char* albumPath, HWND hwnd,
                                 int* result) {
    const std::optional<std::string> oldGiven = keep(oldPath);
    const std::optional<std::string> newGiven = keep(newPath);
    const std::optional<std::string> albumGiven = keep(albumPath);
    upperCase(oldPath);
    upperCase(newPath);
    upperCase(albumPath);

    WaitCursor cursor;
    int code = kAlbumOk;
    TAlbum* album = new (std::nothrow) TAlbum(nullptr, given(albumGiven));
    if (album == nullptr) {
        code = kBatchNoAlbumObject;
    } else {
        code = album->read(given(albumGiven), 0, hwnd, 1);
        // Open only for reading: another program may save it meanwhile.
        if (code == kAlbumOk && album->isWritable() == 0) code = kAlbumNotWritable;
        if (newGiven && albumGiven && code == kAlbumOk) {
            album->resetPaths(given(oldGiven), given(newGiven));
            code = album->saveMerge(given(albumGiven), hwnd, 1);
        }
        StoreHandle store = nullptr;
        if (TStrDict* dict = album->getPStrDict()) {
            store = dict->getStore();
            dict->setStore(nullptr);
        }
        delete album;
        if (store != nullptr) releaseStore(store, releaseStoreProc);
    }
    if (result != nullptr) *result = code;
}
