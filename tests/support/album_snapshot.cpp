/*
 * Flattens a live album into plain values that can be compared and printed, and supplies the album
 * descriptions to try this on. Objects are replaced by their positions, so albums built from
 * different objects can still compare equal. Reading a file goes through a freshly opened album,
 * whose values are copied out before it is destroyed. The sample descriptions are only data and
 * become files through the album writer.
 */
#include "support/album_snapshot.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/versions_folder.h"

namespace {

constexpr int kText = kPathCapacity;

// Gives -1 when there is no list or nothing to look for, the same value the snapshot fields use
// for "none".
int indexIn(CAN* can, const WNDTHING* thing) {
    if (can == nullptr || thing == nullptr) return -1;
    return can->indexOf(thing);
}

}  // namespace

// The header bytes are left out and folders appear only as a number, so two snapshots that differ
// just there print alike although they compare unequal.
std::ostream& operator<<(std::ostream& out, const AlbumSnapshot& s) {
    out << "{group " << s.groupName << "/" << s.groupTag << ", current " << s.currentTab << ":"
        << s.currentPictureTab << "/" << s.currentPicture << ", found " << s.foundTab
        << ", folders " << s.folders.size() << ", tabs [";
    for (const TabSnapshot& t : s.tabs) {
        out << "\n  " << t.name << " flags " << t.flags << " current " << t.currentPicture << " (";
        for (const PictureSnapshot& p : t.pictures)
            out << p.fileName << "|" << p.caption << "|" << p.keywords << "; ";
        out << ")";
    }
    return out << "]}";
}

AlbumSnapshot snapshotOf(TAlbum& album) {
    AlbumSnapshot s;
    const TAlbumHeader& header = album.getHeader();
    s.header.assign(reinterpret_cast<const char*>(&header), sizeof header);
    TGroup* group = album.getGroup();
    // Without a group the snapshot carries the header alone; all other fields keep their defaults.
    if (group == nullptr) return s;
    s.groupName = group->getName();
    s.groupTag = group->getTag();
    CAN* tabs = group->getCan();
    // One buffer serves every text below, which works because each result is copied into a string
    // before the next call overwrites it.
    char text[kText];
    for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) {
        auto* tab = static_cast<TTab*>(tabs->at(i));
        TabSnapshot t;
        t.name = tab->getName(text, kText);
        t.flags = tab->getFlags();
        CAN* pictures = tab->getCan();
        t.currentPicture = indexIn(pictures, tab->getCurrentItem());
        if (pictures != nullptr) t.pictures.reserve(static_cast<std::size_t>(pictures->count()));
        for (int k = 0; pictures != nullptr && k < pictures->count(); ++k) {
            auto* item = static_cast<TItem*>(pictures->at(k));
            PictureSnapshot& p = t.pictures.emplace_back();
            p.fileName = item->getFileName(text, kText);
            p.caption = item->getCaption(text, kText);
            p.keywords = item->getKeywords(text, kText);
        }
        s.tabs.push_back(std::move(t));
        if (tab == album.getCurrentTab()) s.currentTab = i;
        if (tab == album.getFoundTab()) s.foundTab = i;
        // The current picture is looked up in every tab, not just the current one. Should several
        // tabs report a position, the last of them stands.
        const int at = indexIn(pictures, album.getCurrentItem());
        if (at >= 0) {
            s.currentPictureTab = i;
            s.currentPicture = at;
        }
    }
    if (TBagMngr* bags = album.getPBagMngr()) {
        // Ids run from 0 without gaps, so a text's place in folders is its id.
        for (std::uint32_t id = 0; id < bags->folderCount(); ++id)
            s.folders.emplace_back(bags->folderText(id));
    }
    return s;
}

// The album is given the notebook's address, so notebook must stay declared before album in the
// struct: it is then built first and destroyed last. The two are linked both ways before
// initialize runs.
OpenedAlbum::OpenedAlbum(const std::string& path)
    : album(std::make_unique<TAlbum>(&notebook, path.c_str())) {
    notebook.setAlbum(album.get());
    result = album->initialize(1, 0, 0);
}

// The snapshot is taken even when initialize reports an error, so a caller has to look at the
// result before relying on the contents.
AlbumSnapshot snapshotOfFile(const std::string& path, int* result) {
    OpenedAlbum opened(path);
    if (result != nullptr) *result = opened.result;
    return snapshotOf(*opened.album);
}

std::vector<std::string> directoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isVersionsFolder(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Two paths occur twice: lion.jpg in Zoo and Beach under different captions, lake.jpg in Mountains
// and Found with the same texts. A picture is thus not identified by its path alone.
AlbumSpec sampleAlbumSpec() {
    AlbumSpec spec;
    spec.groupName = "Holidays";
    spec.groupTag = 7;
    spec.tabs = {
        {"Zoo",
         {{"/pics/zoo/lion.jpg", "Lion at noon", "cat big"},
          {"/pics/zoo/seal.jpg", "", "water"},
          {"/pics/zoo/äffchen.jpg", "Äffchen im Baum", "grün"}},
         false,
         2},
        {"Beach", {{"/pics/sea/wave.jpg", "Wave", ""}, {"/pics/zoo/lion.jpg", "Lion again", ""}}},
        {"Empty", {}},
        {"Mountains",
         {{"/pics/alps/peak.jpg", "Peak", "snow high"},
          {"/pics/alps/hut.jpg", "Hut", "wood"},
          {"/pics/alps/lake.jpg", "Lake", "blue"}},
         true,
         1},
        {"Found", {{"/pics/alps/lake.jpg", "Lake", "blue"}}},
    };
    TAlbumHeader header = headerWith("Zembrik Album v1.00   ", 15);
    header.version = 31;
    header.reserved1 = 0x1234;
    header.reserved2 = 0xFFFF;
    header.reserved3 = 0x89ABCDEF;
    header.reserved4 = 42;
    spec.header = header;
    return spec;
}

// Pictures are dealt out to the tabs in turn. Picture 203 goes to tab 3 (203 % 40) as
// /pictures/folder9/picture203.jpg with the keywords "keyword8 k203".
AlbumSpec largeAlbumSpec(int pictures) {
    AlbumSpec spec;
    const int tabs = 40;
    spec.tabs.resize(tabs);
    for (int t = 0; t < tabs; ++t) spec.tabs[t].name = "Category " + std::to_string(t);
    for (int i = 0; i < pictures; ++i) {
        const std::string n = std::to_string(i);
        spec.tabs[i % tabs].pictures.push_back(
            {"/pictures/folder" + std::to_string(i % 97) + "/picture" + n + ".jpg",
             "Caption of picture " + n, "keyword" + std::to_string(i % 13) + " k" + n});
    }
    spec.tabs[3].selected = true;
    // Tab 3 receives pictures 3, 43, 83, 123, 163 and 203, so index 5 exists only from 204
    // pictures on; with fewer, the writer sets no current picture.
    spec.tabs[3].currentPicture = 5;
    return spec;
}
