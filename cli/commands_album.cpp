// new, info and ls: making an album and looking at one.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "album/album.h"
#include "album/album_view.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "group/group.h"
#include "ops/file_use.h"
#include "ops/metadata.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace cli {

namespace {

std::string trimmedRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::string headerText(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

// The contents line the contents page prints: "name ....... count".
std::string contentsLine(const std::string& name, int count) {
    char line[TTab::kNameSize + 96];
    TTOCItem::formatLine(line, sizeof line, name.c_str(), count);
    return line;
}

std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int cmdNew(const std::string& file) {
    if (file.empty()) fail("no album file was named", kExitUsage);
    const std::string path = absolutePath(file);
    if (path.size() >= std::size_t(kPathCapacity)) fail(file + " is too long a path");
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // An empty file (left by a program that died making one, or made for
    // the purpose) is a place to make the album; the save replaces it only
    // while it is still that file, unchanged.
    if (fs::exists(status) &&
        !(fs::is_regular_file(status) && fs::file_size(path, error) == 0 && !error))
        fail(file + " already exists");
    const fs::path folder = fs::path(path).parent_path();
    if (!fs::is_directory(folder, error)) fail("the folder of " + file + " does not exist");

    // No path at first: initialize then builds the empty album, and saving
    // it under the new name writes it whole into a temporary file, which
    // takes the name only while it is still free (or still that empty
    // file): no empty or half-made album ever has the name.
    TAlbumView notebook;
    TAlbum album(&notebook, nullptr);
    notebook.setAlbum(&album);
    const int code = album.initialize(0, 0, 0);
    if (code != kAlbumNoPath) fail(openFailure(code, album, file));
    const int saved = album.save(0, path.c_str(), 1);
    if (saved == kAlbumNotWritable) {
        const std::string why = causeText(album.getSaveCause(), album.getSaveError());
        fail(file + " cannot be created" + (why.empty() ? "" : ": " + why));
    }
    if (saved != kAlbumOk) fail(saveFailure(saved, album, file));
    result("created " + file + ", an empty album");
    return kExitOk;
}

int cmdInfo(const std::string& file, bool asJson) {
    // Whether an edit would find the album held, asked before our own open
    // holds it too.
    const std::string enginePath = albumPath(file);
    const bool held = lockState(enginePath, true) == LockState::Held;
    const std::string user = held ? markedUser(enginePath) : "";
    Session session(file, Session::Access::Read);
    TAlbum& album = session.album();
    const TAlbumHeader& header = album.getHeader();
    const std::string signature(header.signature, sizeof header.signature);
    const std::string notice = headerText(header.notice, sizeof header.notice);
    const int categories = static_cast<int>(session.tabs().size());
    const int pictures = album.getNumberImages();
    TTab* current = album.getCurrentTab();
    TItem* currentPicture = currentPictureOf(album);
    TTab* found = album.getFoundTab();

    // Opened read-only, so what an edit would meet is asked of the file.
    std::string why;
    if (album.isOnAlternateDrive() != 0) {
        why = "alternate picture drive";
    } else if (::access(album.getPath(), W_OK) != 0) {
        why = "read-only file";
    } else if (held) {
        why = user.empty() ? "in use by another program" : "in use by another album command";
    }

    if (asJson) {
        json doc;
        doc["file"] = file;
        doc["path"] = album.getPath();
        doc["signature"] = signature;
        doc["notice"] = notice;
        doc["version"] = header.version;
        doc["formatLevel"] = header.formatLevel;
        doc["writable"] = why.empty();
        doc["readOnlyReason"] = why.empty() ? json(nullptr) : json(why);
        doc["usedBy"] = user.empty() ? json(nullptr) : json(user);
        doc["categories"] = categories;
        doc["pictures"] = pictures;
        doc["currentCategory"] = current != nullptr ? json(nameOf(current)) : json(nullptr);
        doc["currentPicture"] =
            currentPicture != nullptr ? json(pathOf(currentPicture)) : json(nullptr);
        doc["foundCategory"] = found != nullptr ? json(nameOf(found)) : json(nullptr);
        resultJson(doc);
        return kExitOk;
    }
    result("File:        " + file);
    result("Signature:   " + trimmedRight(signature));
    result("Notice:      " + trimmedRight(notice));
    result("Version:     " + std::to_string(header.version) + ", format level " +
           std::to_string(header.formatLevel));
    const std::string shown = why == "in use by another album command" ? "in use by " + user : why;
    result("Access:      " + (why.empty() ? std::string("writable") : "read-only (" + shown + ")"));
    result("Categories:  " + std::to_string(categories));
    result("Pictures:    " + std::to_string(pictures));
    std::string place = current != nullptr ? nameOf(current) : "none";
    if (current != nullptr && currentPicture != nullptr)
        place += " / " + fileNameOf(currentPicture);
    result("Current:     " + place);
    if (found != nullptr) result("Found tab:   " + nameOf(found));
    return kExitOk;
}

int cmdList(const std::string& file, const std::string& category, bool asJson, bool longForm) {
    Session session(file, Session::Access::Read);
    if (category.empty()) {
        int total = 0;
        json list = json::array();
        for (TTab* tab : session.tabs()) {
            const int count = pictureCount(tab);
            total += count;
            if (asJson) {
                list.push_back({{"name", nameOf(tab)}, {"pictures", count}});
            } else {
                result(contentsLine(nameOf(tab), count));
            }
        }
        if (asJson) {
            resultJson({{"file", file}, {"categories", list}, {"pictures", total}});
        } else {
            result(plural(static_cast<int>(session.tabs().size()), "category", "categories") +
                   ", " + plural(total, "picture", "pictures"));
        }
        return kExitOk;
    }

    TTab* tab = session.requireCategory(category);
    CAN* pictures = tab->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    // Written picture by picture: a category may hold millions. With
    // --long, the files are read a batch at a time on the reader pool.
    std::optional<JsonListWriter> list;
    if (asJson) list.emplace(json{{"file", file}, {"category", nameOf(tab)}}, "pictures");
    constexpr int kBatch = 4096;
    for (int start = 0; start < n; start += kBatch) {
        const int end = std::min(n, start + kBatch);
        std::vector<TItem*> items;
        std::vector<std::string> paths;
        for (int i = start; i < end; ++i) {
            auto* item = dynamic_cast<TItem*>(pictures->at(i));
            if (item == nullptr) continue;
            items.push_back(item);
            paths.push_back(pathOf(item));
        }
        std::vector<TPictureInfo> infos;
        if (longForm) infos = readInfos(paths);
        for (std::size_t i = 0; i < items.size(); ++i) {
            TItem* item = items[i];
            const std::string& path = paths[i];
            const std::string caption = captionOf(item);
            const std::string keywords = keywordsOf(item);
            if (asJson) {
                json entry{{"path", path},
                           {"name", fileNameOf(item)},
                           {"caption", caption},
                           {"keywords", keywords}};
                if (longForm) {
                    const TPictureInfo& info = infos[i];
                    entry["taken"] = info.taken.empty() ? json(nullptr) : json(info.taken);
                    entry["takenFrom"] = takenSourceName(info.takenSource);
                    entry["width"] = info.width > 0 ? json(info.width) : json(nullptr);
                    entry["height"] = info.height > 0 ? json(info.height) : json(nullptr);
                }
                list->add(entry);
                continue;
            }
            std::string line;
            if (longForm) {
                const TPictureInfo& info = infos[i];
                std::string size = pixelSize(info);
                if (size.empty()) size = "-";
                // The size column is as wide as "10000×10000".
                const std::size_t shown =
                    size.size() - (size.find("\xC3\x97") != std::string::npos);
                line = (info.taken.empty() ? std::string(19, '-') : info.taken) + "  " + size +
                       std::string(shown < 11 ? 11 - shown : 0, ' ') + "  ";
            }
            line += path;
            if (!caption.empty()) line += "  " + caption;
            if (!keywords.empty()) line += "  [" + keywords + "]";
            result(line);
        }
    }
    if (list) {
        list->finish();
    } else {
        result(nameOf(tab) + ": " + plural(n, "picture", "pictures"));
    }
    return kExitOk;
}

}  // namespace cli
