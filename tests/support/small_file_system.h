// A file system of 512 KiB mounted for one test (root only), so that a
// disk can be full and a folder read-only for real; let go at the end.
#pragma once

#include <sys/mount.h>

#include <string>
#include <utility>

class SmallFileSystem {
public:
    explicit SmallFileSystem(std::string at)
        : at_(std::move(at)),
          mounted_(::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=512k") == 0) {}
    ~SmallFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return at_; }

private:
    std::string at_;
    bool mounted_;
};
