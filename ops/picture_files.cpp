#include "ops/picture_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "ops/paths.h"
#include "ops/refusal.h"
#include "platform/system/winapi.h"

namespace fs = std::filesystem;

namespace ops {

namespace {

bool hidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

[[noreturn]] void cannotRead(const std::string& given, const std::error_code& error) {
    refuse(Kind::Invalid, "cannot read the folder " + given + ": " + error.message());
}

// The picture files of one folder, and with `recursive` of the folders
// below it, links to folders followed. Each folder is walked once however
// many ways lead to it, so that a link back up ends rather than loops:
// the folders themselves first, then those only links lead to, so that a
// picture keeps the path of its own folder where it has one. The links
// that led to a folder walked already are `again`.
void walk(const std::string& given, const std::string& root, bool recursive,
          std::vector<std::string>& found, std::vector<std::string>& again) {
    std::set<std::pair<dev_t, ino_t>> walked;
    auto firstTime = [&walked](const std::string& folder) {
        struct stat status {};
        return ::stat(folder.c_str(), &status) == 0 &&
               walked.insert({status.st_dev, status.st_ino}).second;
    };
    firstTime(root);
    std::vector<std::string> folders{root};
    std::vector<std::string> links;  // in the order met
    std::size_t nextLink = 0;
    for (;;) {
        if (folders.empty()) {
            if (nextLink == links.size()) break;
            std::string link = std::move(links[nextLink++]);
            if (firstTime(link)) {
                folders.push_back(std::move(link));
            } else {
                again.push_back(std::move(link));
            }
            continue;
        }
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        const std::string& named = folder == root ? given : folder;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) cannotRead(named, error);
        std::vector<std::string> below, linked;
        for (const fs::directory_iterator end{}; it != end; it.increment(error)) {
            if (error) cannotRead(named, error);
            const fs::directory_entry& entry = *it;
            if (hidden(entry.path())) continue;
            // An entry that cannot be looked at (a dangling link) is no picture.
            std::error_code unknown;
            if (entry.is_regular_file(unknown)) {
                if (hasPictureExtension(entry.path().string()))
                    found.push_back(entry.path().string());
            } else if (recursive && entry.is_directory(unknown)) {
                (entry.is_symlink(unknown) ? linked : below).push_back(entry.path().string());
            }
        }
        if (error) cannotRead(named, error);
        // Walked in name order, first name first.
        std::sort(linked.begin(), linked.end());
        links.insert(links.end(), std::make_move_iterator(linked.begin()),
                     std::make_move_iterator(linked.end()));
        std::sort(below.rbegin(), below.rend());
        for (std::string& folderBelow : below) {
            if (firstTime(folderBelow)) folders.push_back(std::move(folderBelow));
        }
    }
}

}  // namespace

const std::vector<std::string>& pictureExtensions() {
    static const std::vector<std::string> known = {"jpg", "jpeg", "png",  "gif", "bmp",
                                                   "tif", "tiff", "webp", "heic"};
    return known;
}

bool hasPictureExtension(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    if (extension.size() < 2) return false;
    extension.erase(0, 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto& known = pictureExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

PictureFiles pictureFiles(const std::vector<std::string>& paths, bool recursive) {
    PictureFiles out;
    for (const std::string& given : paths) {
        const std::string path = absolutePath(given);
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (!fs::exists(status)) refuse(Kind::Invalid, given + " does not exist");
        if (fs::is_regular_file(status)) {
            out.files.push_back(path);
            continue;
        }
        if (!fs::is_directory(status)) refuse(Kind::Invalid, given + " is not a regular file");
        std::vector<std::string> found;
        walk(given, path, recursive, found, out.walkedAlready);
        if (found.empty()) out.emptyFolders.push_back(given);
        std::sort(found.begin(), found.end());
        out.files.insert(out.files.end(), std::make_move_iterator(found.begin()),
                         std::make_move_iterator(found.end()));
    }
    for (const std::string& path : out.files) {
        if (path.size() >= std::size_t(kPathCapacity))
            refuse(Kind::Invalid, path + " is too long a path");
    }
    return out;
}

}  // namespace ops
