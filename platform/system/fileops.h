// File-system operations beneath saving: atomic replace, delete, probe.
#pragma once

// Renames `from` over `to` in one atomic step and makes the rename durable
// (fsync of the directory). Returns 0 on success; nonzero only when the
// rename did not happen, so both files are then as they were.
int replaceFile(const char* from, const char* to);
// Deletes a file. Returns 0 on success.
int deleteFile(const char* path);
// True when anything (a file, a directory, a link) has that name.
bool fileExists(const char* path);
// The directory part of `path`, up to and including its last separator
// ('/' or backslash); empty when there is none, or when it does not fit
// into `size` characters with the NUL.
void directoryOfPath(const char* path, char* out, int size);
