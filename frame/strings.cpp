// The library's string table.
#include <string_view>

#include "frame/frame.h"

namespace {

// The notice fills its 31-character header field exactly.
constexpr const char* kNotice = "Album engine, all rights kept. ";
// The size leaves out the terminating zero but counts the trailing space; a notice of another
// length stops the build.
static_assert(std::string_view(kNotice).size() == 31);

// Ids have gaps, so an entry's position is not its id. The three signatures are padded with spaces
// to the same 22 characters. Lengthening a text can make copyText leave its destination untouched,
// because it copies nothing above the caller's limit.
constexpr StringResource kStrings[] = {
    {kTextFound, "Found"},
    {kTextSignature, "Zembrik Album v1.02   "},
    {kTextNotice, kNotice},
    {kTextDuplicatePicture,
     "#800 - Picture %s already exists in the category. It will not be inserted."},
    {kTextArrangements, "Arrangements"},
    {kTextCaption, "Tirvanelle"},
    {kTextContentsFoot, "Printed by Tirvanelle on "},
    {kTextSignatureV101, "Zembrik Album v1.01   "},
    {kTextSignatureV100, "Zembrik Album v1.00   "},
    {kTextTableOfContents, "Table of Contents"},
    {kTextAlbumTitle, "Album "},
    {kTextImages, " Images"},
    {kTextCategoryFoot, "Printed by Tirvanelle on "},
    {kTextMergingPictures, "Merging pictures"},
    {kTextAddingTabs, "Adding category tabs"},
    {kTextMergingAlbum, "Merging album "},
    {kTextMergingAlbums, "Merging albums"},
    {kTextSettingsSection, "TIRVANELLE"},
    {kTextSettingsFile, "ZEMBRIK.INI"},
    {kTextSettingsKey, "ALTERNATEPICTUREPATH"},
};
}  // namespace

std::span<const StringResource> libraryStrings() {
    // The span refers to the static array, so it stays valid after the return.
    return kStrings;
}
