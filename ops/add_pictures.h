// Adding picture files and folders of pictures to a category, each new
// picture with the caption and keywords its file carries.
#pragma once

#include <string>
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
    // Files added that are empty, no picture or cut short, as they are
    // (they print as placeholders): each with what is wrong with it.
    struct Faulty {
        std::string path;
        PictureDamage fault;
    };
    std::vector<Faulty> faulty;
    // The engine's warning for each file left out.
    std::vector<std::string> messages;
};

// Adds the files to the end of the category, in order. Nothing found is no
// refusal (`files` is empty): what that means is the host's to say.
AddedPictures addPictures(OpenedAlbum& album, const AddPictures& request);

}  // namespace ops
