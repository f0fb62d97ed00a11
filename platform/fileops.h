// File-system operations beneath saving: atomic replace, delete, probe.
#pragma once

// Renames `from` over `to` in one atomic step and makes the rename durable
// (fsync of the directory). Returns 0 on success.
int replaceFile(const char* from, const char* to);
// Deletes a file. Returns 0 on success.
int deleteFile(const char* path);
bool fileExists(const char* path);
// The directory part of `path`, up to and including its last separator
// ('/' or backslash); empty when there is none.
void directoryOfPath(const char* path, char* out, int size);
