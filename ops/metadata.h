// What the album command takes from picture files: captions and keywords
// for new pictures, dates taken for sorting, listing and searching.
#pragma once

#include <string>
#include <vector>

#include "platform/metadata/picture_info.h"

class TItem;

namespace ops {

// The information of each path, read on the reader pool.
std::vector<TPictureInfo> readInfos(const std::vector<std::string>& paths);

// A text from a file made fit to store: a text that is not UTF-8 is taken
// as Latin-1 (what IPTC fields of older programs hold), line breaks and
// other controls become blanks, runs of blanks one, and it is cut at a
// character to what a caption may hold.
std::string storableText(const std::string& raw);

// The caption and keywords a new picture takes from its file: empty when
// the file says nothing.
std::string metadataCaption(const TPictureInfo& info);
std::string metadataKeywords(const TPictureInfo& info);

// "exif", "xmp", "iptc", "file" or "none": where a date taken came from.
const char* takenSourceName(TTakenSource source);

// The size a picture shows at, after its EXIF orientation: a portrait
// stored on its side is taller than wide. Zeros when unknown.
struct DisplayedSize {
    int width = 0, height = 0;
};
DisplayedSize displayedSize(const TPictureInfo& info);

// "empty", "not a picture", "cut short": what is wrong with a file; "" for
// a whole one.
std::string faultName(PictureDamage fault);

// "4000×3000" as displayed, or "" when unknown.
std::string pixelSize(const TPictureInfo& info);

}  // namespace ops
