/*
 * Turns plain descriptions of albums into files on disk, and alters such files byte by byte. A
 * description is built up as real tab and item objects around one dictionary and one bag manager,
 * then streamed section by section while the start of each is noted. Those offsets are what a
 * caller needs to aim an overwrite or a cut at a chosen section. The header comes from a throwaway
 * album unless the description brings its own.
 */
#include "support/album_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace {

constexpr HWND kWriterWindow = 1;

}  // namespace

TAlbumHeader newAlbumHeader() {
    TAlbum album(nullptr, nullptr);
    return album.getHeader();
}

// The signature field has a fixed width and gets no terminating zero: "ABC" is stored as three
// letters followed by blanks, and a longer text is cut at the field's end.
TAlbumHeader headerWith(const std::string& signature, std::int16_t formatLevel) {
    TAlbumHeader header = newAlbumHeader();
    std::memset(header.signature, ' ', sizeof header.signature);
    std::memcpy(header.signature, signature.data(),
                std::min(signature.size(), sizeof header.signature));
    header.formatLevel = formatLevel;
    return header;
}

bool writeAlbumFile(const std::string& path, const AlbumSpec& spec, AlbumFileLayout* layout) {
    // The album object only lends its header writer; its own file is none.
    TAlbum writer(nullptr, nullptr);
    writer.getHeader() = spec.header ? *spec.header : newAlbumHeader();

    // The dictionary's constructor reports through ok; 0 means it could not be set up.
    int ok = 0;
    TStrDict dict(&ok, 0);
    if (ok == 0) return false;
    TBagMngr bags(&writer, &dict);
    TGroup group(spec.groupName.c_str(), spec.groupTag, nullptr, kWriterWindow);
    for (const TabSpec& tabSpec : spec.tabs) {
        auto* tab = new TTab(kWriterWindow, tabSpec.name.c_str(), &dict, &bags);
        tab->setSelected(tabSpec.selected ? 1 : 0);
        for (std::size_t i = 0; i < tabSpec.pictures.size(); ++i) {
            const PictureSpec& p = tabSpec.pictures[i];
            auto* item = new TItem(kWriterWindow, p.path.c_str(), p.caption.c_str(),
                                   p.keywords.c_str(), &dict, &bags, tab);
            tab->getCan()->append(item);
            // The default of -1 equals no index, so the tab then gets no current item; the same
            // holds for an index past the last picture.
            if (static_cast<int>(i) == tabSpec.currentPicture) tab->setCurrentItem(item);
        }
        group.insert(tab, nullptr, 0, nullptr);
    }

    IStream stream;
    stream.open(path.c_str(), kOpenCreate);
    if (stream.fail()) return false;
    // Offsets are gathered in a local and handed over only after the last check, so a failed write
    // leaves the caller's layout untouched.
    AlbumFileLayout at;
    // The writers disagree on their results: 0 is success for the header and the group, but
    // failure for the bag manager and the dictionary.
    if (writer.writeHeader(stream) != 0) return false;
    at.bagManager = stream.tell();
    if (bags.write(stream) == 0) return false;
    at.group = stream.tell();
    if (group.write(stream) != 0) return false;
    at.dictionary = stream.tell();
    std::uint32_t position = 0;
    if (dict.write(stream, position) == 0) return false;
    at.end = stream.tell();
    // The stream is tested once more after closing, so that an error showing up only then still
    // counts.
    stream.close();
    if (stream.fail()) return false;
    if (layout != nullptr) *layout = at;
    return true;
}

bool damageFile(const std::string& path, std::uint64_t offset, const std::string& bytes) {
    // This mode needs an existing file and keeps its contents, so only the bytes at the offset are
    // replaced.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (f == nullptr) return false;
    bool done = std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 &&
                std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first in the condition so that the file is closed even when the seek or the
    // write failed.
    done = std::fclose(f) == 0 && done;
    return done;
}

bool truncateFile(const std::string& path, std::uint64_t size) {
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

AlbumSpec specOf(const AlbumLayout& layout) {
    AlbumSpec spec;
    for (const auto& [name, paths] : layout) {
        TabSpec tab{name, {}};
        for (const std::string& path : paths) tab.pictures.push_back({path, "caption " + path, ""});
        spec.tabs.push_back(tab);
    }
    return spec;
}
