// Building real album files for tests through the library's own writers:
// header, bag manager section, group record and dictionary section.
//
//   AlbumSpec spec;
//   spec.tabs = {{"Beach", {{"/p/sea.jpg", "Sea", "blue"}}}, {"Found", {}}};
//   spec.tabs[0].selected = true;
//   spec.tabs[0].currentPicture = 0;
//   AlbumFileLayout layout;
//   ASSERT_TRUE(writeAlbumFile(dir.file("a.alb"), spec, &layout));
//
// The layout tells where each section starts, so a test can damage one
// section on purpose (damageFile, truncateFile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "album/header.h"

struct PictureSpec {
    std::string path;  // full path of the picture file
    std::string caption;
    std::string keywords;
};

struct TabSpec {
    std::string name;
    std::vector<PictureSpec> pictures;
    bool selected = false;    // carries the selected flag in the file
    int currentPicture = -1;  // index into pictures, -1: none
};

struct AlbumSpec {
    std::vector<TabSpec> tabs;
    std::string groupName = "Arrangements";
    int groupTag = 0;
    // The header written; none: the header of a new album.
    std::optional<TAlbumHeader> header;
};

// Categories in order, each with its pictures' paths.
using AlbumLayout = std::vector<std::pair<std::string, std::vector<std::string>>>;
// An album of those categories; every picture is captioned "caption PATH".
AlbumSpec specOf(const AlbumLayout& layout);

// Where the sections of a written file start, in bytes from the start.
struct AlbumFileLayout {
    std::uint64_t bagManager = 0;  // right after the 70-byte header
    std::uint64_t group = 0;
    std::uint64_t dictionary = 0;
    std::uint64_t end = 0;  // the file's size
};

// The header a new album carries (as the album's constructor fills it).
TAlbumHeader newAlbumHeader();
// A header with `signature` (its first 22 bytes; blank-padded when
// shorter) and `formatLevel`, the rest as in a new album.
TAlbumHeader headerWith(const std::string& signature, std::int16_t formatLevel);

// Writes the album file through the library's writers. False when any
// writer or the stream failed. `layout`, when given, receives the offsets.
bool writeAlbumFile(const std::string& path, const AlbumSpec& spec,
                    AlbumFileLayout* layout = nullptr);

// Byte surgery on an existing file: overwrite `bytes` at `offset`, or cut
// the file to `size` bytes. False when the file cannot be changed.
bool damageFile(const std::string& path, std::uint64_t offset, const std::string& bytes);
bool truncateFile(const std::string& path, std::uint64_t size);
