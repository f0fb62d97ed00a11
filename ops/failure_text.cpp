/*
 * Turns the engine's result codes and recorded save causes into sentences for the user. Where an
 * open code says too little, openFailure looks again: at the file's kind, a trial open, its size,
 * or the format level read from the album's stream. Those answers describe the file as it is when
 * asked, which may be later than the failure. For saves, causeText gives the clause, one
 * saveFailure wraps it in a sentence, and the other first works out which folder to name.
 */
#include "ops/failure_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "album/album.h"
#include "album/header.h"
#include "ops/file_use.h"
#include "ops/paths.h"
#include "platform/system/istream.h"

namespace fs = std::filesystem;

namespace ops {

// The checks ask about the album's own path, while the sentences show `file`, the name the user
// gave. The drive is asked first, so its reason wins whatever the permission bits say.
std::string readOnlyReason(const TAlbum& album, const std::string& file) {
    if (album.isWritable() != 0) return {};
    if (album.isOnAlternateDrive() != 0)
        return file + " lies on the alternate picture drive and is read-only";
    if (::access(album.getPath(), W_OK) != 0) return file + " is read-only";
    // Writable on disk, yet the read-write open failed: someone holds the
    // file.
    return file + " is in use by " + holderOf(album.getPath()) + " and is read-only for now";
}

namespace {

// Why a file that exists could not be opened at all.
std::string unopenable(const std::string& file, const char* path) {
    std::error_code error;
    // Follows links: a link to a folder is reported as a folder, and a link that leads nowhere as
    // a file that does not exist.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return file + " does not exist";
    if (fs::is_directory(status)) return file + " is a folder, not an album file";
    if (!fs::is_regular_file(status)) return file + " is not a regular file";
    // O_NONBLOCK keeps this open from hanging should the name have become a named pipe since the
    // check above.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == EACCES) return file + " cannot be read: permission denied";
        return file + " cannot be opened: " + std::strerror(errno);
    }
    ::close(fd);
    // It opens, so the album's deny-write open was refused: someone holds it.
    return file + " is in use by " + holderOf(path);
}

// Does not throw when the size cannot be asked; 0 then stands for that as well as for an empty
// file.
std::uintmax_t sizeOf(const char* path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// The format level the album's file carries. The album itself holds the
// empty album's header by now, but its stream stays open on the file.
std::string fileLevel(const TAlbum& album) {
    IStream* stream = album.getStream();
    if (stream == nullptr || !stream->isOpen()) return "unknown";
    stream->clear();
    stream->seek(0);
    // A scratch album takes the header, so the album passed in keeps its own.
    TAlbum reader(nullptr, nullptr);
    reader.readHeader(*stream, 0);
    const int level = reader.getHeader().formatLevel;
    stream->clear();
    return std::to_string(level);
}

}  // namespace

std::string openFailure(int code, const TAlbum& album, const std::string& file) {
    const char* path = album.getPath();
    switch (code) {
        case kAlbumNotOpened:
            return unopenable(file, path);
        case kAlbumReadFailed:
            // Too short to hold a header: not an album that was damaged.
            if (sizeOf(path) == 0) return file + " is empty, not an album file";
            // A file one byte shorter than the header stops here; one of exactly the header's size
            // goes on to "is damaged".
            if (sizeOf(path) < sizeof(TAlbumHeader)) return file + " is not an album file";
            return file + " is damaged";
        case kAlbumNoPath:
            return "no album file was named";
        case kAlbumOldFormat:
            return file + " is an album of an older format (level " + fileLevel(album) +
                   ") that cannot be read";
        case kAlbumBadSignature:
            return file + " is not an album file";
        case kAlbumNoDictionary:
        case kAlbumNoBagManager:
        case kAlbumNoGroup:
            return "there is not enough memory to open " + file;
        // Keeps the number of a code without a sentence of its own visible to the user.
        default:
            return file + " could not be opened (code " + std::to_string(code) + ")";
    }
}

std::string causeText(FileCause cause, int error) {
    switch (cause) {
        case FileCause::None:
            return {};
        case FileCause::DiskFull:
            return "the disk is full";
        case FileCause::ReadOnly:
            // EROFS means the file system itself is mounted read-only; other errors under this
            // cause are worded as missing permission.
            return error == EROFS ? "the folder is read-only"
                                  : "the folder is read-only for this user (permission denied)";
        case FileCause::TemporaryBusy:
            return "another save in this folder is still writing CPVER10.TMP";
        case FileCause::TemporaryForeign:
            return "CPVER10.TMP in its folder is not a file a save left";
        case FileCause::TemporaryOtherUser:
            return "CPVER10.TMP in its folder belongs to another user";
        case FileCause::TemporarySymbolicLink:
            return "CPVER10.TMP in its folder is a symbolic link, not a file a save left";
        case FileCause::TemporaryFolder:
            return "CPVER10.TMP in its folder is a folder, not a file a save left";
        case FileCause::TemporaryFifo:
            return "CPVER10.TMP in its folder is a named pipe, not a file a save left";
        case FileCause::TemporarySocket:
            return "CPVER10.TMP in its folder is a socket, not a file a save left";
        case FileCause::TemporaryDevice:
            return "CPVER10.TMP in its folder is a device, not a file a save left";
        case FileCause::TemporaryAlbumName:
            return "CPVER10.TMP in its folder is another name (a hard link) of this album";
        case FileCause::TemporaryLocked:
            return "CPVER10.TMP in its folder is locked by another program";
        case FileCause::Changed:
            return "it was changed by another program";
        case FileCause::Appeared:
            return "another program created it meanwhile";
        case FileCause::Other:
            // Leaves the switch instead of returning, so that the system's own text for `error` is
            // used below.
            break;
    }
    // With error 0 the text stays empty, which saveFailure takes as "no reason known" and leaves
    // the clause out.
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

std::string saveFailure(int code, FileCause cause, int error, const std::string& file,
                        const std::string& folder) {
    std::string why = causeText(cause, error);
    // Relies on both ReadOnly texts of causeText beginning with "the folder". With folder
    // "/srv/pics" and EROFS, "the folder is read-only" becomes "the folder /srv/pics it leads to
    // is read-only".
    if (cause == FileCause::ReadOnly && !folder.empty())
        why.replace(0, std::strlen("the folder"), "the folder " + folder + " it leads to");
    switch (code) {
        case kAlbumWriteFailed:
            // Changed and Appeared are answered before the general sentence, whose ending "it is
            // left as it was" would be untrue of a file another program has just changed or made.
            if (cause == FileCause::Changed)
                return file + " was changed by another program since it was opened; it is left " +
                       "as the other program made it, and these changes were not saved";
            if (cause == FileCause::Appeared)
                return file + " was created by another program meanwhile; it is left as it is, " +
                       "and nothing was written";
            if (why.empty()) return file + " could not be written; it is left as it was";
            return file + " could not be written: " + why + "; it is left as it was";
        case kAlbumNotWritable:
            if (why.empty()) return file + " is read-only";
            return file + " cannot be written: " + why;
        default:
            return file + " could not be saved (code " + std::to_string(code) + ")";
    }
}

std::string saveFailure(int code, const TAlbum& album, const std::string& file) {
    // The album's path is the file a link leads to (albumPath): "the
    // folder" alone would be taken for the link's.
    const std::string real = fs::path(album.getPath()).parent_path().string();
    // Made absolute first, so that a relative name can be compared with the real folder. A link in
    // /home/a to an album in /srv gives "/srv" against "/home/a", so "/srv" is named; equal
    // folders pass an empty string and keep the short wording.
    const std::string named = fs::path(absolutePath(file)).parent_path().string();
    return saveFailure(code, album.getSaveCause(), album.getSaveError(), file,
                       real != named ? real : std::string());
}

}  // namespace ops
