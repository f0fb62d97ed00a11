// The album document: one object per album file. It owns the group of
// category tabs, the table of contents, the string dictionary, the bag
// manager and the file stream; it points into the group for the current
// tab and picture and the tab of the last search.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "album/header.h"
#include "album/versions.h"
#include "albumengine/export.h"
#include "platform/system/filecause.h"
#include "platform/system/winapi.h"

class CAN;
class IStream;
class NOTEBOOK;
class TBagMngr;
class TFingerprintBook;
class TGroup;
class TItem;
class TMetrDlg;
class TModule;
class TPrinter;
class TStrDict;
class TTOCItem;
class TTab;
class WNDTHING;
namespace versions {
struct KeepOutcome;
}

// Album result codes.
enum AlbumResult : int {
    kAlbumOk = 0,
    kAlbumNoGroup = 1,
    kAlbumNotOpened = 2,
    kAlbumReadFailed = 3,
    kAlbumWriteFailed = 4,
    kAlbumNoPath = 6,
    kAlbumOldFormat = 7,
    kAlbumBadSignature = 8,
    kAlbumNoDictionary = 9,
    kAlbumNoBagManager = 10,
    kAlbumNotWritable = 11,
};

// What a host prints in place of the album's own texts; each one not set
// keeps the album's text. In `heading`, "{category}" stands for the
// category's name; in `foot`, "{date}" for the date stamp. `date`, when
// set, gives the date stamp (a host's own form of it, such as the user's
// locale's), read afresh for every page as the album's own is.
struct TPrintTexts {
    std::optional<std::string> title;    // the contents page's title line
    std::optional<std::string> heading;  // each category page's heading
    std::optional<std::string> foot;     // the foot line of every page
    std::function<std::string()> date;
};

class ALBUM_API TAlbum {
public:
    // A path longer than kPathCapacity - 1 is refused: the album then has
    // an empty path (initialize answers 6).
    TAlbum(NOTEBOOK* notebook, const char* path);
    ~TAlbum();
    TAlbum(const TAlbum&) = delete;
    TAlbum& operator=(const TAlbum&) = delete;

    // ---- object and accessors (album_object.cpp) ----
    void closeFile();
    TItem* getCurrentItem() const { return currentItem; }
    void setCurrentItem(TItem* item) { currentItem = item; }
    TTab* getCurrentTab() const { return currentTab; }
    void setCurrentTab(TTab* tab) { currentTab = tab; }
    CAN* getCurrentItemCan() const;
    CAN* getCurrentTabCan() const;
    CAN* getTOCCan() const { return tocCan; }
    void modified(int value) { modifiedFlag = value; }
    int isModified() const { return modifiedFlag; }
    TStrDict* getPStrDict() const { return pStrDict; }
    TBagMngr* getPBagMngr() const { return pBagMngr; }
    void tabModified(TTab* tab);
    void freeResources();
    void relaxResources();
    void done() { doneFlag = 1; }

    // Read-only views for hosts and tests.
    const char* getPath() const { return path; }
    TGroup* getGroup() const { return pGroup; }
    TTab* getFoundTab() const { return foundTab; }
    NOTEBOOK* getNotebook() const { return pNotebook; }
    int isWritable() const { return writable; }
    int isOnAlternateDrive() const { return onAlternateDrive; }
    const TAlbumHeader& getHeader() const { return header; }
    TAlbumHeader& getHeader() { return header; }
    IStream* getStream() const { return pStream; }
    // Asks opening to read only, sharing the file with other readers: the
    // read-write open is not tried and the album is not writable. For hosts
    // that only look; 0 (the default) opens as usual.
    void setReadOnlyOpen(int on) {
        readOnlyOpen = on != 0 ? 1 : 0;
        if (on == 0) unlockedRead = 0;
    }
    int isReadOnlyOpen() const { return readOnlyOpen; }
    // Asks opening to read only and without any lock (setReadOnlyOpen
    // with it): the file under the name is read at once, as last saved,
    // however long a writer holds it, and no writer waits for this album.
    // Sound because no save writes into a file that has the album's name:
    // it writes a new one and moves it there, so the file opened stays
    // the album it was, whole, for as long as it is open.
    void setUnlockedRead(int on) {
        unlockedRead = on != 0 ? 1 : 0;
        if (on != 0) readOnlyOpen = 1;
    }
    int isUnlockedRead() const { return unlockedRead; }

    // ---- table of contents (album_toc.cpp) ----
    void createTOC(HWND owner);
    void alphabetize(HWND hwnd);
    void shuffleObjects(HWND hwnd, TTOCItem* first, TTOCItem* second);

    // ---- editing (album_edit.cpp) ----
    // Ownership. A tab handed in belongs to the caller until a call accepts
    // it; from then on it is the group's, and the album destroys it when it
    // is removed. Pictures belong to the tab whose container holds them;
    // contents entries to the album's contents. A call that refuses
    // something leaves it with the caller, unchanged.

    // Adds `tab` at the end of the group unless a category of its name
    // exists (letter case ignored). Accepted (1): the group owns the tab and
    // the contents hold a new entry for it. Refused (0): nothing changes and
    // the tab stays the caller's. A tab already in the group is refused.
    // Works without a notebook.
    int addNewTab(TTab* tab, TMetrDlg* meter, int quiet);
    // Places `tab` before the tab of `before` (a picture or a contents
    // entry; null: at the end), testing its name only with `checkDup`.
    // Accepted (1): the group owns the tab; its new contents entry is put
    // into the contents by the view (by the album when the view left it
    // out). Refused (0): nothing changes; the tab stays the caller's.
    // `before` stays where it was, whoever owned it.
    int addTab(TTab* tab, TItem* before, int checkDup);
    int isDupCategory(const char* name);
    // Removes and destroys `tab`, a tab of the group, and its contents
    // entry; returns the new current tab. A null tab, or one the group does
    // not hold, is left alone (null).
    TTab* removeTab(TTab* tab);
    // A picture goes onto the current tab. Accepted (1): the current tab
    // owns it from then on. Refused as a copy of a picture on that tab (0),
    // or not taken because there is no current tab (1 all the same): it
    // stays the caller's, who must destroy it. A contents entry (passed as
    // is, or as a TItem pointer) inserts its tab before the tab of `before`
    // without a name test, as addTab does; the entry stays the caller's and
    // the tab becomes the group's.
    int addItem(HWND hwnd, TItem* item, TItem* before);
    int addItem(HWND hwnd, WNDTHING* item, WNDTHING* before);
    // A picture: taken off its tab, released and destroyed (0). A contents
    // entry: its tab leaves the group and is destroyed, and so is the entry
    // itself, out of the contents by then (1). Either way the caller's
    // pointer is dead afterwards. A picture that no tab holds, or an entry
    // whose tab is not in the group, is left alone (0).
    int removeItem(HWND hwnd, TItem* item, int releaseArg);
    int removeItem(HWND hwnd, WNDTHING* item, int releaseArg);
    // Removes many pictures of `tab` as removeItem removes one, in one pass
    // over the tab (album_remove_pictures.cpp): each is taken off, released
    // and destroyed. Pictures the tab does not hold are left alone. Returns
    // the number removed.
    int removePictures(HWND hwnd, TTab* tab, const std::vector<TItem*>& pictures, int releaseArg);
    int getNumberImages();
    int getImageNumber();

    // ---- header (album_header.cpp) ----
    void initHeader();
    int writeHeader(IStream& stream);
    int readHeader(IStream& stream, unsigned headerArg);

    // ---- opening (album_open.cpp) ----
    int initialize(HWND hwnd, unsigned tabArg, unsigned headerArg);
    int read(const char* path, unsigned tabArg, unsigned headerArg, int mode);

    // ---- saving (album_save.cpp) ----
    // A new target is checked without being created and published only
    // once it is whole, so a failed save leaves nothing of its own behind:
    // `deleteOnFailure` has nothing left to delete and is not looked at.
    int save(unsigned unused, const char* path, int deleteOnFailure);
    int saveMerge(const char* path, unsigned unused, int keepClosed);
    // Why the last save or saveMerge failed, beyond its result code:
    // FileCause::None after a success or when nothing more is known;
    // otherwise the cause, with the errno behind it (0 when there was
    // none, as for a file changed by another program).
    FileCause getSaveCause() const { return saveCause; }
    int getSaveError() const { return saveError; }

    // ---- earlier versions (album/versions.h) ----
    // A save over a file keeps the file it replaces as a version, told by
    // `description` (one line: what the edit did); the next save uses it
    // up. Without one, versions::nextSavesDescription.
    void describeEdit(const std::string& description) { editDescription = description; }
    const std::string& getEditDescription() const { return editDescription; }
    // After a successful save: the version it kept (0 for none), and why
    // none was kept (versions::Cause::Kept when the save replaced nothing
    // or kept it), with the errno behind it.
    long getKeptVersion() const { return keptVersion; }
    versions::Cause getVersionCause() const { return versionCause; }
    int getVersionError() const { return versionError; }
    // Saves the bytes of `source`, an earlier version, over the album's own
    // file as a save does (checks, exchange, the replaced file kept as a
    // version). The album is no longer writable afterwards: what it holds
    // in memory is not what its file says, and it must be opened again.
    // `categories` and `pictures` are the source's counts, for its note.
    int saveCopyOf(const char* source, long categories, long pictures);
    std::pair<long, long> getCopyCounts() const { return copyCounts; }

    // ---- search (album_find.cpp) ----
    // The new "Found" tab and its copies belong to the group; a previous
    // result tab still named "Found" is taken out and destroyed.
    int findAll(HWND tabHwnd, const char* text);
    // The same, and `origins` gets, for each picture of the new tab in its
    // order, the category it was first met in (the new tab itself for one
    // met only on the tab it replaced); empty when that could not be had.
    int findAll(HWND tabHwnd, const char* text, std::vector<TTab*>& origins);
    int findNext(TTab* unusedTab, TItem* unusedItem, TItem* startItem, TTab* startTab,
                 const char* text);

    // ---- merge (album_merge.cpp) ----
    int merge(TAlbum* other, HWND hwnd, TMetrDlg* meter, int insertDirectly);
    TTab* tabMatch(TTab* tab);
    // Copies the pictures of `source` that `target` lacks. A picture it
    // holds already keeps its caption and keywords and takes those of the
    // source's copy where its own are empty.
    int mergeTab(CAN* target, CAN* source, TTab* ownerTab, TMetrDlg* meter);
    int initMerge(HWND hwnd, unsigned tabArg);
    int resetPaths(const char* oldPath, const char* newPath);

    // ---- fingerprints (album_fingerprints.cpp) ----
    // The fingerprints of the album's pictures, read and checked on first
    // use (a damaged section leaves the book empty and Damaged).
    TFingerprintBook* fingerprints();
    // The fingerprint keys of every picture, sorted, each once.
    std::vector<std::uint64_t> pictureKeys() const;
    // Writes the fingerprint section (nothing without fingerprints);
    // nonzero on success.
    int writeFingerprints(IStream& stream);

    // ---- printing (album_print.cpp) ----
    int print(TPrinter* printer, CAN* categories, CAN* layoutCan, int imageOption, int tocOption,
              int withContents, int contentsOfAll, TMetrDlg* meter, TModule* module,
              unsigned imageFlags);
    // Kept for the prints that follow.
    void setPrintTexts(TPrintTexts texts) { printTexts = std::move(texts); }
    const TPrintTexts& getPrintTexts() const { return printTexts; }

private:
    // Destroys the group, bag manager and dictionary a read made: the tabs
    // first, as they refer to the other two.
    void discardReadObjects();

    HWND hwnd = 0;
    TGroup* pGroup = nullptr;
    char path[kPathCapacity] = {};
    TItem* currentItem = nullptr;
    TItem* foundItem = nullptr;
    TTab* currentTab = nullptr;
    CAN* tocCan = nullptr;
    TTab* foundTab = nullptr;
    CAN* foundCan = nullptr;
    NOTEBOOK* pNotebook = nullptr;
    int modifiedFlag = 0;
    TAlbumHeader header{};
    TStrDict* pStrDict = nullptr;
    IStream* pStream = nullptr;
    TBagMngr* pBagMngr = nullptr;
    TFingerprintBook* pFingerprints = nullptr;
    int doneFlag = 0;
    int writable = 1;
    int onAlternateDrive = 0;
    FileCause saveCause = FileCause::None;
    int saveError = 0;
    int readOnlyOpen = 0;
    TPrintTexts printTexts;
    std::string editDescription;
    long keptVersion = 0;
    versions::Cause versionCause = versions::Cause::Kept;
    int versionError = 0;
    const char* copySource = nullptr;
    std::pair<long, long> copyCounts{-1, -1};
    void noteKept(const versions::KeepOutcome& kept);
    int unlockedRead = 0;

    // `entry`, when the contents already hold it, stands for the tab instead
    // of a new one.
    int insertTabBefore(TTab* tab, WNDTHING* before, int checkDup, WNDTHING* entry = nullptr);
};

// The date stamp of printed pages: month/day/two-digit year, e.g. 7/3/93.
// `out` holds at least 9 bytes. The clock can be replaced for tests.
ALBUM_API void dateStamp(char* out);
using DateSource = void (*)(int& year, int& month, int& day);
ALBUM_API void setDateSource(DateSource source);  // null: the system date
