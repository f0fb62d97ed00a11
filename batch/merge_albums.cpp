// MERGEALBUMS: merges a list of album files into one target file.
//
// Codes stored besides those of opening and saving:
//  - kBatchNoAlbumObject (2, "did not open") when the target album object
//    cannot be made at all, so that the failure is never reported as 0;
//  - 6 ("no path") when the target path is null or empty, or when there is
//    no source album (albumCount below 1 or no list): nothing is then read
//    or written;
//  - the read code of a target file that exists but cannot be read (it is
//    left as it is rather than replaced by the merged sources alone);
//  - 3 when a source's texts could not be read while it was copied;
//  - kBatchPathTooLong or kBatchPicturesWouldMerge when a source's paths
//    cannot be redirected as asked;
//  - 11 when the target opened only for reading (another program has it
//    open; not for the alternate picture drive alone), or 4 when it could
//    not be opened again after a save between sources: it is not saved
//    over then.
#include <memory>
#include <new>
#include <string>

#include "album/album.h"
#include "batch/batch.h"
#include "batch/path_change_code.h"
#include "frame/frame.h"
#include "platform/framework/module.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/strdict.h"
#include "platform/palette/palette.h"
#include "platform/print/metrdlg.h"
#include "platform/storerelease/storerelease.h"
#include "platform/system/istream.h"
#include "platform/system/winapi.h"

namespace {

constexpr const char* kUntouchedAlbum = "~KCALD.ALB";
// Stored once the target's dictionary has failed, whatever happened else.
constexpr int kTargetDictionaryFailed = kAlbumNoBagManager;

// The cause of the last failed save of the target, kept for the host after
// the target album is gone.
FileCause gSaveCause = FileCause::None;
int gSaveError = 0;

// The file name and extension of `path` (an empty text for none).
std::string fileNameOf(const char* path) {
    std::string name(path != nullptr ? path : "");
    fileNameOfPath(name.data());
    name.resize(std::char_traits<char>::length(name.c_str()));
    return name;
}

bool hasFailed(const TAlbum& album) {
    return album.getPStrDict() == nullptr || album.getPStrDict()->hasFailed() != 0;
}

// Destroys an album after its dictionary has let go of its store, then
// releases the store.
void releaseAlbum(TAlbum* album) {
    StoreHandle store = nullptr;
    if (TStrDict* dict = album->getPStrDict()) {
        store = dict->getStore();
        dict->setStore(nullptr);
    }
    delete album;
    if (store != nullptr) releaseStore(store, releaseStoreProc);
}

// The window the meter belongs to, and the meter.
struct Meter {
    std::unique_ptr<TWindow> window;
    std::unique_ptr<TMetrDlg> dialog;

    Meter(const char* firstPath) {
        window.reset(new (std::nothrow) TWindow(nullptr, nullptr, libModule));
        HWND handle = 0;
        if (window != nullptr) {
            if (libModule != nullptr) libModule->makeWindow(window.get());
            handle = window->HWindow;
        }
        dialog.reset(new (std::nothrow) TMetrDlg(window.get(), handle, firstPath,
                                                 loadText(kTextMergingAlbums), 1));
        if (dialog != nullptr) dialog->show();
    }
    ~Meter() {
        if (dialog != nullptr) dialog->close();
        dialog.reset();
        window.reset();
    }
    Meter(const Meter&) = delete;
    Meter& operator=(const Meter&) = delete;

    void setLabel(const char* entry) {
        if (dialog == nullptr) return;
        char start[kTextBufferSize] = {};
        copyText(start, kTextMergingAlbum, 80);
        std::string label(start);
        label += fileNameOf(entry);
        dialog->setLabel(label.c_str());
    }
    int isCancelled() { return dialog != nullptr ? dialog->isCancelled() : 0; }
};

// Merges every source into the prepared target; returns the code so far.
int mergeSources(TAlbum& target, const char* targetPath, char** albumPaths, int albumCount,
                 const char* newPath, HWND hwnd, Meter& meter) {
    int code = kAlbumOk;
    for (int i = 0; i < albumCount && code == kAlbumOk && !hasFailed(target); ++i) {
        const char* entry = albumPaths[i];
        meter.setLabel(entry);
        TAlbum* source = new (std::nothrow) TAlbum(nullptr, entry);
        if (source != nullptr) {
            // Only read: others may read it meanwhile, as beside any reader.
            source->setReadOnlyOpen(1);
            code = source->read(entry, 0, hwnd, 1);
            if (code != kAlbumOk) {
                source->closeFile();
                delete source;
                break;
            }
            if (newPath != nullptr) {
                std::string name = fileNameOf(entry);
                AnsiUpper(name.data());
                if (lstrcmp(name.c_str(), kUntouchedAlbum) != 0)
                    code = pathChangeCode(source->resetPaths(nullptr, newPath));
                // Paths that cannot be redirected stop the batch before the
                // source is merged, as a source that cannot be read does.
                if (code != kAlbumOk) {
                    source->closeFile();
                    delete source;
                    break;
                }
            }
            const int merged = target.merge(source, 0, meter.dialog.get(), 1);
            // A source whose texts could not be read was not merged: its
            // album counts as not read, so the batch is not saved as whole.
            if (!merged && hasFailed(*source)) code = kAlbumReadFailed;
            source->closeFile();
            delete source;
            if (!merged) break;
            if (i + 1 < albumCount) {
                code = target.saveMerge(targetPath, hwnd, 0);
                // Saved, but the target could not be opened again: another
                // program may hold it now, so it is not saved over.
                if (code == kAlbumOk && target.isWritable() == 0) code = kAlbumWriteFailed;
            }
        }
        if (meter.isCancelled()) break;
    }
    return code;
}

}  // namespace

FileCause lastMergeSaveCause(int* error) {
    if (error != nullptr) *error = gSaveError;
    return gSaveCause;
}

extern "C" void MERGEALBUMS(char* targetPath, char** albumPaths, int albumCount, char* newPath,
                            HWND hwnd, int /*unused*/, int* result) {
    beginBatch();
    gSaveCause = FileCause::None;
    gSaveError = 0;
    int code = kAlbumOk;
    {
        WaitCursor cursor;
        if (targetPath == nullptr || targetPath[0] == '\0' || albumPaths == nullptr ||
            albumCount < 1) {
            code = kAlbumNoPath;
        } else if (TAlbum* target = new (std::nothrow) TAlbum(nullptr, targetPath);
                   target == nullptr) {
            code = kBatchNoAlbumObject;
        } else {
            code = target->initMerge(hwnd, 0);
            // A target open only for reading is shared with other programs,
            // one of which may save it meanwhile: saving over it would throw
            // that away. The alternate picture drive alone does not keep the
            // batch from it.
            if (code == kAlbumOk && target->getStream() != nullptr &&
                target->getStream()->isReadOnly())
                code = kAlbumNotWritable;
            if (code != kAlbumOk) {
                releaseAlbum(target);
            } else {
                if (target->getPBagMngr() != nullptr) target->getPBagMngr()->setMerging(1);
                Meter meter(albumPaths[0]);
                code =
                    mergeSources(*target, targetPath, albumPaths, albumCount, newPath, hwnd, meter);
                if (hasFailed(*target)) code = kTargetDictionaryFailed;
                if (code == kAlbumOk) {
                    code = target->saveMerge(targetPath, hwnd, 1);
                    if (hasFailed(*target)) code = kTargetDictionaryFailed;
                }
                if (code == kAlbumWriteFailed) {
                    gSaveCause = target->getSaveCause();
                    gSaveError = target->getSaveError();
                }
                // The target goes before the meter.
                releaseAlbum(target);
            }
        }
        if (result != nullptr) *result = code;
    }
    endBatch();
}
