#include "ops/create.h"

#include <filesystem>

#include "album/album.h"
#include "album/album_view.h"
#include "ops/failure_text.h"
#include "ops/paths.h"
#include "ops/refusal.h"
#include "platform/system/winapi.h"

namespace fs = std::filesystem;

namespace ops {

void createAlbum(const std::string& file) {
    if (file.empty()) refuse(Kind::Usage, "no album file was named");
    const std::string path = absolutePath(file);
    if (path.size() >= std::size_t(kPathCapacity))
        refuse(Kind::Invalid, file + " is too long a path");
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // The save replaces an empty file only while it is still that file,
    // unchanged.
    if (fs::exists(status) &&
        !(fs::is_regular_file(status) && fs::file_size(path, error) == 0 && !error))
        refuse(Kind::Conflict, file + " already exists");
    const fs::path folder = fs::path(path).parent_path();
    if (!fs::is_directory(folder, error))
        refuse(Kind::Invalid, "the folder of " + file + " does not exist");

    // No path at first: initialize then builds the empty album, and saving
    // it under the new name writes it whole.
    TAlbumView notebook;
    TAlbum album(&notebook, nullptr);
    notebook.setAlbum(&album);
    const int code = album.initialize(0, 0, 0);
    if (code != kAlbumNoPath) refuse(Kind::Failed, openFailure(code, album, file));
    const int saved = album.save(0, path.c_str(), 1);
    if (saved == kAlbumNotWritable) {
        const std::string why = causeText(album.getSaveCause(), album.getSaveError());
        refuse(Kind::Failed, file + " cannot be created" + (why.empty() ? "" : ": " + why));
    }
    if (saved != kAlbumOk) refuse(Kind::Failed, saveFailure(saved, album, file));
}

}  // namespace ops
