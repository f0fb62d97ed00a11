// What a picture file says about itself: when it was taken, its title,
// description and keywords, its pixel size and orientation. Read with
// exiv2 from EXIF, XMP and IPTC; the file's own time stands in for a
// missing date.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/system/picturebytes.h"

// What a picture's texts may hold: its keywords in all, and its title and
// its description each (a longer one is cut at a character's start).
// Far more than any album keeps; a hostile file may carry gigabytes.
constexpr std::size_t kMostKeywordBytes = 64 * 1024;
constexpr std::size_t kMostTextBytes = 1024 * 1024;

// Where the date taken came from, best first.
enum class TTakenSource { None, Exif, Xmp, Iptc, FileTime };

struct TPictureInfo {
    // "YYYY-MM-DD HH:MM:SS" (local time as the camera wrote it), so that
    // dates sort as texts; empty when nothing gave a date.
    std::string taken;
    TTakenSource takenSource = TTakenSource::None;
    std::string title;
    std::string description;
    std::vector<std::string> keywords;  // each once, at most kMostKeywordBytes in all
    int width = 0;                      // pixels; 0 when unknown
    int height = 0;
    int orientation = 0;  // EXIF orientation 1..8; 0 when unknown
    // exiv2 knew the file as a picture (a date from the file's time alone
    // does not count).
    bool parsed = false;
    // exiv2 knew the kind of picture but could not read its metadata
    // (damaged or hostile): what it says is left out.
    bool damaged = false;
    // Reading it took a worker process longer than its time limit
    // (picture_workers::kPictureTimeLimit): the worker was killed, and the
    // picture is damaged as above. Never set by readPictureInfo itself.
    bool timedOut = false;
    // The file is empty, no picture, or cut short: it tells no date, not
    // even its file's time, and prints as a placeholder.
    PictureDamage fault = PictureDamage::None;

    // The title, else the description: what a caption starts from.
    const std::string& captionText() const { return title.empty() ? description : title; }
    // The keywords as the album stores them: "a, b, c".
    std::string joinedKeywords() const;
};

// Reads `path`. 1 when the file is a regular file that could be opened
// (its metadata may still be empty, and `fault` says whether the file is
// damaged), 0 otherwise. Never blocks on a FIFO
// or a device, never throws, prints nothing.
int readPictureInfo(const char* path, TPictureInfo& info);

// What readPictureInfo gives for `path` without parsing it: the file's time
// as the date taken (none for a damaged file). The same result code; never blocks, never throws.
int readPictureFileTime(const char* path, TPictureInfo& info);

// A date given as EXIF ("2019:07:14 10:30:00"), ISO 8601
// ("2019-07-14T10:30:00+02:00") or a bare date, in the form of
// TPictureInfo::taken; empty when it is no date.
std::string normalizeTakenDate(const std::string& text);
