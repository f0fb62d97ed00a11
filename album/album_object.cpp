// The album object itself: construction, destruction and the small members
// that read or change its state.
#include <cstring>
#include <new>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

TAlbum::TAlbum(NOTEBOOK* notebook, const char* albumPath) : pNotebook(notebook) {
    // A path that does not fit is refused rather than cut: a cut path
    // could name another file, and an empty one makes opening say so.
    if (albumPath != nullptr) {
        const std::size_t length = std::strlen(albumPath);
        if (length < static_cast<std::size_t>(kPathCapacity))
            std::memcpy(path, albumPath, length + 1);
    }
    initHeader();
    pStream = new (std::nothrow) IStream();
    pFingerprints = new (std::nothrow) TFingerprintBook();
}

TAlbum::~TAlbum() {
    if (doneFlag == 0) {
        delete pGroup;
        pGroup = nullptr;
        if (tocCan != nullptr) {
            tocCan->flush();
            delete tocCan;
            tocCan = nullptr;
        }
        delete pBagMngr;
        pBagMngr = nullptr;
    } else if (pGroup != nullptr) {
        // After done the host keeps the group, the contents and the bag
        // manager; only the pictures' resources are let go here.
        pGroup->freeResources();
    }
    delete pStrDict;
    pStrDict = nullptr;
    delete pFingerprints;
    pFingerprints = nullptr;
    if (pStream != nullptr) {
        pStream->close();
        delete pStream;
        pStream = nullptr;
    }
}

void TAlbum::closeFile() {
    if (pStream != nullptr) pStream->close();
}

CAN* TAlbum::getCurrentItemCan() const {
    return currentTab != nullptr ? currentTab->getCan() : nullptr;
}

CAN* TAlbum::getCurrentTabCan() const {
    return pGroup != nullptr ? pGroup->getCan() : nullptr;
}

void TAlbum::tabModified(TTab* tab) {
    if (tab == foundTab) foundTab = nullptr;
}

void TAlbum::freeResources() {
    if (pGroup != nullptr) pGroup->freeResources();
    if (pStrDict != nullptr) pStrDict->freeResources();
}

void TAlbum::relaxResources() {
    if (pStrDict != nullptr) pStrDict->relaxResources();
}

void TAlbum::discardReadObjects() {
    delete pGroup;
    pGroup = nullptr;
    delete pBagMngr;
    pBagMngr = nullptr;
    delete pStrDict;
    pStrDict = nullptr;
    if (pFingerprints != nullptr) *pFingerprints = TFingerprintBook{};
}
