// Opening an album: reading its file into the object, or building an empty
// album in its place when the file cannot be used.
#include <cerrno>
#include <cstring>
#include <new>

#include "album/album.h"
#include "frame/frame.h"
#include "group/group.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/casefold.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace {

constexpr int kSettingsFileLimit = 80;
constexpr int kSettingsNameLimit = 40;
constexpr int kSettingValueSize = 80;

// True when `path` lies on the drive the settings name as the alternate
// picture drive. The value is upper-cased, the path is taken as given.
bool onAlternatePictureDrive(const char* path) {
    char file[kSettingsFileLimit + 1] = {};
    char section[kSettingsNameLimit + 1] = {};
    char key[kSettingsNameLimit + 1] = {};
    copyText(file, kTextSettingsFile, kSettingsFileLimit);
    copyText(section, kTextSettingsSection, kSettingsNameLimit);
    copyText(key, kTextSettingsKey, kSettingsNameLimit);

    char value[kSettingValueSize] = {};
    GetPrivateProfileString(section, key, "", value, kSettingValueSize, file);
    AnsiUpper(value);

    if (value[0] == '\0' || path[0] == '\0') return false;
    // Characters, not bytes: a drive letter such as É takes two.
    char32_t drive = 0, first = 0;
    const std::size_t length =
        casefold::decode(reinterpret_cast<const unsigned char*>(value), std::strlen(value), drive);
    const std::size_t pathLength =
        casefold::decode(reinterpret_cast<const unsigned char*>(path), std::strlen(path), first);
    if (length != pathLength || std::memcmp(path, value, length) != 0) return false;
    if (value[length] == ':') return path[length] == ':';
    return value[length] == '\0';
}

}  // namespace

int TAlbum::read(const char* filePath, unsigned tabArg, unsigned headerArg, int mode) {
    if (filePath == nullptr || filePath[0] == '\0') return kAlbumNoPath;
    if (pStream == nullptr) return kAlbumNotOpened;
    pStream->close();
    // A failed close of the previous file must not make this one look
    // unopenable.
    pStream->clear();

    writable = 1;
    if (readOnlyOpen == 0) pStream->open(filePath, kOpenReadWrite);
    if (readOnlyOpen != 0 || pStream->fail()) {
        // Held past the wait: that wait was the one the caller allowed, and
        // a holder that writes would hold the read-only open just as long.
        const bool waited = readOnlyOpen == 0 && pStream->error() == EWOULDBLOCK;
        const int wait = pStream->lockWait();
        if (waited) pStream->setLockWait(0);
        pStream->clear();
        pStream->open(filePath, unlockedRead != 0 ? kOpenReadUnlocked : kOpenReadOnly);
        if (waited) pStream->setLockWait(wait);
        writable = 0;
    }
    if (onAlternatePictureDrive(filePath)) {
        writable = 0;
        onAlternateDrive = 1;
    }
    if (pStream->fail()) return kAlbumNotOpened;

    const int headerResult = readHeader(*pStream, headerArg);
    if (headerResult != kAlbumOk) return headerResult;

    WaitCursor cursor;

    int ok = 0;
    pStrDict = new (std::nothrow) TStrDict(&ok, mode);
    if (pStrDict != nullptr && mode != 0) pStrDict->freeResources();
    if (ok == 0 || pStrDict == nullptr) return kAlbumNoDictionary;

    pBagMngr = new (std::nothrow) TBagMngr(*pStream, this, pStrDict);
    if (pBagMngr == nullptr) return kAlbumNoBagManager;

    pGroup = new (std::nothrow) TGroup(*pStream, hwnd, tabArg, pStrDict, pBagMngr);
    if (pGroup == nullptr) return kAlbumNoGroup;

    // A dictionary that reports failure without marking the stream would
    // otherwise pass as read.
    if (!pStream->bad() && pStrDict->read(*pStream) == 0) return kAlbumReadFailed;
    if (pStream->bad()) return kAlbumReadFailed;
    // The fingerprints follow the dictionary's texts, where it left the stream.
    if (pFingerprints != nullptr) pFingerprints->openSection(*pStream, pStream->tell());

    if (mode != 0) {
        if (TTab* selected = pGroup->getSelTab()) selected->update();
        return kAlbumOk;
    }

    CAN* tabs = pGroup->getCan();
    currentTab = pGroup->getSelTab();
    currentItem = pGroup->getSelItem();
    if (currentTab == nullptr && tabs != nullptr) {
        currentTab = static_cast<TTab*>(tabs->first(0));
        if (currentTab != nullptr) currentTab->makeCurrent(0);
    }
    if (currentTab != nullptr) {
        if (currentItem == nullptr) currentItem = currentTab->getCurrentItem();
        if (pNotebook != nullptr) pNotebook->selectItem(currentItem);
    }

    if (tabs != nullptr) {
        // Kept apart from the shared text buffer, which hasName may reuse.
        char found[TTab::kNameSize] = {};
        copyText(found, kTextFound, TTab::kNameSize - 1);
        for (WNDTHING* thing = tabs->first(0); thing != nullptr; thing = tabs->next(-1)) {
            TTab* tab = static_cast<TTab*>(thing);
            if (tab->hasName(found) != 0) {
                foundTab = tab;
                break;
            }
        }
    }

    if (pNotebook != nullptr) createTOC(hwnd);
    return kAlbumOk;
}

int TAlbum::initialize(HWND owner, unsigned tabArg, unsigned headerArg) {
    hwnd = owner;
    modifiedFlag = 0;
    if (pNotebook != nullptr) pNotebook->reset();

    const int readResult = read(path, tabArg, headerArg, 0);
    if (readResult == kAlbumOk || readResult == kAlbumNoDictionary) return readResult;

    // Whatever the failed read made is replaced below.
    discardReadObjects();

    int ok = 0;
    pStrDict = new (std::nothrow) TStrDict(&ok, 0);
    if (ok == 0 || pStrDict == nullptr) return kAlbumNoDictionary;
    pBagMngr = new (std::nothrow) TBagMngr(this, pStrDict);
    if (pBagMngr == nullptr) return kAlbumNoBagManager;
    initHeader();
    pGroup = new (std::nothrow) TGroup(loadText(kTextArrangements), 0, nullptr, hwnd);
    if (pGroup == nullptr) return kAlbumNoGroup;
    createTOC(hwnd);
    return readResult;
}
