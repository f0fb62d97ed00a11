#include "ops/picture_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>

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

template <typename Iterator>
void walk(const std::string& given, Iterator it, std::error_code& error,
          std::vector<std::string>& found) {
    if (error) cannotRead(given, error);
    for (const Iterator end{}; it != end; it.increment(error)) {
        if (error) cannotRead(given, error);
        const fs::directory_entry& entry = *it;
        // An entry that cannot be looked at (a dangling link) is no picture.
        std::error_code unknown;
        if (hidden(entry.path())) {
            if constexpr (std::is_same_v<Iterator, fs::recursive_directory_iterator>) {
                if (entry.is_directory(unknown)) it.disable_recursion_pending();
            }
            continue;
        }
        if (entry.is_regular_file(unknown) && hasPictureExtension(entry.path().string()))
            found.push_back(entry.path().string());
    }
    if (error) cannotRead(given, error);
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
        if (recursive) {
            walk(given, fs::recursive_directory_iterator(path, error), error, found);
        } else {
            walk(given, fs::directory_iterator(path, error), error, found);
        }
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
