// Undo and redo in album serve: every save of the page's edits keeps the
// file it replaces as a version (album/versions.h); undoing restores that
// version through the save, redoing restores the one the undo kept.
// Restoring versions rather than inverting each edit covers every edit the
// page makes alike (a merge, a folder of pictures added) at the cost of
// one save, and brings back the very bytes, captions and order included.
#include <string>

#include "album/album.h"
#include "cli/serve/event_hub.h"
#include "cli/serve/served_album.h"
#include "ops/versions.h"

using nlohmann::json;

namespace serve {

namespace {

[[noreturn]] void refuse409(std::string message) {
    throw Refusal{409, std::move(message)};
}

std::string phrase(const json& what) {
    const std::string host = what.value("host", "");
    auto name = [&](const char* key) {
        const json& v = what.contains(key) ? what[key] : json();
        if (v.is_object() && v.contains("name") && v["name"].is_string())
            return std::string(" ") + v["name"].get<std::string>();
        if (v.is_string()) return " " + v.get<std::string>();
        return std::string();
    };
    if (host == "categoryAdded") return "added the category" + name("tab");
    if (host == "categoryRenamed") return "renamed a category to" + name("tab");
    if (host == "categoryRemoved") return "removed the category" + name("name");
    if (host == "categoriesSorted") return "sorted the categories";
    if (host == "categoryMoved") return "moved a category";
    if (host == "picturesAdded") return "added pictures to" + name("tab");
    if (host == "pictureRemoved") return "removed a picture from" + name("tab");
    if (host == "pictureMoved") return "moved" + name("picture") + " to" + name("to");
    if (host == "pictureEdited") return "changed the texts of" + name("picture");
    if (host == "found") return "kept the pictures found";
    if (host == "merged") return "merged an album";
    return "edited the album";
}

}  // namespace

void ServedAlbum::noteEdit(const json& what) {
    const std::string line = phrase(what);
    if (pendingEdits_.empty() || pendingEdits_.back() != line) pendingEdits_.push_back(line);
}

std::string ServedAlbum::pendingDescription(const std::string& command) const {
    std::string out;
    for (const std::string& line : pendingEdits_) out += (out.empty() ? "" : "; ") + line;
    // A command typed meanwhile says what it did, as it does on its own.
    if (!command.empty()) return out.empty() ? command : "in album serve: " + out + "; " + command;
    return "in album serve: " + (out.empty() ? std::string("edited the album") : out);
}

// After each save of the page's edits: one undo step more, no redo.
void ServedAlbum::keptBySave() {
    pendingEdits_.clear();
    const TAlbum& album = opened_->album();
    redo_.clear();
    if (album.getKeptVersion() > 0) {
        undo_.push_back(album.getKeptVersion());
        undoUnavailable_.clear();
    } else {
        // Without the version the edits before it cannot be reached either.
        undo_.clear();
        undoUnavailable_ = versions::causeText(album.getVersionCause(), album.getVersionError());
        if (undoUnavailable_.empty()) undoUnavailable_ = "the settings keep no versions";
    }
}

json ServedAlbum::undoState() const {
    return {{"canUndo", !undo_.empty()},
            {"canRedo", !redo_.empty()},
            {"unavailable", undoUnavailable_}};
}

json ServedAlbum::restoreLocked(bool undoing) {
    if (dirty_ && !saveLocked()) refuse409("the edits could not be saved, so nothing was undone");
    std::vector<long>& from = undoing ? undo_ : redo_;
    std::vector<long>& to = undoing ? redo_ : undo_;
    if (from.empty())
        refuse409(undoing ? "there is nothing to undo: the page undoes its own saved edits, back "
                            "to the album as the server opened it"
                          : "there is nothing to redo");
    const long number = from.back();
    ops::Restored done;
    try {
        done = ops::restoreHeld(
            *opened_, number, std::string(undoing ? "undid" : "redid") + " an edit in album serve");
    } catch (const ops::Refusal&) {
        // A restore that failed at its save leaves the album unsaveable.
        if (opened_->album().isWritable() == 0) reopen();
        throw;
    }
    from.pop_back();
    if (done.kept > 0) {
        to.push_back(done.kept);
    } else {
        to.clear();
    }
    // What the album holds in memory is the edit undone: read again.
    reopen();
    ++saves_;
    json event = {{"host", "restored"},
                  {"undone", undoing},
                  {"version", number},
                  {"undo", undoState()},
                  {"saves", saves_}};
    hub_.publish(event);
    return event;
}

void ServedAlbum::reopen() {
    opened_.reset();
    opened_ = std::make_unique<ops::OpenedAlbum>(file_, ops::OpenedAlbum::Access::Browse, &view_);
    ids_.setAlbum(&opened_->album());
    ids_.prune();
}

json ServedAlbum::undo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return restoreLocked(true);
}

json ServedAlbum::redo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return restoreLocked(false);
}

}  // namespace serve
