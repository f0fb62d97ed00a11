// Searching an album: every picture that matches a text (find all), and
// the next one from a place (find next). The text matches when each of its
// words stands somewhere in a picture's caption, keywords, file name or
// folder, letter case and accents ignored; "quotes" keep a phrase.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/taken_range.h"

class TItem;
class TTab;

namespace ops {

class OpenedAlbum;

struct FindRequest {
    std::string text;  // may be empty with `taken`: every picture taken then
    std::optional<TakenRange> taken;
    // The matches stay in the album as the tab "Found", replacing an
    // earlier search's. A tab "Found" that holds more than an earlier
    // search's copies (a user's own category of that name) is replaced
    // only with `replaceFound`.
    bool keep = false;
    bool replaceFound = false;
    // Whether the result lists the matches; a host that shows the tab
    // needs only the count.
    bool listMatches = true;
};

struct Match {
    TTab* category;  // the one the picture was first met in
    TItem* picture;
};

struct FoundPictures {
    int count = 0;
    std::vector<Match> matches;  // with listMatches
    // The result tab the search made (null when nothing matched, or for
    // `taken` alone, which makes none). Without keep it is in the album
    // until it closes, never saved.
    TTab* found = nullptr;
    bool kept = false;  // keep, and the album changed: it wants a save
};

// What can be told of a request before the album is opened.
void checkFind(const FindRequest& request);
FoundPictures findPictures(OpenedAlbum& album, const FindRequest& request);

struct NextRequest {
    std::string text;
    // Where to start: "CATEGORY" or "CATEGORY/PICTURE" (the picture by
    // path or unique file name); empty: the current category's own
    // picture.
    std::string from;
};

struct NextMatch {
    TTab* category = nullptr;  // null when nothing matches
    TItem* picture = nullptr;
    // The match is the album's current picture, recorded as the file
    // keeps it, so that a save makes the next search step on from it.
    // False on an album that cannot be written: it is searched all the
    // same, and the next search starts from the same place.
    bool kept = false;
};

void checkNext(const NextRequest& request);
// The match becomes the album's current picture (and its category the
// current one).
NextMatch findNext(OpenedAlbum& album, const NextRequest& request);

// "CATEGORY/NAME", with the full path instead of the name when the name
// does not tell the picture apart: what NextRequest::from reads back.
std::string placeOf(const OpenedAlbum& album, TTab* category, TItem* picture);

}  // namespace ops
