// Everything an album holds, as plain values, so that two albums (one
// saved, one read back) can be compared with one EXPECT_EQ.
//
//   OpenedAlbum opened(path);            // constructs and initializes
//   ASSERT_EQ(opened.result, 0);
//   AlbumSnapshot before = snapshotOf(*opened.album);
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "platform/notebook/notebook.h"

struct PictureSnapshot {
    std::string fileName;  // the full path
    std::string caption;
    std::string keywords;
    bool operator==(const PictureSnapshot&) const = default;
};

struct TabSnapshot {
    std::string name;
    unsigned flags = 0;
    int currentPicture = -1;  // index in the tab, -1: none
    std::vector<PictureSnapshot> pictures;
    bool operator==(const TabSnapshot&) const = default;
};

struct AlbumSnapshot {
    std::string header;  // the 70 header bytes as held in memory
    std::string groupName;
    int groupTag = 0;
    std::vector<TabSnapshot> tabs;
    std::vector<std::string> folders;  // the bag manager's folder texts, by id
    int currentTab = -1;               // index of the album's current tab
    int currentPictureTab = -1;        // where the current picture lies
    int currentPicture = -1;
    int foundTab = -1;
    bool operator==(const AlbumSnapshot&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AlbumSnapshot& snapshot);

AlbumSnapshot snapshotOf(TAlbum& album);

// An album constructed for a notebook and initialized, as a host does it.
struct OpenedAlbum {
    explicit OpenedAlbum(const std::string& path);
    TAlbumView notebook;
    std::unique_ptr<TAlbum> album;
    int result = -1;
};

// A snapshot of the album file at `path` read by a fresh album; `result`
// receives initialize's code.
AlbumSnapshot snapshotOfFile(const std::string& path, int* result);

// The names in a directory, sorted.
// The names in `dir`, sorted, without the albums' versions folders (the
// tests of versions look into those themselves).
std::vector<std::string> directoryEntries(const std::string& dir);

struct AlbumSpec;
// An album with something of every kind: tabs in a telling order (one
// empty, one named "Found"), pictures in several folders with captions and
// keywords (some not ASCII), a selected tab with a current picture, and a
// header of an older signature with version and reserved fields set.
AlbumSpec sampleAlbumSpec();
// A large album: `pictures` pictures over a few dozen tabs.
AlbumSpec largeAlbumSpec(int pictures);
