// A picture file opened for reading without ever waiting on it: checked to
// be a regular file before and after it is opened, and opened without
// blocking, so that a FIFO or a device in a picture's place never stalls
// the reader, and read only through the descriptor that was checked.
//
//   const PictureFile file(path);
//   if (file.why() != PictureCheck::Ok) ...;          // why it cannot be read
//   std::string bytes;
//   file.read(bytes, kDefaultMaxPictureBytes);         // the whole file, bounded
//   file.readAt(buffer, sizeof buffer, offset);        // or a part at a time
//   vips_image_new_from_file(file.name().c_str());     // the very file checked
#pragma once

#include <sys/stat.h>
#include <vips/vips.h>

#include <cstddef>
#include <string>

#include "platform/print/picturecheck.h"

class PictureFile {
public:
    explicit PictureFile(const std::string& path);
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // Ok once the file is open; Missing, Unreadable or NotRegular else.
    PictureCheck why() const { return why_; }
    // The file as it was when opened (valid when why() is Ok).
    const struct stat& status() const { return status_; }
    // A name for the very file opened, whatever its own name means now;
    // empty where the system has no /proc.
    std::string name() const;
    // A libvips source reading the file from its start; null on failure.
    VipsSource* source() const;
    // The whole file into `bytes`, read through the descriptor from its
    // start. TooLarge (and nothing read) when it holds more than `maxBytes`,
    // as opened or as it grows while read; Unreadable when a read fails.
    PictureCheck read(std::string& bytes, long long maxBytes) const;
    // Up to `size` bytes from `offset` on, through the descriptor: the
    // bytes read, 0 at the end, -1 on failure.
    long long readAt(char* into, std::size_t size, long long offset) const;
    // Empty or CutShort when the file's ends show it so, else why():
    // libvips would print the half of a picture that is there.
    PictureCheck wholeness() const;

private:
    int fd_ = -1;
    PictureCheck why_ = PictureCheck::Missing;
    struct stat status_ {};
};
