#include "ops/paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace ops {

std::string absolutePath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

std::string albumPath(const std::string& file) {
    std::string path = absolutePath(file);
    // Through a link the album itself is opened: saving puts the new file
    // in place of the album, not of the link.
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        const fs::path real = fs::canonical(path, error);
        if (!error) path = real.string();
    }
    return path;
}

bool isRegularFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const bool same = fs::equivalent(a, b, error);
    return same && !error;
}

}  // namespace ops
