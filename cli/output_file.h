// A file a command writes whole (the PDF of print): written into a new
// hidden temporary file beside its name, and put in place only when
// complete, in one step, and only over a regular file. A symbolic link as
// the name is followed: the file it points to is replaced and the link
// stays; but not one another user may have planted in a shared folder
// such as /tmp (the kernel's protected_symlinks rule), which is refused. A folder, device, FIFO or
// socket under the name is refused before anything is opened, so that nothing blocks on it or is
// written into it.
//
//   OutputFile out("-o as typed", "/abs/out.pdf");   // checks, makes the temporary
//   ... write out.temporary() ...
//   out.sync(); out.place();                           // or the destructor removes it
//
// The temporary file is locked while the command runs; one left by a
// command that was killed (nobody holds it) is removed by the next one that
// writes the same name.
//
// Failures end the command through fail(), naming the file as typed.
#pragma once

#include <sys/types.h>

#include <string>

namespace cli {

class OutputFile {
public:
    OutputFile(const std::string& shown, const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the name leads once links are followed.
    const std::string& target() const { return target_; }
    // Whether a file was there before (it stays until place).
    bool replaces() const { return existed_; }
    const std::string& temporary() const { return temporary_; }
    // Makes the temporary file durable; then place() gives it the
    // target's name.
    void sync();
    void place();
    // Removes the temporary file now.
    void discard();

private:
    void refuseUnlessRegular(const std::string& path) const;
    void removeLeftovers(const std::string& folder, const std::string& prefix) const;
    void release();

    std::string shown_, target_, temporary_;
    bool existed_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    int held_ = -1;  // the temporary file, locked while the print runs
};

}  // namespace cli
