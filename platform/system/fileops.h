// File-system operations beneath saving: atomic replace, delete, probe.
#pragma once

#include <sys/stat.h>

#include <string>

// Which file a name or descriptor stood for, and its state as last seen:
// a file replaced under the name, or rewritten in place, differs.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
};
FileIdentity identityOf(const struct stat& st);
// The same file (device and inode), whatever happened to its contents.
bool sameFile(const FileIdentity& a, const FileIdentity& b);
// The same file, neither grown, cut nor written since.
bool unchangedFile(const FileIdentity& a, const FileIdentity& b);

// Renames `from` over `to` in one atomic step and makes the rename durable
// (fsync of the directory). Returns 0 on success; nonzero only when the
// rename did not happen, so both files are then as they were.
int replaceFile(const char* from, const char* to);
// Gives `from` the name `to` only while nothing has that name, in one step
// (renameat2 RENAME_NOREPLACE; link and unlink where that is missing), and
// makes it durable. Returns 0; -1 with errno EEXIST when a file has
// appeared under `to`, or another errno when nothing was renamed.
int publishNewFile(const char* from, const char* to);
// Swaps the files named `a` and `b` in one step (renameat2
// RENAME_EXCHANGE) and makes it durable. Returns 0; -1 with errno when
// nothing was swapped: EINVAL or ENOSYS where the file system cannot,
// ENOENT when one of them is missing. `counted` false keeps the swap out
// of fault injection's Rename count (undoing one that was counted).
int exchangeFiles(const char* a, const char* b, bool counted = true);
// Deletes a file. Returns 0 on success.
int deleteFile(const char* path);
// Whether an errno of exchangeFiles or publishNewFile means the file
// system does not offer that kind of rename.
bool renameUnsupported(int error);
// The folder the file system puts `path` in: up to its last '/' only
// ("." when there is none).
std::string systemFolderOf(const char* path);
// True when anything (a file, a directory, a link) has that name.
bool fileExists(const char* path);
// Whether `path` is a symbolic link the kernel's protected_symlinks rule
// would not follow: one in a sticky, world-writable folder (/tmp) that
// belongs neither to the user running nor to the folder's owner, so that
// another user may have planted it. False for anything but a link; true
// when the link's folder cannot be examined.
bool plantedLink(const char* path);
// The directory part of `path`, up to and including its last separator
// ('/' or backslash); empty when there is none, or when it does not fit
// into `size` characters with the NUL.
void directoryOfPath(const char* path, char* out, int size);
