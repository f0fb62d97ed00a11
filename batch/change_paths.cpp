// CHANGEALBUMPATHS: rewrites the picture paths stored in one album file.
//
// The callers' three buffers come back upper-cased, but file names here
// keep their letter case: the album is opened and saved under its path as
// given, and the new path is stored as given (the old one is matched with
// letter case ignored when no folder matches it exactly).
// kBatchNoAlbumObject (2) is stored when the album object cannot be made at
// all, 11 when the album opened only for reading, kBatchPathTooLong and
// kBatchPicturesWouldMerge when the paths cannot be changed as asked.
#include <new>
#include <optional>
#include <string>

#include "album/album.h"
#include "batch/batch.h"
#include "batch/path_change_code.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/strdict.h"
#include "platform/storerelease/storerelease.h"
#include "platform/system/istream.h"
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

namespace {
FileCause gSaveCause = FileCause::None;
int gSaveError = 0;
}  // namespace

FileCause lastPathChangeSaveCause(int* error) {
    if (error != nullptr) *error = gSaveError;
    return gSaveCause;
}

extern "C" void CHANGEALBUMPATHS(char* oldPath, char* newPath, char* albumPath, HWND hwnd,
                                 int* result) {
    const std::optional<std::string> oldGiven = keep(oldPath);
    const std::optional<std::string> newGiven = keep(newPath);
    const std::optional<std::string> albumGiven = keep(albumPath);
    upperCase(oldPath);
    upperCase(newPath);
    upperCase(albumPath);

    WaitCursor cursor;
    gSaveCause = FileCause::None;
    gSaveError = 0;
    int code = kAlbumOk;
    TAlbum* album = new (std::nothrow) TAlbum(nullptr, given(albumGiven));
    if (album == nullptr) {
        code = kBatchNoAlbumObject;
    } else {
        code = album->read(given(albumGiven), 0, hwnd, 1);
        // Open only for reading: another program may save it meanwhile. The
        // alternate picture drive alone does not keep the batch from it.
        if (code == kAlbumOk && album->getStream() != nullptr && album->getStream()->isReadOnly())
            code = kAlbumNotWritable;
        if (newGiven && albumGiven && code == kAlbumOk) {
            code = pathChangeCode(album->resetPaths(given(oldGiven), given(newGiven)));
            if (code == kAlbumOk) {
                code = album->saveMerge(given(albumGiven), hwnd, 1);
                gSaveCause = album->getSaveCause();
                gSaveError = album->getSaveError();
            }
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
