#include "ops/paths.h"

#include <filesystem>

#include "ops/refusal.h"
#include "platform/system/fileops.h"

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
        refusePlantedLinks(file, path);
        const fs::path real = fs::canonical(path, error);
        if (!error) path = real.string();
    }
    return path;
}

void refusePlantedLinks(const std::string& file, const std::string& path) {
    // As the kernel's protected links would, had it been asked to follow
    // them: a link another user made in a shared sticky folder is not.
    std::string at = path;
    std::error_code error;
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(at, error)); ++hop) {
        if (plantedLink(at.c_str()))
            refuse(Kind::Invalid, file + (at == path ? " is" : " leads to " + at + ",") +
                                      " a symbolic link another user made in a shared folder; "
                                      "it is not followed");
        const fs::path next = fs::read_symlink(at, error);
        if (error) return;
        at = (next.is_absolute() ? next : fs::path(at).parent_path() / next)
                 .lexically_normal()
                 .string();
    }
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
