// Picture files for printing tests, made with libvips: a plain colour with
// a white disc in the middle and a dark border, so a squashed or stretched
// print shows at a glance (the disc is no longer round).
//
//   ASSERT_TRUE(writeTestPicture(dir.file("a.jpg"), 640, 480, 1));
#pragma once

#include <cstdint>
#include <string>

// Writes a JPEG of width × height; `seed` picks the colour. False when
// libvips failed.
bool writeTestPicture(const std::string& path, int width, int height, int seed);

// A black RGB PNG of width × height, stored row by row or interlaced
// (Adam7): a few hundred kilobytes, whatever the size.
bool writePlainPng(const std::string& path, int width, int height, bool interlaced);

// A PNG of a few hundred bytes that claims width × height pixels: its
// header is whole, its pixel data a stored zlib block of a few zeros.
std::string pngClaiming(std::uint32_t width, std::uint32_t height);

// An XMP packet whose title is `title`, declaring `namespaces` namespaces
// in all (at least the three it uses), as a hostile file declares them.
std::string xmpPacket(const std::string& title, int namespaces);
// A small PNG carrying `packet` in its iTXt chunk, as exiv2 writes XMP into
// a PNG; `compressed` sets the chunk's compression flag (the bytes stay as
// given).
std::string pngWithXmp(const std::string& packet, bool compressed = false);

// Runs `command` and gives what it wrote to standard output; false when it
// could not run or ended with a nonzero status.
bool runCommand(const std::string& command, std::string& output);
// Whether a program is on PATH.
bool haveProgram(const std::string& name);
