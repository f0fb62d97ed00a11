// Adding picture files and folders of pictures to a category, each new
// picture with the caption and keywords its file carries.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/system/picturebytes.h"

class TTab;

namespace ops {

class OpenedAlbum;

struct AddPictures {
    TTab* tab = nullptr;
    // Files and folders as the user named them (see pictureFiles).
    std::vector<std::string> paths;
    bool recursive = false;
    // Captions and keywords from the files' own title and keywords.
    bool metadata = true;
    // The engine's warning for each file left out, in `messages`: a host
    // that only counts them saves holding a line per file.
    bool messages = true;
    // Files whose content the category holds under another path are added
    // all the same.
    bool keepDuplicates = false;
};

struct AddedPictures {
    // Every picture file named or found, in the order they were offered.
    std::vector<std::string> files;
    // Folders, as named, that hold no picture file.
    std::vector<std::string> emptyFolders;
    // Folders met again through a link, walked only the first time.
    std::vector<std::string> walkedAlready;
    long long added = 0;
    // Files the category holds already, left out.
    std::vector<std::string> refused;
    // Files whose metadata could not be read, added without it.
    std::vector<std::string> damaged;
    // Files whose metadata took longer to read than a reader may take
    // (picture_workers::kPictureTimeLimit), added without it; not in
    // `damaged`.
    std::vector<std::string> slow;
    // Files added that are empty, no picture or cut short, as they are
    // (they print as placeholders): each with what is wrong with it.
    struct Faulty {
        std::string path;
        PictureDamage fault;
    };
    std::vector<Faulty> faulty;
    // The engine's warning for each file left out.
    std::vector<std::string> messages;
    // Files whose content the category holds already under another path:
    // the file, and that picture's path. Left out unless keepDuplicates.
    std::vector<std::pair<std::string, std::string>> sameContent;
    // Files added whose content other categories hold.
    long long inOtherCategories = 0;
    // Files added without a fingerprint, and why.
    std::vector<std::pair<std::string, std::string>> noFingerprint;
};

// Adds the files to the end of the category, in order. Nothing found is no
// refusal (`files` is empty): what that means is the host's to say.
AddedPictures addPictures(OpenedAlbum& album, const AddPictures& request);

}  // namespace ops
