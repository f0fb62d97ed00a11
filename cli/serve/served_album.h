// The album `album serve` holds, as a host holds one: opened once, edited
// only through the engine's members, saved through the engine's save a
// moment after each edit (edits in quick succession share one save). Every
// member is safe to call from several threads; the engine runs under one
// lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/serve/browser_view.h"
#include "cli/serve/id_book.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"

class TAlbum;
class TItem;
class TTab;
class TTOCItem;

namespace serve {

class EventHub;

// Sends the engine's warnings (the duplicate-picture one) to the request
// under way, which answers them; installed once, before serving.
void installMessageSink();

// A request the album refuses: an HTTP status and one sentence.
struct Refusal {
    int status;
    std::string message;
};

// The HTTP status an operation's refusal is answered with.
int httpStatus(ops::Kind kind);

class ServedAlbum {
public:
    // Opens `file` (refuses when it cannot be read). Edits are
    // saved `saveDelay` after the last of a burst, and at the latest
    // `saveLatest` after the first.
    ServedAlbum(const std::string& file, EventHub& hub,
                std::chrono::milliseconds saveDelay = std::chrono::milliseconds(50),
                std::chrono::milliseconds saveLatest = std::chrono::milliseconds(1500));
    // Saves what is not saved yet.
    ~ServedAlbum();
    ServedAlbum(const ServedAlbum&) = delete;
    ServedAlbum& operator=(const ServedAlbum&) = delete;

    const std::string& file() const { return file_; }

    // Reading.
    nlohmann::json state();
    nlohmann::json pictures(int tab, int from, int count);
    nlohmann::json picture(const std::string& id);
    // The file of a picture of the album; Refusal 404 for any other id.
    std::string picturePath(const std::string& id);

    // Where new pictures go and where find-next starts.
    nlohmann::json select(int tab, const std::string& picture);

    // Categories.
    nlohmann::json addCategory(const std::string& name, int before);
    nlohmann::json renameCategory(int tab, const std::string& name);
    nlohmann::json removeCategory(int tab);
    nlohmann::json sortCategories();
    // Places `tab` before `before` (0: at the end).
    nlohmann::json moveCategory(int tab, int before);

    // Pictures.
    nlohmann::json addFolder(int tab, const std::string& folder, bool recursive);
    nlohmann::json removePicture(const std::string& picture);
    nlohmann::json movePicture(const std::string& picture, int tab);
    nlohmann::json setTexts(const std::string& picture, const std::string* caption,
                            const std::string* keywords);

    // Search, checks, printing, merging.
    nlohmann::json findAll(const std::string& text);
    nlohmann::json findNext(const std::string& text);
    nlohmann::json checkMissing();
    // Groups of pictures with the same content (served_duplicates.cpp).
    nlohmann::json duplicates();
    // The album printed into a PDF, returned whole.
    std::string print(const std::string& paper);
    nlohmann::json merge(const std::string& otherFile);

    // A command line another `album` sent (cli/serve/channel_server.h):
    // `command`'s `run`, when `file` names this album, on the album held here, as the
    // page's edits are, its save this album's save. With `onFile` the
    // command works on the file itself: everything is saved first and the
    // file let go while it runs, then read again.
    int runCommand(const std::string& command, const std::string& file, bool onFile,
                   const std::function<int()>& run);
    // Undo and redo of the page's own edits (served_undo.cpp): each saved
    // edit (edits in quick succession share one save) is one step, undone
    // by restoring the version its save kept, back to the album as the
    // server opened it. The album is opened again afterwards and every
    // page hears "restored".
    nlohmann::json undo();
    nlohmann::json redo();

    // Saves now when anything is unsaved; false when the save failed.
    bool flush();
    int saves() const;
    // Why the last save failed, as a sentence; empty once one succeeds.
    std::string saveFailure() const;

private:
    TTab* requireTab(int id);
    TItem* requirePicture(const std::string& id);
    // After every edit: forget removed tabs, ask for a save, tell the pages.
    void edited(nlohmann::json what);
    nlohmann::json tabJson(TTab* tab);
    nlohmann::json pictureJson(TItem* item, bool withPath);
    void saveLoop();
    // False, with the reason in `why` when given, when the save failed.
    // `command`: the description of a typed command's edit, if it is one.
    bool saveLocked(std::string* why = nullptr, const std::string& command = std::string());
    // A command's save: refuses as the command's own save would.
    void saveForCommand(const std::string& edit);
    // After a command ran: what it left unsaved is saved as an edit is,
    // and the pages read the album again.
    void commandRan(const std::string& command, bool reopen);
    // What the next save tells the version it keeps.
    void noteEdit(const nlohmann::json& what);
    std::string pendingDescription(const std::string& command = std::string()) const;
    void keptBySave();
    nlohmann::json restoreLocked(bool undoing);
    void reopen();
    nlohmann::json undoState() const;

    std::string file_;
    EventHub& hub_;
    mutable std::mutex mutex_;
    IdBook ids_;
    BrowserView view_;
    // Held until the server stops.
    std::unique_ptr<ops::OpenedAlbum> opened_;

    // Saving.
    std::chrono::milliseconds saveDelay_, saveLatest_;
    std::condition_variable saveWake_;
    bool dirty_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point firstEdit_, lastEdit_;
    int saves_ = 0;
    std::string saveFailure_;  // told on the terminal until a save succeeds
    std::thread saver_;

    // Undo: the versions the page's saves kept, the newest last; redo:
    // those its undos kept.
    std::vector<long> undo_, redo_;
    std::vector<std::string> pendingEdits_;
    std::string undoUnavailable_;  // why the last save kept no version
};

}  // namespace serve
