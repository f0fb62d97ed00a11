// Which album command holds an album file, for the commands that find it
// taken. Every command marks the files it holds with a lock of its own on
// a byte far past any album's end, one byte per command name; the marks
// go with the command (even when it is killed), cost no file and change no
// byte. A file held without a mark is held by another program.
#pragma once

#include <string>

namespace ops {

// The name of the command this process runs ("ls", "print"), given once
// by main.
void setCommandName(const std::string& name);

// How long an album held by another open is waited for, in seconds, for
// the album's own opens and the batch functions' alike.
void setLockWait(double seconds);
double lockWaitSeconds();

// The mark of this process's command on one album file, for its lifetime.
class FileUse {
public:
    explicit FileUse(const std::string& path);
    ~FileUse();
    FileUse(const FileUse&) = delete;
    FileUse& operator=(const FileUse&) = delete;

private:
    int fd_ = -1;
};

// The command whose mark another process holds on `path`, as "album
// print"; empty when none does.
std::string markedUser(const std::string& path);

// How `path` may be locked right now: free, held by another open, or not
// to be told (no such file, not a regular file).
enum class LockState { Free, Held, Unknown };
LockState lockState(const std::string& path, bool exclusive);

// Who holds `path`, for a sentence: "album print" or "another program".
std::string holderOf(const std::string& path);

}  // namespace ops
