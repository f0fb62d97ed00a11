/*
 * Carries out what the web page and the command line ask of one open album. Requests take one
 * mutex before they touch it, look ids up in the id book and call the ops functions. What changed
 * the album then goes through edited, which marks it dirty, wakes the saver thread and publishes
 * an event. The saver writes once the edits pause or the oldest has waited long enough. The
 * helpers, from requireTab to saveForCommand and commandRan, take no lock themselves and count on
 * the caller holding it.
 */
#include "cli/serve/served_album.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "album/album.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/serve/event_hub.h"
#include "frame/frame.h"
#include "group/group.h"
#include "ops/add_pictures.h"
#include "ops/album_items.h"
#include "ops/categories.h"
#include "ops/check.h"
#include "ops/engine_messages.h"
#include "ops/fingerprints.h"
#include "ops/merge.h"
#include "ops/paths.h"
#include "ops/pictures.h"
#include "ops/print.h"
#include "ops/search.h"
#include "ops/texts.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/system/winapi.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace serve {

namespace {

// Throws the server's own Refusal, which carries an HTTP status; ops::refuse takes a Kind instead,
// and httpStatus maps that to a status.
[[noreturn]] void refuse(int status, std::string message) {
    throw Refusal{status, std::move(message)};
}

// The picture and its place, as the operations are given pictures.
ops::NamedPicture named(TItem* item) {
    // The item must sit on a tab, and the index holds only until that tab's list changes.
    return {item, item->getOwner()->getCan()->indexOf(item)};
}

}  // namespace

void installMessageSink() {
    // Outside an operation the engine has nothing to say to the pages; a
    // command run for another `album` says it on that one's output.
    ops::installEngineMessages([](const std::string& text) {
        if (cli::forwarding()) cli::message(text);
    });
}

int httpStatus(ops::Kind kind) {
    switch (kind) {
        case ops::Kind::Usage:
        case ops::Kind::Invalid:
            return 400;
        case ops::Kind::NotFound:
            return 404;
        case ops::Kind::Conflict:
        case ops::Kind::ReadOnly:
            return 409;
        // Leaves the switch for the 500 below, as would a value that no case names.
        case ops::Kind::Failed:
            break;
    }
    return 500;
}

ServedAlbum::ServedAlbum(const std::string& file, EventHub& hub,
                         std::chrono::milliseconds saveDelay, std::chrono::milliseconds saveLatest)
    : file_(file), hub_(hub), view_(hub, ids_), saveDelay_(saveDelay), saveLatest_(saveLatest) {
    // The album is given the address of view_, so view_ has to outlive opened_.
    opened_ = std::make_unique<ops::OpenedAlbum>(file, ops::OpenedAlbum::Access::Browse, &view_);
    ids_.setAlbum(&opened_->album());
    // Started last: the loop uses what is set up above, and should the opening throw, no thread is
    // running that would still have to be joined.
    saver_ = std::thread([this] { saveLoop(); });
}

ServedAlbum::~ServedAlbum() {
    {
        // Set under the mutex so that the saver cannot check its condition, miss the change and
        // then sleep through the notification. The block ends before the join because the saver
        // needs the mutex to wake up and leave its loop.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    saveWake_.notify_all();
    saver_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // The loop leaves without saving when it is told to stop, so this is the place for what is
    // still unsaved. After a flush that worked dirty_ is false and nothing is written again.
    if (dirty_) saveLocked();
    opened_.reset();
}

// ---- helpers ----

TTab* ServedAlbum::requireTab(int id) {
    // The pointer is good only while the mutex is held: a later request may remove the tab, so ids
    // and not pointers are kept between requests.
    TTab* tab = ids_.tab(id);
    if (tab == nullptr) refuse(404, "the album has no such category");
    return tab;
}

TItem* ServedAlbum::requirePicture(const std::string& id) {
    TItem* item = ids_.picture(id);
    if (item == nullptr) refuse(404, "the album has no such picture");
    return item;
}

json ServedAlbum::tabJson(TTab* tab) {
    // Asking for the JSON of a tab also gives it its number, if it has none yet.
    if (tab == nullptr) return nullptr;
    return {{"id", ids_.tabId(tab)}, {"name", ops::nameOf(tab)}, {"count", ops::pictureCount(tab)}};
}

json ServedAlbum::pictureJson(TItem* item, bool withPath) {
    if (item == nullptr) return nullptr;
    json out = {{"id", ids_.pictureId(item)},
                {"name", ops::fileNameOf(item)},
                {"caption", ops::captionOf(item)},
                {"keywords", ops::keywordsOf(item)}};
    // The lists of pictures() leave these out; the answers about a single picture have them.
    if (withPath) {
        out["path"] = ops::pathOf(item);
        out["tab"] = ids_.tabId(item->getOwner());
        out["fingerprint"] = ops::fingerprintOf(opened_->album(), item) != nullptr;
    }
    return out;
}

void ServedAlbum::edited(json what) {
    // Done before the mutex is released: a tab that a later request creates at a freed address
    // would otherwise take over the removed tab's number.
    ids_.prune();
    const auto now = std::chrono::steady_clock::now();
    // While edits wait, firstEdit_ stays with the oldest of them and lastEdit_ moves with the
    // newest; saveLoop needs both to work out when a save is due.
    if (!dirty_) firstEdit_ = now;
    lastEdit_ = now;
    dirty_ = true;
    saveWake_.notify_all();
    what["host"] = what.value("host", "edited");
    // Has to come before publish, which is given the object by move.
    noteEdit(what);
    hub_.publish(std::move(what));
}

// ---- saving ----

bool ServedAlbum::saveLocked(std::string* why, const std::string& command) {
    // The mutex must be held. A refusal from the operations becomes a return of false, with its
    // message in why if the caller passed one; other exceptions go through to the caller.
    try {
        opened_->save(pendingDescription(command));
    } catch (const ops::Refusal& refusal) {
        if (why != nullptr) *why = refusal.message;
        // The edits stay in memory and unsaved: tried again a little later
        // and once more on the way out, never taken for saved.
        const auto retry = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Puts the next try about 5 s away: with a delay of 50 ms, saveLoop works out retry + 50
        // ms. An edit made meanwhile sets lastEdit_ back to the present, so the next try then
        // comes 50 ms after that edit.
        firstEdit_ = lastEdit_ = retry;
        hub_.publish({{"host", "saveFailed"}, {"message", refusal.message}});
        // The terminal hears of it too, once for each cause.
        if (refusal.message != saveFailure_)
            cli::ownMessage(refusal.message +
                            "; the edits are kept here and saved once they can be");
        saveFailure_ = refusal.message;
        return false;
    }
    // Said only when an earlier try had failed; ordinary saves are silent on the terminal.
    if (!saveFailure_.empty()) cli::ownMessage(file_ + " is saved now, with the edits that waited");
    saveFailure_.clear();
    dirty_ = false;
    keptBySave();
    ++saves_;
    // A save builds the whole file in memory; what it and the answers
    // before it freed goes back to the system instead of staying with the
    // threads that freed it.
    ::malloc_trim(0);
    hub_.publish({{"host", "saved"}, {"saves", saves_}});
    return true;
}

// Holds the mutex except while it waits, so requests stand still during a save and cannot change
// the album under it.
void ServedAlbum::saveLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!dirty_) {
            saveWake_.wait(lock, [this] { return stopping_ || dirty_; });
            continue;
        }
        // With a delay of 50 ms and a limit of 1500 ms, edits at 0 and 40 ms are saved at 90 ms,
        // while edits that keep coming every 40 ms are saved at 1500 ms. The outer max is a floor
        // that matters only for a negative delay: it keeps the 5 s pause after a failed save.
        const auto due = std::max(std::min(lastEdit_ + saveDelay_, firstEdit_ + saveLatest_),
                                  std::min(lastEdit_, firstEdit_));
        if (std::chrono::steady_clock::now() < due) {
            // No condition is given here: after a new edit, a stop or a chance wake-up the loop
            // starts over and works out the due time afresh.
            saveWake_.wait_until(lock, due);
            continue;
        }
        saveLocked();
    }
}

// Passed to a lent album as its way to save. The command learns of a failure by exception, so the
// false of saveLocked is turned into a refusal.
void ServedAlbum::saveForCommand(const std::string& edit) {
    std::string why;
    // Unlike the command on its own, the edit is not lost: it says so.
    if (!saveLocked(&why, edit))
        ops::refuse(ops::Kind::Failed,
                    why + "; album serve keeps the edit and saves it once it can");
}

// The mutex is held for the whole run, so page requests and the saver wait until the command is
// done. With onFile false the command works on the album open here; with onFile true it works on
// the file, and the album is closed for that time and opened again.
int ServedAlbum::runCommand(const std::string& command, const std::string& file, bool onFile,
                            const std::function<int()>& run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ops::sameFile(ops::albumPath(file), opened_->album().getPath()))
        ops::refuse(ops::Kind::Usage, "album serve of " + file_ + " edits no other album");
    // Whatever the command ends with, the pages hear of it.
    struct After {
        ServedAlbum& album;
        const std::string& command;
        bool reopen;
        // A destructor, so that it also runs when the command throws. The lock was taken earlier
        // in the function and is therefore still held here.
        ~After() { album.commandRan(command, reopen); }
    };
    // after is declared behind lent and so destroyed first: commandRan still runs while the album
    // is lent.
    if (!onFile) {
        const ops::LentAlbum lent(*opened_,
                                  [this](const std::string& edit) { saveForCommand(edit); });
        const After after{*this, command, false};
        return run();
    }
    // Closing would drop unsaved edits. If this save fails it throws, and the album stays open
    // with the command not run.
    if (dirty_) saveForCommand(std::string());
    opened_.reset();
    // The tabs went with the closed album. Until commandRan hands the id book the new album, no id
    // may be looked up, since the book still points to the old one.
    ids_.forget();
    const After after{*this, command, true};
    return run();
}

void ServedAlbum::commandRan(const std::string& command, bool reopen) {
    if (reopen) {
        try {
            opened_ =
                std::make_unique<ops::OpenedAlbum>(file_, ops::OpenedAlbum::Access::Browse, &view_);
        } catch (const ops::Refusal& refusal) {
            // Nothing is lost (all was saved before the file was let go),
            // but there is no album left to serve.
            std::fprintf(stderr, "album: %s; album serve stops\n",
                         cli::plainText(refusal.message).c_str());
            std::fflush(stderr);
            // This runs inside a destructor, which no exception may leave. _Exit runs no
            // destructors and need not write out buffered output, hence the fflush before it.
            std::_Exit(cli::kExitProblem);
        }
        ids_.setAlbum(&opened_->album());
    }
    ids_.prune();
    // Picks up changes the command left in memory. This includes an edit whose own save failed
    // while dirty_ was still false: marking it here is what brings the saver to try again.
    if (opened_->album().isModified() != 0) {
        const auto now = std::chrono::steady_clock::now();
        if (!dirty_) firstEdit_ = now;
        lastEdit_ = now;
        dirty_ = true;
        saveWake_.notify_all();
    }
    hub_.publish({{"host", "commandLine"}, {"command", command}});
}

bool ServedAlbum::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With nothing to save this counts as a success; after a failure dirty_ stays set.
    return dirty_ ? saveLocked() : true;
}

std::string ServedAlbum::saveFailure() const {
    // The saver may change the string at any moment, so it is copied under the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    return saveFailure_;
}

int ServedAlbum::saves() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return saves_;
}

// ---- reading ----

json ServedAlbum::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    json list = json::array();
    int total = 0;
    // Every listed tab gets its number here if it has none, so the page can name it in later
    // requests.
    for (TTab* tab : opened_->tabs()) {
        list.push_back(tabJson(tab));
        total += ops::pictureCount(tab);
    }
    json contents = json::array();
    if (CAN* toc = opened_->album().getTOCCan()) {
        for (int i = 0; i < toc->count(); ++i) {
            auto* entry = dynamic_cast<TTOCItem*>(toc->at(i));
            // Checks the owner before it is followed. No owner gives number 0, which finds
            // nothing; an owner the album no longer holds gets a number that tab() drops again at
            // once. Both entries are left out.
            if (entry == nullptr || ids_.tab(ids_.tabId(entry->getOwner())) == nullptr) continue;
            char line[TTab::kNameSize + 96];
            TTOCItem::formatLine(line, sizeof line, entry->title(),
                                 ops::pictureCount(entry->getOwner()));
            contents.push_back({{"tab", ids_.tabId(entry->getOwner())},
                                {"title", entry->title()},
                                {"count", ops::pictureCount(entry->getOwner())},
                                {"line", line}});
        }
    }
    TTab* current = opened_->album().getCurrentTab();
    TItem* item = ops::currentPictureOf(opened_->album());
    // The value of hub_.last() is read under the same lock as the rest. edited publishes with that
    // lock held, so no edit can slip in between the state and the event given with it.
    return {{"file", file_},
            {"path", opened_->album().getPath()},
            {"writable", opened_->readOnlyReason().empty()},
            {"readOnlyReason", opened_->readOnlyReason()},
            {"tabs", list},
            {"contents", contents},
            {"pictures", total},
            {"currentTab", current != nullptr ? json(ids_.tabId(current)) : json(nullptr)},
            {"currentPicture", item != nullptr ? json(ids_.pictureId(item)) : json(nullptr)},
            {"foundTab", opened_->album().getFoundTab() != nullptr
                             ? json(ids_.tabId(opened_->album().getFoundTab()))
                             : json(nullptr)},
            {"event", hub_.last()},
            {"saves", saves_},
            {"unsaved", dirty_},
            {"undo", undoState()}};
}

json ServedAlbum::pictures(int id, int from, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* tab = requireTab(id);
    CAN* can = tab->getCan();
    const int total = can != nullptr ? can->count() : 0;
    if (from < 0) from = 0;
    if (count < 0) count = 0;
    // Bounds one answer: of 2500 pictures, from 2400 with count 5000 becomes count 1000 and yields
    // the positions 2400 to 2499.
    if (count > 1000) count = 1000;
    json list = json::array();
    // The test against total comes first, so a start far past the end gives an empty list without
    // from + count being computed.
    for (int i = from; i < total && i < from + count; ++i) {
        // Entries that are not pictures are skipped but still take up a position, so a list can be
        // shorter than the count asked for.
        if (auto* item = dynamic_cast<TItem*>(can->at(i))) list.push_back(pictureJson(item, false));
    }
    return {{"tab", id}, {"total", total}, {"from", from}, {"pictures", list}};
}

json ServedAlbum::picture(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    TItem* item = requirePicture(id);
    json out = pictureJson(item, true);
    out["index"] = item->getOwner()->getCan()->indexOf(item);
    return out;
}

std::string ServedAlbum::picturePath(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the path leaves the lock; whether the file exists is not looked at here.
    return ops::pathOf(requirePicture(id));
}

json ServedAlbum::select(int id, const std::string& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* tab = requireTab(id);
    // Both ids are looked up before anything is set, so a refusal leaves the old selection alone.
    // A selection does not go through edited and so causes no save of its own.
    TItem* item = picture.empty() ? nullptr : requirePicture(picture);
    if (item != nullptr && item->getOwner() != tab) refuse(400, "the picture is not on that tab");
    opened_->album().setCurrentTab(tab);
    opened_->album().setCurrentItem(item);
    // An empty picture clears the album's current item but leaves the tab's own as it was.
    if (item != nullptr) tab->setCurrentItem(item);
    return {{"tab", id}, {"picture", picture}};
}

// ---- categories ----

json ServedAlbum::addCategory(const std::string& name, int before) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* beforeTab = before != 0 ? requireTab(before) : nullptr;
    // As in the other edits, edited comes after the operation: a refusal thrown by the operation
    // skips both the dirty mark and the event.
    json out = tabJson(ops::addCategory(*opened_, name, beforeTab));
    edited({{"host", "categoryAdded"}, {"tab", out}});
    return out;
}

json ServedAlbum::renameCategory(int id, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* tab = requireTab(id);
    // A name that changes nothing causes neither an event nor a save.
    const bool changed = ops::renameCategory(*opened_, tab, name).changed;
    json out = tabJson(tab);
    if (changed) edited({{"host", "categoryRenamed"}, {"tab", out}});
    return out;
}

json ServedAlbum::removeCategory(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ops::RemovedCategory removed = ops::removeCategory(*opened_, requireTab(id));
    // The tab must not be used after its removal, so the event is made from the id and the name
    // that the operation handed back.
    edited({{"host", "categoryRemoved"}, {"tab", id}, {"name", removed.name}});
    return {{"removed", id}};
}

json ServedAlbum::sortCategories() {
    std::lock_guard<std::mutex> lock(mutex_);
    const ops::SortedCategories sorted = ops::sortCategories(*opened_);
    if (sorted.changed) edited({{"host", "categoriesSorted"}});
    return {{"changed", sorted.changed}};
}

json ServedAlbum::moveCategory(int id, int beforeId) {
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* moving = requireTab(id);
    // As in addCategory, 0 means that no tab was named and reaches the operation as a null
    // pointer.
    TTab* target = beforeId != 0 ? requireTab(beforeId) : nullptr;
    // Dropped onto itself: the page asks for nothing.
    if (moving == target) return {{"changed", false}};
    if (!ops::moveCategory(*opened_, moving, target)) return {{"changed", false}};
    edited({{"host", "categoryMoved"}, {"tab", id}, {"before", beforeId}});
    return {{"changed", true}};
}

// ---- pictures ----

json ServedAlbum::addFolder(int id, const std::string& folder, bool recursive) {
    // These checks need no album and come before the lock, so a bad request is refused without
    // waiting for a running save or command.
    if (folder.empty()) refuse(400, "no folder was named");
    if (!ops::validUtf8(folder)) refuse(400, "the folder is not valid UTF-8");
    std::lock_guard<std::mutex> lock(mutex_);
    TTab* tab = requireTab(id);
    std::error_code error;
    // The form with an error code answers false for a folder that cannot be examined, where the
    // other would throw.
    if (!fs::is_directory(ops::absolutePath(folder), error))
        refuse(400, folder + " is not a folder");
    const ops::AddedPictures added = ops::addPictures(*opened_, {tab, {folder}, recursive, true});
    // A folder that yields nothing new is still answered with its counts and messages, but is no
    // edit.
    if (added.added > 0)
        edited({{"host", "picturesAdded"}, {"tab", tabJson(tab)}, {"added", added.added}});
    return {{"added", added.added},
            {"refused", added.refused.size()},
            {"sameContent", added.sameContent.size()},
            {"found", added.files.size()},
            {"tab", tabJson(tab)},
            {"messages", added.messages}};
}

json ServedAlbum::removePicture(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    TItem* item = requirePicture(id);
    // Fetched first, since the item must not be touched once it is removed.
    TTab* tab = item->getOwner();
    ops::removePictures(*opened_, {tab, {named(item)}, false});
    edited({{"host", "pictureRemoved"}, {"picture", id}, {"tab", tabJson(tab)}});
    return {{"removed", id}};
}

json ServedAlbum::movePicture(const std::string& id, int tabId) {
    std::lock_guard<std::mutex> lock(mutex_);
    TItem* item = requirePicture(id);
    TTab* to = requireTab(tabId);
    // Also read before the transfer, after which only the copy is used.
    TTab* from = item->getOwner();
    if (from == to) return {{"moved", false}};
    const ops::TransferredPictures moved =
        ops::transferPictures(*opened_, {from, to, {named(item)}, false});
    if (moved.copies.empty())
        refuse(409,
               moved.messages.empty() ? "the picture could not be moved" : moved.messages.front());
    // The id changes with the move, as it begins with the tab's number: 3-17 moved to tab 5 comes
    // back with an id that begins with 5-. The page has to go on with the id in this answer.
    json out = pictureJson(moved.copies.front(), true);
    edited(
        {{"host", "pictureMoved"}, {"picture", out}, {"from", tabJson(from)}, {"to", tabJson(to)}});
    return out;
}

json ServedAlbum::setTexts(const std::string& id, const std::string* caption,
                           const std::string* keywords) {
    std::lock_guard<std::mutex> lock(mutex_);
    TItem* item = requirePicture(id);
    // Whether the texts differ from the old ones is not asked: each call that is not refused
    // counts as an edit.
    ops::setPictureTexts(*opened_, item, caption, keywords);
    json out = pictureJson(item, true);
    edited({{"host", "pictureEdited"}, {"picture", out}});
    return out;
}

// ---- search, checks, print, merge ----

json ServedAlbum::findAll(const std::string& text) {
    ops::FindRequest request;
    request.text = text;
    request.listMatches = false;
    // Needs only the request, so an unusable one is refused before the lock is taken.
    ops::checkFind(request);
    std::lock_guard<std::mutex> lock(mutex_);
    // The result tab is kept with the album, as the user sees it; a
    // read-only album shows it until the server stops.
    request.keep = opened_->readOnlyReason().empty();
    const ops::FoundPictures found = ops::findPictures(*opened_, request);
    if (found.count == 0) return {{"count", 0}, {"tab", nullptr}};
    json tab = tabJson(found.found);
    if (found.kept) {
        edited({{"host", "found"}, {"tab", tab}, {"count", found.count}});
    } else {
        // The album is not marked dirty, so the saver does not try to write one that is read-only.
        // The id book is still pruned, as the search may have changed the tabs.
        ids_.prune();
        hub_.publish({{"host", "found"}, {"tab", tab}, {"count", found.count}});
    }
    return {{"count", found.count}, {"tab", tab}};
}

json ServedAlbum::findNext(const std::string& text) {
    const ops::NextRequest request{text, {}};
    ops::checkNext(request);
    std::lock_guard<std::mutex> lock(mutex_);
    // From the shown category's own picture, as album next starts.
    const ops::NextMatch match = ops::findNext(*opened_, request);
    // No match is an ordinary answer with a null picture, and what is shown stays as it is.
    if (match.picture == nullptr) return {{"picture", nullptr}};
    // Find-next leaves the showing to the host.
    view_.showTab(match.category);
    view_.setCurrentItem(match.picture);
    json out = pictureJson(match.picture, true);
    out["index"] = match.picture->getOwner()->getCan()->indexOf(match.picture);
    return {{"picture", out}};
}

json ServedAlbum::checkMissing() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The pointers in the result are used further down, so the lock is held until the whole answer
    // is built.
    const ops::CheckedPictures checked = ops::checkPictures(*opened_);
    json missing = json::array();
    for (const ops::MissingPicture& m : checked.missing)
        missing.push_back({{"id", ids_.pictureId(m.item)},
                           {"tab", ids_.tabId(m.tab)},
                           {"category", ops::nameOf(m.tab)},
                           {"path", ops::pathOf(m.item)}});
    return {{"pictures", checked.pictures}, {"missing", missing}};
}

std::string ServedAlbum::print(const std::string& paperName) {
    ops::PrintRequest request;
    // Checked before the temporary file is made, so this refusal leaves nothing to clean up.
    if (!TPdfPrinter::paperFromName(paperName.c_str(), request.paper))
        refuse(400, "the paper is neither a4 nor letter");
    char pattern[] = "/tmp/album-serve-print-XXXXXX";
    // mkstemp creates the file under a name not in use before and opens it for its owner alone.
    // The descriptor is not needed, as the file is written and read by name.
    const int fd = ::mkstemp(pattern);
    if (fd < 0) refuse(500, "no file could be made for the PDF");
    ::close(fd);
    request.pdf = pattern;
    request.shown = "the PDF";
    request.texts.date = ops::localDateStamp();
    // Removes the file on every way out from here, also when printing throws.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } remove{request.pdf};

    {
        // The lock covers the printing only; reading the finished file back needs no album, so
        // other requests can go on meanwhile.
        std::lock_guard<std::mutex> lock(mutex_);
        ops::printAlbum(*opened_, request);
    }
    std::ifstream in(request.pdf, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

json ServedAlbum::merge(const std::string& otherFile) {
    std::lock_guard<std::mutex> lock(mutex_);
    const ops::MergedAlbum merged = ops::mergeAlbum(*opened_, otherFile);
    // Published for every merge that is not refused, even when it added nothing.
    edited({{"host", "merged"}, {"added", merged.added}});
    return {{"added", merged.added}, {"pictures", merged.pictures}};
}

}  // namespace serve
