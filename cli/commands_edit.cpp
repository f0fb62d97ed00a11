// Editing: categories and pictures, through the album's own members as a
// host's notebook would call them. Every command checks all it can before
// the first change, and saves only when every change was accepted.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "album/album.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "ops/metadata.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/winapi.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The contents entry handed to addTab, which takes a picture or an entry
// through one pointer type.
TItem* asPlace(TTOCItem* entry) {
    // The pointer moves to the entry's WNDTHING base first and is only then relabelled, so the
    // address handed on is that of the base. The result is no real TItem: pass it on, but call
    // nothing through it.
    return reinterpret_cast<TItem*>(static_cast<WNDTHING*>(entry));
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool hasPictureExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    // extension() keeps its dot: "a.jpg" gives ".jpg", "a." gives "." and "a" gives nothing. The
    // last two stop here, before erase and the search.
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    // Only A to Z are folded, whatever the locale, so "JPG" matches the lower-case list.
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto& known = pictureExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

bool hidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// The picture files of a folder, read from its entries alone (no picture is
// opened), in name order.
void collectFolder(const std::string& given, const fs::path& folder, bool recursive, bool warn,
                   std::vector<std::string>& out) {
    // Gathered apart from out, so that the warning and the sort concern this folder alone and the
    // folders keep the order they were named in.
    std::vector<std::string> found;
    std::error_code error;
    auto cannotRead = [&](const std::error_code& e) {
        fail("cannot read the folder " + given + ": " + e.message());
    };
    if (recursive) {
        fs::recursive_directory_iterator it(folder, error), end;
        if (error) cannotRead(error);
        for (; it != end; it.increment(error)) {
            if (error) cannotRead(error);
            const fs::directory_entry& entry = *it;
            if (hidden(entry.path())) {
                // Skipping the entry is not enough for a folder: the next increment would still go
                // down into it. With the pending descent turned off, a picture inside ".cache" is
                // never met.
                if (entry.is_directory(error)) it.disable_recursion_pending();
                continue;
            }
            // The type test follows links, so a link to a picture counts as one. An entry whose
            // type cannot be read is passed over, and the next successful increment clears the
            // error.
            if (entry.is_regular_file(error) && hasPictureExtension(entry.path()))
                found.push_back(entry.path().string());
        }
        // A failed increment turns the iterator into the end, so the loop stops before its own
        // check can see the error. Without this check a half-read folder would pass for a complete
        // one.
        if (error) cannotRead(error);
    } else {
        fs::directory_iterator it(folder, error), end;
        if (error) cannotRead(error);
        for (; it != end; it.increment(error)) {
            if (error) cannotRead(error);
            const fs::directory_entry& entry = *it;
            if (hidden(entry.path())) continue;
            if (entry.is_regular_file(error) && hasPictureExtension(entry.path()))
                found.push_back(entry.path().string());
        }
        if (error) cannotRead(error);
    }
    if (found.empty() && warn)
        message("warning: " + given + " holds no picture files" +
                (recursive ? "" : " (--recursive looks into its folders)"));
    // Directory iteration has no set order; sorting by the whole path adds the pictures in the
    // same order each time. The comparison is by character code, so "B.jpg" comes before "a.jpg".
    std::sort(found.begin(), found.end());
    out.insert(out.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
}

}  // namespace

const std::vector<std::string>& pictureExtensions() {
    // Entries are lower case and without a dot, the form hasPictureExtension compares against. A
    // new one must be written the same way.
    static const std::vector<std::string> known = {"jpg", "jpeg", "png",  "gif", "bmp",
                                                   "tif", "tiff", "webp", "heic"};
    return known;
}

int cmdAddCategory(const std::string& file, const std::string& given, const std::string& before) {
    const std::string name = categoryName(given);
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* beforeTab = before.empty() ? nullptr : session.requireCategory(before);
    // The message names the stored spelling: asking for "trips" where "Trips" exists reports
    // "Trips" and adds the note on letter case.
    if (album.isDupCategory(name.c_str()) != 0) {
        TTab* taken = session.findCategory(name);
        const std::string takenName = taken != nullptr ? nameOf(taken) : name;
        fail(file + " already has a category named " + quoted(takenName) +
             (takenName != name ? " (category names ignore letter case)" : ""));
    }

    // Held by the unique_ptr until the album accepts it, so each failure before that frees the
    // tab.
    auto tab = std::make_unique<TTab>(0, name.c_str(), album.getPStrDict(), album.getPBagMngr());
    int accepted = 0;
    if (beforeTab != nullptr) {
        TTOCItem* entry = session.entryOf(beforeTab);
        if (entry == nullptr) fail(file + " has no contents entry for " + nameOf(beforeTab));
        accepted = album.addTab(tab.get(), asPlace(entry), 1);
    } else {
        accepted = album.addNewTab(tab.get(), nullptr, 0);
    }
    if (accepted == 0) fail(file + " already has a category named " + quoted(name));
    // Released before the save: if the save throws, the tab must not be deleted while the album
    // still holds it.
    tab.release();  // the group's now
    session.save();
    result("added the category " + name + " to " + file +
           (beforeTab != nullptr ? " before " + nameOf(beforeTab) : ""));
    return kExitOk;
}

int cmdRemoveCategory(const std::string& file, const std::string& name) {
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* tab = session.requireCategory(name);
    // Name and picture count are taken now, because the tab must not be touched once it is removed
    // and the closing message needs both.
    const std::string tabName = nameOf(tab);
    const int pictures = pictureCount(tab);
    // Removed the way the user does it: through its contents entry.
    if (TTOCItem* entry = session.entryOf(tab); entry != nullptr) {
        session.notebook().setTarget(entry);
        // Only a result of 1 counts as removed. Anything else ends the command before the save,
        // leaving the file as it was.
        if (album.removeItem(0, static_cast<WNDTHING*>(entry), 0) != 1)
            fail("the category " + tabName + " could not be removed from " + file);
    } else {
        album.removeTab(tab);
    }
    session.save();
    result("removed the category " + tabName + " and its " +
           plural(std::size_t(pictures), "picture", "pictures") + " from " + file);
    return kExitOk;
}

int cmdAdd(const std::string& file, const std::string& category,
           const std::vector<std::string>& paths, bool recursive, Verbosity verbosity,
           bool metadata) {
    if (paths.empty()) fail("no picture or folder was named", kExitUsage);
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* tab = session.requireCategory(category);

    // Every named path is checked before the album changes.
    std::vector<std::string> pictures;
    for (const std::string& given : paths) {
        const std::string path = absolutePath(given);
        std::error_code error;
        // Links are followed here: a link to a folder is collected like the folder, a link to a
        // picture is taken like a file.
        const fs::file_status status = fs::status(path, error);
        if (!fs::exists(status)) fail(given + " does not exist");
        if (fs::is_directory(status)) {
            collectFolder(given, path, recursive, verbosity != Verbosity::Quiet, pictures);
        } else if (fs::is_regular_file(status)) {
            // A file named outright is taken whatever its extension; the extension list filters
            // only what is found in folders.
            pictures.push_back(path);
        } else {
            fail(given + " is not a regular file");
        }
    }
    for (const std::string& path : pictures) {
        // The comparison is >= because the ending zero needs a place too: were the capacity 10,
        // the longest path let through would have 9 characters.
        if (path.size() >= std::size_t(kPathCapacity)) fail(path + " is too long a path");
    }
    if (pictures.empty()) fail("there are no picture files to add");
    // What the files say of themselves, read side by side before the album
    // changes: a new picture starts with the title and keywords it carries.
    std::vector<TPictureInfo> infos;
    // infos[i] belongs to pictures[i], so neither list may be reordered or filtered after this.
    // Without metadata infos stays empty, and each use below allows for that.
    if (metadata) infos = readInfos(pictures);

    // New pictures go onto the current tab. The engine warns of each copy
    // of a picture on the tab; they are told once, together, instead.
    album.setCurrentTab(tab);
    std::vector<std::string> refused;
    // Only the count of refusals matters here: the warnings' text is not made.
    setMessageBoxSink([](HWND, const char*, const char*, unsigned) { return IDOK; }, false);
    // Puts the usual sink back however the function is left, by return or by exception. Until then
    // the silent one also covers the save and the report.
    struct Restore {
        ~Restore() { installMessageSink(); }
    } restore;
    std::size_t added = 0;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string& path = pictures[i];
        const std::string caption = metadata ? metadataCaption(infos[i]) : std::string();
        const std::string keywords = metadata ? metadataKeywords(infos[i]) : std::string();
        auto item = std::make_unique<TItem>(0, path.c_str(), caption.c_str(), keywords.c_str(),
                                            album.getPStrDict(), album.getPBagMngr());
        // A refused picture stays ours.
        if (album.addItem(0, item.get(), nullptr) != 0 && tab->getCan()->indexOf(item.get()) >= 0) {
            // Ownership passes only when addItem accepted the picture and the tab's can really
            // holds it. Otherwise the unique_ptr frees the item at the end of this turn.
            item.release();
            ++added;
        } else {
            refused.push_back(path);
        }
    }
    // When every picture was refused the album file is not written again, though the command still
    // ends with kExitOk.
    if (added > 0) session.save();
    if (verbosity == Verbosity::Quiet) return kExitOk;
    std::vector<std::string> damaged;
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].damaged) damaged.push_back(pictures[i]);
    if (verbosity == Verbosity::Verbose) {
        for (const std::string& path : refused) message("already in " + nameOf(tab) + ": " + path);
        for (const std::string& path : damaged) message("metadata could not be read: " + path);
    }
    if (!damaged.empty())
        message(
            counted(static_cast<long long>(damaged.size()), "picture carries", "pictures carry") +
            " metadata that could not be read; taken without it");
    if (!refused.empty())
        message(counted(static_cast<long long>(refused.size()), "picture", "pictures") +
                " already in " + nameOf(tab) + ", left out");
    result("added " + counted(static_cast<long long>(added), "picture", "pictures") + " to " +
           nameOf(tab) + "; " + nameOf(tab) + " holds " +
           counted(pictureCount(tab), "picture", "pictures"));
    return kExitOk;
}

int cmdCaption(const std::string& file, const std::string& category, const std::string& picture,
               const std::string& text, const std::string* keywords) {
    const std::string caption = pictureText(text, "caption");
    // A null pointer means the keywords were not given and stay as they are, which is not the same
    // as giving an empty text.
    const std::string words = keywords != nullptr ? pictureText(*keywords, "keywords") : "";
    Session session(file, Session::Access::Edit);
    TAlbum& album = session.album();
    TTab* tab = session.requireCategory(category);
    TItem* item = session.requirePicture(tab, picture);
    item->setCaption(caption.c_str());
    if (keywords != nullptr) item->setKeywords(words.c_str());
    // The setters' outcome is not seen at the calls; a text that could not be stored shows in the
    // string dictionary. So it is asked after both setters and before anything is saved.
    if (album.getPStrDict() != nullptr && album.getPStrDict()->hasFailed() != 0)
        fail("the caption could not be kept; " + file + " is left as it was");
    // The change was made on the item directly, so the album is told of it here, ahead of the
    // save.
    album.modified(1);
    session.save();
    result("captioned " + fileNameOf(item) + " in " + nameOf(tab));
    return kExitOk;
}

}  // namespace cli
