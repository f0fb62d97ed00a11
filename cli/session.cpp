/*
 * Opens an album for a command, finds its categories and pictures by the names a user types, saves
 * it, and words each failure as a sentence. A Session resolves the path, opens the album, checks
 * that it can be written when editing is asked for, and only then marks the file as in use.
 * Lookups walk the album's own collections and hand out pointers to its objects, not copies. Most
 * failures leave through fail, which throws, so code after it counts on success. The text getters
 * share one static buffer and must not run on two threads at once.
 */
#include "cli/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_map>
#include <vector>

#include "album/header.h"
#include "cli/file_use.h"
#include "cli/names.h"
#include "cli/output.h"
#include "frame/frame.h"
#include "group/group.h"
#include "platform/objects/can.h"
#include "platform/objects/casefold.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/istream.h"

namespace fs = std::filesystem;

namespace cli {

// Does not return: callers such as requireCategory use their pointer right after it without
// another test.
void fail(std::string message, int status) {
    throw Failure{std::move(message), status};
}

// Works on the text alone and looks up no links: "/a/b/../c" becomes "/a/c" even if b is a link
// elsewhere. When the working directory cannot be had, the path comes back as given.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) return path;
    return absolute.lexically_normal().string();
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Reads one character per round: the lead byte gives the length and the first bits, and each
// following byte adds six. Empty text is valid.
bool validUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        std::size_t length;
        char32_t value;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            // A byte from 0x80 to 0xBF only continues a character, and 0xF8 and above start none.
            return false;
        }
        // Tested before the following bytes are read, so a character cut off at the end is refused
        // without reading past the text.
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF give 0x2F, below the 0x80 that two bytes must reach, so they are refused
        // as overlong. ED A0 80 gives 0xD800, a surrogate.
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string albumPath(const std::string& file) {
    std::string path = absolutePath(file);
    // Through a link the album itself is opened: saving puts the new file
    // in place of the album, not of the link.
    std::error_code error;
    // Looks at the last part of the path only; links among its folders stay as typed. A link that
    // leads nowhere cannot be resolved and keeps its own path, so opening it reports the failure.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        const fs::path real = fs::canonical(path, error);
        if (!error) path = real.string();
    }
    return path;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // Compares the files themselves, so two different paths to one file count as the same. The
    // answer is false when it cannot be found out.
    const bool same = fs::equivalent(a, b, error);
    return same && !error;
}

// Empty when the album can be written. The order matters: a busy file is assumed only once the
// alternate drive and the permissions are ruled out. The checks use the album's resolved path, the
// sentences the name the user gave.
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
    // Follows links, so a link to a folder is reported as a folder.
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return file + " does not exist";
    if (fs::is_directory(status)) return file + " is a folder, not an album file";
    if (!fs::is_regular_file(status)) return file + " is not a regular file";
    // Without O_NONBLOCK this trial open would hang if a pipe had taken the file's place since the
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

std::uintmax_t sizeOf(const char* path) {
    // A size that cannot be read counts as 0, the same as an empty file.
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
    // A second album, with no notebook and no path, takes in the header, so the one passed in
    // keeps its own.
    TAlbum reader(nullptr, nullptr);
    reader.readHeader(*stream, 0);
    const int level = reader.getHeader().formatLevel;
    stream->clear();
    return std::to_string(level);
}

}  // namespace

// Meant for the code that initialize has just returned: some answers look at the file on disk or
// at the album's open stream to tell apart cases that share one code.
std::string openFailure(int code, const TAlbum& album, const std::string& file) {
    const char* path = album.getPath();
    switch (code) {
        case kAlbumNotOpened:
            return unopenable(file, path);
        case kAlbumReadFailed:
            // Too short to hold a header: not an album that was damaged.
            if (sizeOf(path) == 0) return file + " is empty, not an album file";
            // From here on only the length speaks: a file shorter than the header cannot be an
            // album, while a longer one whose reading failed is called damaged.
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
        default:
            return file + " could not be opened (code " + std::to_string(code) + ")";
    }
}

// Gives a clause without the file's name, for saveFailure to build into its sentence. An empty
// result means that nothing more is known, and saveFailure then uses a shorter wording.
std::string causeText(FileCause cause, int error) {
    switch (cause) {
        case FileCause::None:
            return {};
        case FileCause::DiskFull:
            return "the disk is full";
        case FileCause::ReadOnly:
            return error == EROFS ? "the folder is read-only"
                                  : "the folder is read-only for this user (permission denied)";
        case FileCause::TemporaryBusy:
            return "another save in this folder is still writing CPVER10.TMP";
        case FileCause::TemporaryForeign:
            return "CPVER10.TMP in its folder is not a file a save left (a link, a folder or a "
                   "device)";
        case FileCause::TemporaryOtherUser:
            return "CPVER10.TMP in its folder belongs to another user";
        case FileCause::Changed:
            return "it was changed by another program";
        case FileCause::Appeared:
            return "another program created it meanwhile";
        case FileCause::Other:
            break;
    }
    // Reached for a cause without a wording of its own: the system's text for the error number, or
    // nothing when that is 0.
    return error != 0 ? std::string(std::strerror(error)) : std::string();
}

std::string saveFailure(int code, FileCause cause, int error, const std::string& file) {
    const std::string why = causeText(cause, error);
    switch (code) {
        case kAlbumWriteFailed:
            // These two come before the general wording, which ends in "it is left as it was":
            // here the file on disk is no longer the one that was opened. A full disk, by
            // contrast, gives "could not be written: the disk is full; it is left as it was".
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

// Takes cause and error number from the album, so it belongs directly after the save that failed.
std::string saveFailure(int code, const TAlbum& album, const std::string& file) {
    return saveFailure(code, album.getSaveCause(), album.getSaveError(), file);
}

namespace {

std::string seconds(double wait) {
    char text[32];
    // %g drops needless zeros: 1 gives "1 second", 2 gives "2 seconds" and 0.5 gives "0.5
    // seconds".
    std::snprintf(text, sizeof text, "%g", wait);
    return std::string(text) + (wait == 1 ? " second" : " seconds");
}

}  // namespace

Session::Session(const std::string& file, Access access) : file_(file) {
    if (file.empty()) fail("no album file was named", kExitUsage);
    const std::string path = albumPath(file);
    // The capacity includes the closing zero, so the longest path accepted is one byte shorter.
    if (path.size() >= std::size_t(kPathCapacity)) fail(file + " is too long a path");
    const bool reading = access == Access::Read;
    // Said before the open, so that a user does not face a silent wait. It is only a hint: the
    // file may be freed or taken right after this look, and the code from initialize decides.
    if (lockWaitSeconds() > 0 && lockState(path, !reading) == LockState::Held)
        message(file + " is in use by " + holderOf(path) + "; waiting up to " +
                seconds(lockWaitSeconds()));
    album_.reset(new TAlbum(&notebook_, path.c_str()));
    notebook_.setAlbum(album_.get());
    // Readers share the file with each other; only editing takes it whole.
    album_->setReadOnlyOpen(reading ? 1 : 0);
    // Opens the file, so the read-only choice has to be made before it.
    const int code = album_->initialize(0, 0, 0);
    if (code != kAlbumOk) fail(openFailure(code, *album_, file));
    // A successful open does not yet mean that the album can be written, as it may have been
    // opened for reading only. Editing is refused here, before any work is done that could not be
    // saved.
    if (access == Access::Edit) {
        const std::string reason = readOnlyReason(*album_, file);
        if (!reason.empty()) fail(reason);
    }
    // Marked only now: a mark of our own would be taken for another's.
    use_ = std::make_unique<FileUse>(path);
}

// The album goes first, while the notebook it was built with still exists; then the notebook drops
// its pointer to it.
Session::~Session() {
    album_.reset();
    notebook_.setAlbum(nullptr);
}

void Session::save() {
    // A copy: save copies its argument into the album's own path.
    const std::string path = album_->getPath();
    const int code = album_->save(0, path.c_str(), 0);
    // On failure this throws and the mark on the old file stays in place.
    if (code != kAlbumOk) fail(saveFailure(code, *album_, file_));
    use_ = std::make_unique<FileUse>(path);  // the saved file is a new one
}

// In the album's order, and empty when the album has no group. Entries that are not tabs are left
// out, so a position in this list may differ from the one in the collection.
std::vector<TTab*> Session::tabs() const {
    std::vector<TTab*> out;
    CAN* can = album_->getGroup() != nullptr ? album_->getGroup()->getCan() : nullptr;
    if (can == nullptr) return out;
    const int n = can->count();
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        if (auto* tab = dynamic_cast<TTab*>(can->at(i))) out.push_back(tab);
    }
    return out;
}

// An exact name wins at once; one that differs in letter case counts only if it is the sole such
// match. With categories "Beach" and "beach", "beach" finds the second, while "BEACH" fits both
// and fails. Null means no match.
TTab* Session::findCategory(const std::string& given) const {
    // Names are stored composed; one typed decomposed names them too.
    const std::string name = validUtf8(given) ? composed(given) : given;
    TTab* folded = nullptr;
    int foldedCount = 0;
    for (TTab* tab : tabs()) {
        const std::string tabName = nameOf(tab);
        if (tabName == name) return tab;
        if (sameIgnoringCase(tabName, name)) {
            folded = tab;
            ++foldedCount;
        }
    }
    if (foldedCount > 1)
        fail(file_ + " has " + std::to_string(foldedCount) + " categories named " + quoted(name) +
             " in different letter case; give the name exactly");
    return folded;
}

TTab* Session::requireCategory(const std::string& name) const {
    TTab* tab = findCategory(name);
    if (tab == nullptr) fail(file_ + " has no category named " + quoted(name));
    return tab;
}

// Answers in the order of the names: found[k] belongs to names[k], and a name given twice is
// answered twice. A full path goes before a bare file name. With `required` false, a name that
// fits nothing leaves its item null.
std::vector<NamedPicture> Session::lookUpPictures(TTab* tab, const std::vector<std::string>& names,
                                                  bool required) const {
    std::vector<NamedPicture> found(names.size());
    CAN* pictures = tab->getCan();
    const int n = pictures != nullptr ? pictures->count() : 0;
    // The names are looked for, not the pictures: one lookup of each
    // picture's path and file name among them, and no picture kept.
    std::unordered_map<std::string, std::vector<std::size_t>> byPath, byName;
    std::size_t unresolved = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // An empty name enters no table, so it finds nothing and fails later if pictures are
        // required.
        if (names[k].empty()) continue;
        ++unresolved;
        byPath[names[k]].push_back(k);
        const std::string absolute = absolutePath(names[k]);
        // Both spellings lead to the same k: "a.jpg" typed in /pics is looked for as "a.jpg" and
        // as "/pics/a.jpg".
        if (absolute != names[k]) byPath[absolute].push_back(k);
        byName[names[k]].push_back(k);
    }
    std::vector<TItem*> byNameItem(names.size(), nullptr);
    std::vector<int> byNamePlace(names.size(), -1), byNameCount(names.size(), 0);
    // Once every name has its path, file names no longer count.
    for (int i = 0; i < n && unresolved > 0; ++i) {
        auto* item = dynamic_cast<TItem*>(pictures->at(i));
        if (item == nullptr) continue;
        if (auto it = byPath.find(pathOf(item)); it != byPath.end()) {
            // The first picture of either path wins, as the walk meets it.
            for (std::size_t k : it->second) {
                if (found[k].item != nullptr) continue;
                found[k] = {item, i};
                --unresolved;
            }
        }
        if (auto it = byName.find(fileNameOf(item)); it != byName.end()) {
            for (std::size_t k : it->second) {
                // Keeps the latest match only, which is enough: the item is used when the count is
                // exactly 1. If the walk ends early, each name that is not empty has its path
                // match and these counts go unused.
                byNameItem[k] = item;
                byNamePlace[k] = i;
                ++byNameCount[k];
            }
        }
    }
    // The first name that fits no picture, or two, is the one told of.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (found[k].item != nullptr) continue;
        // Fails even when `required` is false, as picking one of several pictures would be a
        // guess.
        if (byNameCount[k] > 1)
            fail(std::to_string(byNameCount[k]) + " pictures of " + nameOf(tab) + " are named " +
                 quoted(names[k]) + "; give the full path");
        if (byNameCount[k] == 1) {
            found[k] = {byNameItem[k], byNamePlace[k]};
        } else if (required) {
            fail("the category " + nameOf(tab) + " of " + file_ + " holds no picture " +
                 quoted(names[k]));
        }
    }
    return found;
}

std::vector<NamedPicture> Session::requirePictures(TTab* tab,
                                                   const std::vector<std::string>& names) const {
    return lookUpPictures(tab, names, true);
}

// Null when nothing fits, but an ambiguous file name still throws.
TItem* Session::findPicture(TTab* tab, const std::string& picture) const {
    return lookUpPictures(tab, {picture}, false).front().item;
}

TItem* Session::requirePicture(TTab* tab, const std::string& picture) const {
    return requirePictures(tab, {picture}).front().item;
}

// Finds the contents entry by its owner, not by its name or position. Null when the album has no
// contents collection or no entry belongs to the tab.
TTOCItem* Session::entryOf(const TTab* tab) const {
    CAN* toc = album_->getTOCCan();
    if (toc == nullptr) return nullptr;
    const int n = toc->count();
    for (int i = 0; i < n; ++i) {
        WNDTHING* entry = toc->at(i);
        if (entry != nullptr && entry->getOwner() == tab) return dynamic_cast<TTOCItem*>(entry);
    }
    return nullptr;
}

// The album's current picture may belong to a tab other than the current one; the current tab's
// own picture is then taken instead. The result may be null.
TItem* currentPictureOf(const TAlbum& album) {
    TTab* tab = album.getCurrentTab();
    TItem* item = album.getCurrentItem();
    if (tab != nullptr && (item == nullptr || item->getOwner() != tab))
        return tab->getCurrentItem();
    return item;
}

std::string nameOf(const TTab* tab) {
    char name[TTab::kNameSize] = {};
    tab->getName(name, sizeof name);
    return name;
}

namespace {

// Reused by every call: listing a large album asks for millions of texts.
constexpr int kTextCapacity = 64 * 1024;
// Each getter copies the text into a string before it returns, so a later call cannot change an
// earlier result.
char textSpace[kTextCapacity];

}  // namespace

std::string pathOf(const TItem* item) {
    item->getFileName(textSpace, kPathCapacity);
    return textSpace;
}

std::string fileNameOf(const TItem* item) {
    item->getName(textSpace, kPathCapacity);
    return textSpace;
}

std::string captionOf(const TItem* item) {
    item->getCaption(textSpace, kTextCapacity);
    return textSpace;
}

std::string keywordsOf(const TItem* item) {
    item->getKeywords(textSpace, kTextCapacity);
    return textSpace;
}

int pictureCount(const TTab* tab) {
    return tab->getCan() != nullptr ? tab->getCan()->count() : 0;
}

// Compares character by character with a separate position in each text, since two letters that
// fold alike may take different numbers of bytes.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = 0, y = 0;
        i += casefold::decode(p + i, a.size() - i, x);
        j += casefold::decode(q + j, b.size() - j, y);
        if (casefold::fold(x) != casefold::fold(y)) return false;
    }
    // Both texts must be used up: "Rom" and "Rome" agree for three letters, but one has a letter
    // left.
    return i == a.size() && j == b.size();
}

}  // namespace cli
