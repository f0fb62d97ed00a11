/*
 * Turns arbitrary bytes into pass-or-fail checks on the readers. runFuzzInput picks a target
 * function, which writes the bytes to a file in a scratch directory shared by the whole process,
 * runs the reader on that file and returns an empty string or the text of the first check that
 * failed. Accepted albums, groups and sections are also written out and compared with what was
 * read, by value or byte for byte. Fixed file names are reused from one input to the next, and the
 * settings directory is process-wide state, so inputs must run one after another and a target that
 * depends on that directory sets it first.
 */
#include "support/fuzz_harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "frame/frame.h"
#include "group/group.h"
#include "platform/metadata/picture_info.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/system/istream.h"
#include "support/album_snapshot.h"

namespace {

// A made-up handle handed to calls that take a window; nothing here creates one.
constexpr HWND kWindow = 1;
// The checks below also rely on this being 70: the failure texts name that number, and fuzzHeader
// reads fields at fixed offsets within it.
constexpr std::size_t kHeaderSize = sizeof(TAlbumHeader);

// One scratch directory per process, removed at exit: fuzz programs and
// test programs may run side by side.
struct Scratch {
    std::string dir;
    std::string settings;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/albumfuzz.XXXXXX";
        // mkdtemp overwrites the six X characters in place, so it needs a writable, terminated
        // copy rather than the string itself.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = name.data();
        settings = dir + "/settings";
        std::filesystem::create_directory(settings);
    }
    ~Scratch() {
        // The overload taking an error code does not throw on a file system error. An exception
        // leaving a destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string file(const char* name) const { return dir + "/" + name; }
};

Scratch& scratch() {
    // Built on first use and destroyed at normal exit, so the directory exists only once a target
    // has asked for it and then serves all later inputs.
    static Scratch s;
    return s;
}

bool writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // An empty input skips fwrite, as its data pointer may be null, and still leaves an empty file
    // behind.
    const bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only at this point.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened gives an empty string, so callers notice it through their
// comparison of size or content.
std::string readBytes(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

std::string nameOf(const WNDTHING* thing) {
    char text[kPathCapacity] = {};
    thing->getName(text, sizeof text);
    return text;
}

// ---- a whole album ----

// What any album that initialize left behind must hold together: every
// container walkable, the current things inside the group, one contents
// entry per tab with its picture count.
std::string checkAlbumState(TAlbum& album) {
    // Returns at the first broken rule. The order matters: containers are tested for null before
    // they are walked, and an element's kind before it is cast.
    TGroup* group = album.getGroup();
    if (group == nullptr || group->getCan() == nullptr) return "no group of tabs";
    if (album.getPStrDict() == nullptr || album.getPBagMngr() == nullptr)
        return "no dictionary or bag manager";
    CAN* tabs = group->getCan();
    CAN* toc = album.getTOCCan();
    if (toc == nullptr) return "no table of contents";
    // Checked before the loop, because the loop uses the same index i for a tab and for its
    // contents entry.
    if (toc->count() != tabs->count()) return "contents entries differ from the tabs";
    int pictures = 0;
    // Having no current picture is valid, so the search starts out as satisfied. Otherwise one of
    // the tabs must hold the picture.
    bool currentFound = album.getCurrentItem() == nullptr;
    char text[kPathCapacity];
    for (int i = 0; i < tabs->count(); ++i) {
        WNDTHING* thing = tabs->at(i);
        if (thing == nullptr || thing->getKind() != kKindTab) return "a tab that is no tab";
        auto* tab = static_cast<TTab*>(thing);
        CAN* can = tab->getCan();
        if (can == nullptr) return "a tab without pictures container";
        if (tab->getCurrentItem() != nullptr && can->indexOf(tab->getCurrentItem()) < 0)
            return "a tab's current picture lies elsewhere";
        if (album.getCurrentItem() != nullptr && can->indexOf(album.getCurrentItem()) >= 0)
            currentFound = true;
        for (int k = 0; k < can->count(); ++k) {
            WNDTHING* p = can->at(k);
            if (p == nullptr || p->getKind() != kKindPicture) return "a picture that is no picture";
            auto* item = static_cast<TItem*>(p);
            // The texts themselves are not compared. The calls make each picture resolve its name,
            // caption and keywords, so that a bad reference shows up here.
            item->getFileName(text, sizeof text);
            item->getCaption(text, sizeof text);
            item->getKeywords(text, sizeof text);
        }
        pictures += can->count();
        auto* entry = static_cast<TTOCItem*>(toc->at(i));
        if (entry == nullptr || entry->getOwner() != tab) return "contents out of tab order";
        if (entry->getCount() != can->count()) return "contents count differs";
    }
    if (album.getCurrentTab() != nullptr && tabs->indexOf(album.getCurrentTab()) < 0)
        return "current tab outside the group";
    if (album.getFoundTab() != nullptr && tabs->indexOf(album.getFoundTab()) < 0)
        return "Found tab outside the group";
    if (!currentFound) return "current picture outside the group";
    // The sum over the tabs must match two separately obtained totals, the album's and the
    // group's. Tabs of 2 and 3 pictures need 5 from both.
    if (album.getNumberImages() != pictures) return "picture count differs";
    if (group->getNumberItems(nullptr) != pictures) return "group picture count differs";
    return {};
}

bool isTabLess(const TAlbum& album) {
    // A missing group or container answers false, so a refused file has to leave an empty
    // container, not none.
    return album.getGroup() != nullptr && album.getGroup()->getCan() != nullptr &&
           album.getGroup()->getCan()->count() == 0;
}

std::string fuzzAlbum(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    // Set again for each input, since fuzzSettings points the process at another directory.
    setSettingsDirectory(s.settings);
    const std::string path = s.file("fuzz.alb");
    const std::string copy = s.file("copy.alb");
    // Removes the copy of an earlier input, which could otherwise be read back in place of one
    // that was never written.
    std::remove(copy.c_str());
    if (!writeBytes(path, data, size)) return "scratch file not written";

    int result = -1;
    AlbumSnapshot read;
    std::vector<TFingerprintBook::Entry> prints;
    {
        // Declared before the album so that it is destroyed after it; the album holds a pointer to
        // this view.
        TAlbumView notebook;
        TAlbum album(&notebook, path.c_str());
        // The two refer to each other, and the link has to be in place before initialize starts
        // working on the album.
        notebook.setAlbum(&album);
        result = album.initialize(kWindow, 0, 0);
        if (result != kAlbumOk && result != kAlbumReadFailed && result != kAlbumOldFormat &&
            result != kAlbumBadSignature)
            return "initialize answered " + std::to_string(result);
        if (size < kHeaderSize && result != kAlbumReadFailed) return "a cut header was accepted";
        // Runs before the verdict is looked at, so a refused file too must leave an album that can
        // be walked.
        if (std::string failure = checkAlbumState(album); !failure.empty()) return failure;
        if (result != kAlbumOk) {
            if (!isTabLess(album)) return "a refused file left tabs behind";
            return {};
        }
        // Taken before the searches further down, as is the saved copy, so nothing a search does
        // to the album can enter the comparison.
        read = snapshotOf(album);
        // Fingerprints are of the album's pictures, or none at all when
        // their section was damaged.
        TFingerprintBook* book = album.fingerprints();
        if (book == nullptr) return "no fingerprint book";
        prints = book->entries();
        if (book->state() == TFingerprintBook::State::Damaged && !prints.empty())
            return "a damaged fingerprint section kept fingerprints";
        const std::vector<std::uint64_t> keys = album.pictureKeys();
        for (const TFingerprintBook::Entry& e : prints) {
            // binary_search needs the keys in ascending order, so this check also depends on
            // pictureKeys returning them sorted.
            if (!std::binary_search(keys.begin(), keys.end(), e.key))
                return "a fingerprint of no picture was kept";
        }
        // Whatever was accepted can be saved and reads back the same.
        const int saved = album.save(0, copy.c_str(), 0);
        if (saved != kAlbumOk) return "saving an accepted album answered " + std::to_string(saved);
        if (album.findAll(kWindow, "a") < 0) return "find all answered a negative count";
        // The answer is ignored because finding nothing is a valid outcome; what counts is that
        // the album still holds together afterwards.
        album.findNext(nullptr, nullptr, album.getCurrentItem(), album.getCurrentTab(), "e");
        if (std::string failure = checkAlbumState(album); !failure.empty())
            return "after find: " + failure;
    }
    // Tested after the block has ended, when the album is already destroyed and has had its chance
    // to clean up.
    if (std::filesystem::exists(s.file("CPVER10.TMP"))) return "temporary file left behind";
    int again = -1;
    const AlbumSnapshot reread = snapshotOfFile(copy, &again);
    if (again != kAlbumOk) return "the saved copy answered " + std::to_string(again);
    if (!(reread == read)) return "the saved copy reads back differently";
    {
        // Opened without a view and read-only. The snapshot comparison above does not look at
        // fingerprints separately, so they are compared here, entry by entry and in the same
        // order.
        TAlbum saved(nullptr, copy.c_str());
        saved.setReadOnlyOpen(1);
        if (saved.initialize(kWindow, 0, 0) != kAlbumOk) return "the saved copy did not open";
        const std::vector<TFingerprintBook::Entry>& back = saved.fingerprints()->entries();
        if (back.size() != prints.size()) return "the saved copy has other fingerprints";
        for (std::size_t i = 0; i < back.size(); ++i) {
            if (back[i].key != prints[i].key || !(back[i].fingerprint == prints[i].fingerprint))
                return "the saved copy has other fingerprints";
        }
    }

    // Merge mode reads the same file to the same verdict.
    TAlbum merged(nullptr, path.c_str());
    // Refused inputs have returned by now, so the verdict to match is kAlbumOk.
    if (merged.read(path.c_str(), 0, 0, 1) != result) return "merge mode read differs";
    return {};
}

// ---- the header ----

std::string fuzzHeader(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    const std::string path = s.file("header.bin");
    if (!writeBytes(path, data, size)) return "scratch file not written";
    IStream stream;
    stream.open(path.c_str(), kOpenReadOnly);
    if (stream.fail()) return "scratch file not opened";
    TAlbum album(nullptr, nullptr);
    // A copy, not a reference: readHeader changes the album's header, and the texts from before
    // the read are needed for comparison.
    const TAlbumHeader fresh = album.getHeader();
    const int result = album.readHeader(stream, 0);
    // Returns before the raw bytes are looked at by offset, which needs the full 70 of them.
    if (size < kHeaderSize) return result == kAlbumReadFailed ? "" : "a cut header was accepted";
    if (stream.tell() != kHeaderSize) return "the header read took other than 70 bytes";

    static const char* const kAccepted[] = {"Zembrik Album v1.02   ", "Zembrik Album v1.01   ",
                                            "Zembrik Album v1.00   "};
    bool known = false;
    // Compares 21 of the 22 characters, so the last blank of the signature does not decide.
    for (const char* text : kAccepted) known = known || std::memcmp(data, text, 21) == 0;
    // Builds the little-endian number by hand, independent of the reader and of the machine's byte
    // order. Bytes 34 12 (hex) give 0x1234, and FF FF gives -1, so a level can be negative.
    const auto level = static_cast<std::int16_t>(data[56] | data[57] << 8);
    // Without an album's signature it is no album, whatever the level.
    const int expected = !known                 ? kAlbumBadSignature
                         : level < kFormatLevel ? kAlbumOldFormat
                                                : kAlbumOk;
    if (result != expected)
        return "readHeader answered " + std::to_string(result) + ", not " +
               std::to_string(expected);

    // The texts are the current ones; the numbers are kept as read, and
    // go back into the file so.
    const TAlbumHeader& h = album.getHeader();
    if (std::memcmp(h.signature, fresh.signature, sizeof h.signature) != 0 ||
        std::memcmp(h.notice, fresh.notice, sizeof h.notice) != 0)
        return "header texts not refreshed";
    const std::string out = s.file("header.out");
    IStream writer;
    writer.open(out.c_str(), kOpenCreate);
    if (album.writeHeader(writer) != 0) return "header not written";
    // Closed before reading back, so that the file is complete when it is opened a second time.
    writer.close();
    const std::string written = readBytes(out);
    if (written.size() != kHeaderSize) return "the written header is not 70 bytes";
    // Bytes 0 to 53 are the texts, which may differ from the input. The 16 bytes from 54 to 69
    // must come out exactly as they went in.
    if (std::memcmp(written.data() + 54, data + 54, kHeaderSize - 54) != 0)
        return "header numbers changed on the way through";
    return {};
}

// ---- the group record ----

// The group as plain text: everything its record carries, by value.
std::string describeGroup(TGroup& group) {
    // Positions stand in for pointers, because the two groups being compared own different
    // objects.
    std::string out = std::string(group.getName()) + "/" + std::to_string(group.getTag());
    CAN* tabs = group.getCan();
    // A null tab gives -2, which keeps "nothing selected" apart from a position.
    auto indexOfTab = [&](const TTab* tab) { return tab != nullptr ? tabs->indexOf(tab) : -2; };
    for (int i = 0; i < tabs->count(); ++i) {
        auto* tab = static_cast<TTab*>(tabs->at(i));
        CAN* can = tab->getCan();
        out += "\n" + nameOf(tab) + "/" + std::to_string(tab->getFlags()) + "/" +
               std::to_string(tab->getId()) + "/" +
               std::to_string(tab->getCurrentItem() != nullptr ? can->indexOf(tab->getCurrentItem())
                                                               : -1);
        for (int k = 0; k < can->count(); ++k) {
            unsigned char record[TItem::kRecordSize];
            static_cast<TItem*>(can->at(k))->encode(record);
            out += " ";
            // The comma after each number keeps neighbours apart: bytes 1, 12 give "1,12," while
            // 11, 2 give "11,2,".
            for (unsigned char b : record) out += std::to_string(b) + ",";
        }
    }
    out += "\nselected " + std::to_string(indexOfTab(group.getSelTab()));
    return out;
}

std::string checkGroup(TGroup& group, const TBagMngr& bags) {
    CAN* tabs = group.getCan();
    if (tabs == nullptr) return "a group without container";
    int pictures = 0;
    bool selItemFound = group.getSelItem() == nullptr;
    for (int i = 0; i < tabs->count(); ++i) {
        WNDTHING* thing = tabs->at(i);
        if (thing == nullptr || thing->getKind() != kKindTab) return "a tab that is no tab";
        auto* tab = static_cast<TTab*>(thing);
        CAN* can = tab->getCan();
        if (can == nullptr) return "a tab without pictures container";
        if (tab->getCurrentItem() != nullptr && can->indexOf(tab->getCurrentItem()) < 0)
            return "a tab's current picture lies elsewhere";
        if (group.getSelItem() != nullptr && can->indexOf(group.getSelItem()) >= 0)
            selItemFound = true;
        for (int k = 0; k < can->count(); ++k) {
            auto* item = static_cast<TItem*>(can->at(k));
            if (item == nullptr || item->getKind() != kKindPicture) return "a picture that is none";
            unsigned char record[TItem::kRecordSize];
            item->encode(record);
            // Encoding and decoding again puts the picture through its record form, and the bag
            // manager is needed to judge that record.
            if (!TItem::valid(TItem::decode(record), &bags)) return "a picture that is not valid";
        }
        pictures += can->count();
    }
    if (group.getSelTab() != nullptr && tabs->indexOf(group.getSelTab()) < 0)
        return "selected tab outside the group";
    if (!selItemFound) return "selected picture outside the group";
    if (group.getNumberItems(nullptr) != pictures) return "picture count differs";
    return {};
}

std::string fuzzGroup(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    const std::string path = s.file("group.bin");
    if (!writeBytes(path, data, size)) return "scratch file not written";
    int ok = 0;
    // Dictionary, bag manager and groups are declared in this order so that they are destroyed in
    // reverse, and the groups never outlive what they point to.
    TStrDict dict(&ok, 0);
    if (ok == 0) return "no dictionary";
    TBagMngr bags(nullptr, &dict);
    // Creates "/folder0/" to "/folder7/", giving the records real folders to refer to.
    for (int i = 0; i < kFuzzGroupFolders; ++i)
        bags.internFolder("/folder" + std::to_string(i) + "/");

    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    if (in.fail()) return "scratch file not opened";
    TGroup group(in, kWindow, 0, &dict, &bags);
    // Comes before the stream state is tested: a group built from a refused record must be
    // consistent too.
    if (std::string failure = checkGroup(group, bags); !failure.empty()) return failure;
    if (in.bad()) return {};
    if (in.tell() > size) return "read past the end";

    // An accepted record writes and reads back to the same group, which
    // writes the same bytes again.
    auto writeGroup = [&](TGroup& g, const std::string& out) {
        IStream writer;
        writer.open(out.c_str(), kOpenCreate);
        const bool written = g.write(writer) == 0;
        writer.close();
        // The stream is asked after close, so an error that appears only on closing counts as a
        // failed write. TGroup::write itself answers 0 for success.
        return written && writer.fail() == 0;
    };
    const std::string out = s.file("group.out");
    if (!writeGroup(group, out)) return "an accepted group failed to write";
    IStream back;
    back.open(out.c_str(), kOpenReadOnly);
    TGroup again(back, kWindow, 0, &dict, &bags);
    if (back.bad()) return "the written group record is refused";
    // Leftover bytes would mean that the writer puts out more than the reader takes in.
    if (back.remaining() != 0) return "the written group record reads short";
    if (describeGroup(again) != describeGroup(group)) return "the group reads back differently";
    const std::string out2 = s.file("group.out2");
    if (!writeGroup(again, out2)) return "the group read back failed to write";
    // Equal descriptions could still hide a difference that describeGroup does not print;
    // comparing the files closes that gap.
    if (readBytes(out2) != readBytes(out)) return "the group writes other bytes the second time";
    return {};
}

// ---- the bag manager and dictionary sections ----

std::string fuzzSections(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    const std::string path = s.file("sections.bin");
    if (!writeBytes(path, data, size)) return "scratch file not written";
    int ok = 0;
    TStrDict dict(&ok, 0);
    if (ok == 0) return "no dictionary";
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    if (in.fail()) return "scratch file not opened";
    TBagMngr bags(in, nullptr, &dict);
    if (in.bad()) {
        // A refused section must leave no folders at all, not the part read before the error.
        if (bags.folderCount() != 0) return "a refused section kept folders";
        return {};
    }
    // Marks where the folder section ends and the dictionary begins; used below for the size bound
    // and for the position that dict.write reports.
    const std::uint64_t bagBytes = in.tell();
    const int read = dict.read(in);
    // The two ways of reporting failure must agree: a result of 0 exactly when the stream is bad.
    if (in.bad() != (read == 0)) return "dictionary result and stream state disagree";
    if (read == 0) {
        if (dict.hasFailed() == 0) return "a refused dictionary does not report failure";
        return {};
    }
    const std::uint64_t consumed = in.tell();
    if (consumed > size) return "read past the end";

    // Every text and every key can be asked for.
    std::uint64_t textBytes = 0;
    // Text ids run from 1 up to and including count().
    for (std::uint32_t id = 1; id <= dict.count(); ++id) {
        textBytes += dict.get(id).size();
        if (dict.canonicalId(id) > id) return "a canonical id after its text";
    }
    if (dict.hasFailed() != 0) return "reading the texts of an accepted section failed";
    // A lower bound on what was consumed: 12 bytes, 4 per text and the texts themselves. After 20
    // folder bytes, two texts of 3 and 5 bytes need at least 20 + 12 + 8 + 8 = 48. Less would mean
    // texts made from bytes that were not there. The 4ull keeps the product in 64 bits.
    if (consumed < bagBytes + 12 + 4ull * dict.count() + textBytes)
        return "texts larger than the section";
    const std::uint32_t folders = bags.folderCount();
    // Both limits hold the work to 64 * 64 = 4096 calls however large the counts are. Id 0 is
    // included on purpose here, unlike in the loop over the texts.
    for (std::uint32_t f = 0; f < folders && f < 64; ++f)
        for (std::uint32_t id = 0; id <= dict.count() && id < 64; ++id) bags.keyOf(f, id);

    // Both sections write back to the bytes they were read from.
    const std::string out = s.file("sections.out");
    {
        IStream writer;
        writer.open(out.c_str(), kOpenCreate);
        std::uint32_t position = 0;
        // These two writers answer 0 for failure, the reverse of TGroup::write and
        // TAlbum::writeHeader.
        if (bags.write(writer) == 0) return "accepted folders failed to write";
        if (dict.write(writer, position) == 0) return "an accepted dictionary failed to write";
        writer.close();
        if (writer.fail()) return "the sections failed to write";
        if (position != bagBytes) return "the dictionary reports another position";
    }
    const std::string written = readBytes(out);
    // Input beyond the consumed part is ignored. The sizes are compared first, so memcmp stays
    // within the written bytes.
    if (written.size() != consumed ||
        std::memcmp(written.data(), data, static_cast<std::size_t>(consumed)) != 0)
        return "the sections write back differently";

    // Moving folders keeps every folder a folder.
    bags.resetPaths("/", "D:\\");
    // With null as the old path the move applies to each folder, whatever its text, as the loop
    // below expects. Folders that now share one text must still be counted separately.
    bags.resetPaths(nullptr, "/new/");
    for (std::uint32_t f = 0; f < folders; ++f)
        if (bags.folderText(f) != "/new/") return "a folder not moved";
    if (bags.folderCount() != folders) return "moving folders changed their number";
    return {};
}

// ---- the settings file ----

std::string fuzzSettings(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    // Not the album target's directory, which stays empty.
    const std::string dir = s.file("ini");
    std::filesystem::create_directory(dir);
    setSettingsDirectory(dir);
    // Each array is one byte larger than the limit given to copyText and starts zeroed, so the
    // text stays terminated.
    char file[81] = {};
    char section[41] = {};
    char key[41] = {};
    copyText(file, kTextSettingsFile, 80);
    copyText(section, kTextSettingsSection, 40);
    copyText(key, kTextSettingsKey, 40);
    if (!writeBytes(dir + "/" + file, data, size)) return "scratch file not written";

    // Each buffer exactly as large as it claims, so an overrun is caught.
    std::string longest;
    // The largest room has to come first, because its answer is the reference for the smaller
    // ones. If that is "dflt", room 5 may return it whole, room 2 gives "d" and room 1 only the
    // terminator.
    for (int room : {kPathCapacity, 80, 5, 2, 1}) {
        std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(room)]);
        std::memset(out.get(), 'x', static_cast<std::size_t>(room));
        const int n = GetPrivateProfileString(section, key, "dflt", out.get(), room, file);
        if (n < 0 || n >= room) return "more characters than room";
        // Testing the terminator at n first guarantees that strlen stops inside the buffer, which
        // was filled with 'x' and holds no other zero by itself.
        if (out[static_cast<std::size_t>(n)] != '\0' || std::strlen(out.get()) != std::size_t(n))
            return "count and text disagree";
        if (room == kPathCapacity) longest = out.get();
        if (longest.compare(0, static_cast<std::size_t>(n), out.get()) != 0)
            return "a smaller buffer got another text";
    }

    // The alternate picture drive follows from the value as set out.
    char value[80] = {};
    GetPrivateProfileString(section, key, "", value, sizeof value, file);
    AnsiUpper(value);
    for (const char* path : {"E:/a.alb", "e:/a.alb", "EX.alb", "/a.alb"}) {
        // Works out the answer independently of the album. The value is in upper case but the path
        // is not changed: "e:" becomes "E:" and matches "E:/a.alb", but neither "e:/a.alb" nor
        // "EX.alb". A bare "E" matches both "E:/a.alb" and "EX.alb", and "EX" matches none.
        const bool expected = value[0] != '\0' && path[0] == value[0] &&
                              (value[1] == ':' ? path[1] == ':' : value[1] == '\0');
        TAlbum album(nullptr, path);
        // The result does not matter here; the call is made for the drive answer that the album
        // gives afterwards.
        album.read(path, 0, 0, 1);
        if ((album.isOnAlternateDrive() != 0) != expected) return "alternate drive misjudged";
    }
    return {};
}

// ---- picture metadata ----

// "YYYY-MM-DD HH:MM:SS".
bool isTakenDate(const std::string& text) {
    static const char form[] = "0000-00-00 00:00:00";
    if (text.size() != sizeof form - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the form accepts any digit, and other characters must match exactly. Only the
        // shape is judged, so "9999-99-99 99:99:99" passes.
        if (form[i] == '0' ? !digit : text[i] != form[i]) return false;
    }
    return true;
}

std::string fuzzMetadata(const std::uint8_t* data, std::size_t size) {
    Scratch& s = scratch();
    const std::string path = s.file("picture.jpg");
    if (!writeBytes(path, data, size)) return "scratch file not written";
    TPictureInfo info;
    // Bytes that are no picture at all must still be answered with 1; they may only leave the
    // information empty.
    if (readPictureInfo(path.c_str(), info) != 1) return "a regular file refused";
    // Source and text go together: no source means no date, and any source means a complete one.
    if (info.takenSource == TTakenSource::None ? !info.taken.empty() : !isTakenDate(info.taken))
        return "a date taken not in its form";
    // Normalizing a second time must change nothing, which also holds an empty date to staying
    // empty.
    if (normalizeTakenDate(info.taken) != info.taken) return "a date taken not normalized";
    // 0 is let through besides the values 1 to 8.
    if (info.orientation < 0 || info.orientation > 8) return "an orientation beyond 1..8";
    if (info.width < 0 || info.height < 0) return "a negative pixel size";
    std::size_t bytes = 0;
    std::set<std::string> seen;
    for (const std::string& word : info.keywords) {
        // insert reports false for a word already in the set, so one condition catches both empty
        // and repeated keywords.
        if (word.empty() || !seen.insert(word).second) return "an empty or repeated keyword";
        bytes += word.size();
    }
    // The bound applies to the sum over all keywords, not to each one.
    if (bytes > 64 * 1024) return "keywords beyond their bound";
    // The same bytes read as a date written in a tag.
    const std::string date =
        normalizeTakenDate(std::string(reinterpret_cast<const char*>(data), size));
    // Unlike the file's own date, this one may be empty, since arbitrary bytes are rarely a date.
    if (!date.empty() && !isTakenDate(date)) return "a date not in its form";
    return {};
}

}  // namespace

const char* fuzzTargetName(FuzzTarget target) {
    // There is no default case, so compilers that check enum switches can point out a missing
    // target. The "?" is reached only by a value outside the enum.
    switch (target) {
        case FuzzTarget::Album:
            return "album";
        case FuzzTarget::Header:
            return "header";
        case FuzzTarget::Group:
            return "group";
        case FuzzTarget::Sections:
            return "sections";
        case FuzzTarget::Settings:
            return "settings";
        case FuzzTarget::Metadata:
            return "metadata";
    }
    return "?";
}

bool fuzzTargetFromName(const std::string& name, FuzzTarget& target) {
    // Names are matched exactly, through the same function that hands them out. A new target must
    // therefore be added to kFuzzTargets as well as to both switches, or its name is not found
    // here.
    for (FuzzTarget t : kFuzzTargets) {
        if (name == fuzzTargetName(t)) {
            target = t;
            return true;
        }
    }
    // `target` keeps its former value when the name is unknown.
    return false;
}

std::string runFuzzInput(FuzzTarget target, const std::uint8_t* data, std::size_t size) {
    switch (target) {
        case FuzzTarget::Album:
            return fuzzAlbum(data, size);
        case FuzzTarget::Header:
            return fuzzHeader(data, size);
        case FuzzTarget::Group:
            return fuzzGroup(data, size);
        case FuzzTarget::Sections:
            return fuzzSections(data, size);
        case FuzzTarget::Settings:
            return fuzzSettings(data, size);
        case FuzzTarget::Metadata:
            return fuzzMetadata(data, size);
    }
    // Not empty, so a value outside the enum counts as a failure instead of passing unnoticed.
    return "unknown target";
}
