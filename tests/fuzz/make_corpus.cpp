// Writes the seed corpus of every fuzz target: real album files made by
// the engine (edited and saved, or written through its writers), their
// sections cut out at the places the writers report, and settings files.
//
//   fuzz_make_corpus tests/fuzz/corpus
//
// The output is the same on every run, so the corpus in the repository
// only changes when the file format does.
#include <unistd.h>

#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "album/album.h"
#include "album/album_view.h"
#include "platform/metadata/fingerprint.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/fingerprints.h"
#include "platform/objects/item.h"
#include "platform/objects/tab.h"
#include "platform/system/winapi.h"
#include "support/album_files.h"
#include "support/album_snapshot.h"
#include "support/fuzz_harness.h"
#include "support/test_pictures.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the owner window that engine calls ask for; no window is made for it here.
constexpr HWND kWindow = 1;

// A file that cannot be opened reads as an empty string, so callers check beforehand that it was
// written.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates, so a rerun replaces a seed rather than adding to it. It creates no folders: in a
// missing one the open fails, the write leaves the stream failed and the result is false.
bool writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A small picture carrying the given EXIF, XMP and IPTC texts, written as
// a photo manager writes them; false when a library failed.
struct Tag {
    const char* key;
    const char* value;
};
bool taggedPicture(const fs::path& path, const std::vector<Tag>& tags) {
    const std::string name = path.string();
    if (path.extension() == ".png") {
        const std::string png = pngClaiming(16, 16);
        if (!writeAll(path, png)) return false;
    } else if (!writeTestPicture(name, 16, 16, 2)) {
        return false;
    }
    // Exiv2 reports errors by throwing. Turning any exception into false lets main() count the
    // picture as failed and go on with the others.
    try {
        auto image = Exiv2::ImageFactory::open(name);
        // Loads what the file already carries; the loop then changes only the copy in memory, and
        // nothing reaches the file before writeMetadata().
        image->readMetadata();
        for (const Tag& tag : tags) {
            const std::string key = tag.key;
            // Must be tested before the general "Xmp." prefix, which would match this key too. The
            // text goes in as a single item of the bag: "sea, boats, morning" is one subject, not
            // three.
            if (key == "Xmp.dc.subject") {
                auto bag = Exiv2::Value::create(Exiv2::xmpBag);
                bag->read(tag.value);
                image->xmpData().add(Exiv2::XmpKey(key), bag.get());
            } else if (key.rfind("Xmp.", 0) == 0) {
                image->xmpData()[key] = tag.value;
            } else if (key.rfind("Iptc.", 0) == 0) {
                auto value = Exiv2::Value::create(Exiv2::string);
                value->read(tag.value);
                // Added rather than assigned through [], which would overwrite an earlier value of
                // the same key: iptc.jpg gives Keywords twice and keeps both "snow" and "Alps".
                image->iptcData().add(Exiv2::IptcKey(key), value.get());
            } else {
                // Every key without an Xmp. or Iptc. prefix lands here. Exiv2 converts the text to
                // the type of the tag, so "6" for the orientation is stored as a number.
                image->exifData()[key] = tag.value;
            }
        }
        image->writeMetadata();
    } catch (...) {
        return false;
    }
    return true;
}

// An album built the way a user builds one: categories added, pictures
// put on them, one removed, saved under a new name.
bool editAndSave(const fs::path& scratch, const fs::path& target) {
    const std::string unsaved = (scratch / "unsaved.alb").string();
    // Declared before the album, which keeps a pointer to it, so that it is destroyed after the
    // album.
    TAlbumView notebook;
    TAlbum album(&notebook, unsaved.c_str());
    notebook.setAlbum(&album);
    album.initialize(kWindow, 0, 0);  // no file yet: the empty album
    struct Category {
        const char* name;
        std::vector<const char*> pictures;
    };
    // The paths mix slashes, backslashes, drive letters and a bare name, and rose.jpg is in two
    // categories, so one path is used by two items.
    const Category categories[] = {
        {"Garden", {"/home/ann/pics/rose.jpg", "/home/ann/pics/tulip.jpg", "C:\\PICS\\fern.jpg"}},
        {"Found", {"/home/ann/pics/rose.jpg"}},
        {"Trip 1993", {"D:/TRIP/day1.jpg", "D:/TRIP/day2.jpg", "pic.jpg"}},
    };
    for (const Category& c : categories) {
        auto* tab = new TTab(kWindow, c.name, album.getPStrDict(), album.getPBagMngr());
        // A result of 0 means the album did not take the tab, so it is still ours to delete;
        // otherwise it must not be deleted here.
        if (album.addNewTab(tab, nullptr, 1) == 0) {
            delete tab;
            return false;
        }
        // addItem() below is given no tab, so the new one has to be current before its pictures
        // are added.
        album.setCurrentTab(tab);
        int n = 0;
        for (const char* path : c.pictures) {
            const std::string caption = std::string("picture ") + std::to_string(++n);
            // Odd pictures get keywords and even ones none: in Garden the first and third carry
            // "kw red", the second an empty text.
            auto* item = new TItem(kWindow, path, caption.c_str(), n % 2 ? "kw red" : "",
                                   album.getPStrDict(), album.getPBagMngr());
            // A refused item is freed and skipped; the album is still saved with the rest.
            if (album.addItem(kWindow, item, nullptr) == 0) delete item;
        }
        // Relies on the tab holding at least one item, so a category added to the table needs a
        // picture.
        tab->setCurrentItem(static_cast<TItem*>(tab->getCan()->at(0)));
    }
    return album.save(0, target.string().c_str(), 0) == kAlbumOk;
}

PictureSpec picture(const char* path, const char* caption, const char* keywords) {
    return {path, caption, keywords};
}

}  // namespace

// Failures are counted rather than ending the run, so one bad seed does not keep the others from
// being written. Exit codes: 0 when all were written, 1 when some failed, 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    // Answers every message with IDOK and drops its text, which the default sink would print on
    // stderr.
    setMessageBoxSink([](HWND, const char*, const char*, unsigned) { return IDOK; });
    const fs::path root = argv[1];
    // The process id keeps the scratch folders of runs at the same time apart.
    const fs::path scratch =
        fs::temp_directory_path() / ("albumcorpus." + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // This folder is never created here, so settings looked up by a plain file name fall back to
    // their defaults and the user's own files cannot change the corpus.
    setSettingsDirectory((scratch / "settings").string());
    // The folder names spelled out below have to match these target names, since writeAll() makes
    // no folder.
    for (FuzzTarget t : kFuzzTargets) fs::create_directories(root / fuzzTargetName(t));

    // Albums through the writers, each with the places of its sections.
    struct Named {
        const char* name;
        AlbumSpec spec;
    };
    std::vector<Named> albums;
    {
        // The fingerprint step further down opens this album and takes the first picture of its
        // first tab, so it must keep at least one of each.
        AlbumSpec example;
        example.tabs = {{"Beach", {picture("C:\\PICS\\sea.jpg", "Sea", "")}, true, 0}};
        albums.push_back({"example", example});
    }
    albums.push_back({"sample", sampleAlbumSpec()});
    albums.push_back({"empty", AlbumSpec{}});
    {
        // Unusual shapes in one file: two tabs share the name Found, the second of them without
        // pictures, and /a/x.jpg is on two tabs with different captions.
        AlbumSpec found;
        found.tabs = {
            {"Found", {picture("/a/x.jpg", "", "")}, false, -1},
            {"Zoo", {picture("/a/x.jpg", "x", "y"), picture("/b/y.jpg", "", "")}, false, 1},
            {"Found", {}, true, -1},
        };
        found.header = headerWith("Zembrik Album v1.00   ", 15);
        albums.push_back({"found", found});
    }
    int failures = 0;
    for (const Named& a : albums) {
        const fs::path file = scratch / (std::string(a.name) + ".alb");
        AlbumFileLayout layout;
        if (!writeAlbumFile(file.string(), a.spec, &layout)) {
            std::fprintf(stderr, "%s: not written\n", a.name);
            ++failures;
            // Without a written file there are no section places to cut by.
            continue;
        }
        const std::string bytes = readAll(file);
        const std::string name = a.name;
        failures += !writeAll(root / "album" / (name + ".alb"), bytes);
        failures += !writeAll(root / "header" / (name + ".hdr"), bytes.substr(0, 70));
        // The group runs from its own place up to the dictionary. With the bag manager at 100, the
        // group at 160 and the dictionary at 400, this seed is the 240 bytes from 160.
        failures += !writeAll(root / "group" / (name + ".grp"),
                              bytes.substr(layout.group, layout.dictionary - layout.group));
        // The rest after the header with the group cut out: with the same places, bytes 100 to 159
        // followed directly by everything from 400 on. Both cuts need the order bag manager,
        // group, dictionary, as the lengths are unsigned differences.
        failures += !writeAll(root / "sections" / (name + ".sec"),
                              bytes.substr(layout.bagManager, layout.group - layout.bagManager) +
                                  bytes.substr(layout.dictionary));
    }
    // The example with its picture's fingerprint, saved by the engine.
    {
        // Saving rewrites the file, so the work is done on a copy and example.alb in the corpus
        // stays without a fingerprint.
        const fs::path withPrints = scratch / "fingerprints.alb";
        fs::copy_file(root / "album" / "example.alb", withPrints,
                      fs::copy_options::overwrite_existing);
        TAlbum album(nullptr, withPrints.string().c_str());
        bool ok = album.initialize(kWindow, 0, 0) == kAlbumOk;
        if (ok) {
            // Made-up but fixed values, not computed from a picture: the hash bytes count up 0x10,
            // 0x11, 0x12 and so on, which keeps the output the same on every run.
            TFingerprint print;
            print.size = 1234;
            for (std::size_t i = 0; i < print.hash.size(); ++i)
                print.hash[i] = static_cast<unsigned char>(0x10 + i);
            print.taken = packTaken("2019-07-14 10:30:00");
            auto* tab = static_cast<TTab*>(album.getCurrentTabCan()->at(0));
            auto* item = static_cast<TItem*>(tab->getCan()->at(0));
            // The print is filed under the id of the picture's path, not under the item, and the
            // id is read from the item as loaded.
            album.fingerprints()->set(TFingerprintBook::keyOfPathId(item->getPathId()), print);
            ok = album.save(0, withPrints.string().c_str(), 0) == kAlbumOk;
        }
        // When loading or saving failed, the || stops before writeAll(), so no album lacking its
        // print gets into the corpus. Either way at most one failure is added.
        failures += !ok || !writeAll(root / "album" / "fingerprints.alb", readAll(withPrints));
    }
    // An album edited and saved by the engine itself.
    const fs::path edited = scratch / "edited.alb";
    if (editAndSave(scratch, edited)) {
        failures += !writeAll(root / "album" / "edited.alb", readAll(edited));
    } else {
        std::fprintf(stderr, "edited: not saved\n");
        ++failures;
    }
    // Headers the reader refuses or takes from older versions.
    const struct {
        const char* name;
        const char* signature;
        std::int16_t level;
    } headers[] = {
        {"v101", "Zembrik Album v1.01   ", 14},
        {"level13", "Zembrik Album v1.02   ", 13},
        {"unknown", "Zembrik Atlas v1.02   ", 14},
        {"negative", "Zembrik Album v1.02  X", -1},
    };
    for (const auto& h : headers) {
        // The seed is the struct's memory as it stands, so it follows the layout of TAlbumHeader.
        // The length is passed because the bytes can include NULs, at which a plain C string would
        // end.
        const TAlbumHeader header = headerWith(h.signature, h.level);
        failures += !writeAll(root / "header" / (std::string(h.name) + ".hdr"),
                              std::string(reinterpret_cast<const char*>(&header), sizeof header));
    }
    // Settings files.
    const struct {
        const char* name;
        const char* text;
    } settings[] = {
        {"drive", "[TIRVANELLE]\nALTERNATEPICTUREPATH=e:\n"},
        {"letter", "; the picture drive\r\n[tirvanelle]\r\nalternatepicturepath = E\r\n"},
        {"quoted",
         "[Other]\nALTERNATEPICTUREPATH=F:\n[TIRVANELLE]\nALTERNATEPICTUREPATH=\"G:\\PICS\"\n"},
        {"repeat",
         "[TIRVANELLE]\nALTERNATEPICTUREPATH=\\\\server\\pics\n  continued\n"
         "ALTERNATEPICTUREPATH=H:\n"},
        {"unicode", "[TIRVANELLE]\nALTERNATEPICTUREPATH=\xc3\xa9:\\Bilder\n"},
    };
    for (const auto& s : settings)
        failures += !writeAll(root / "settings" / (std::string(s.name) + ".ini"), s.text);

    // Pictures with each kind of metadata, and one with none.
    const fs::path pictures = root / "metadata";
    failures += !taggedPicture(pictures / "exif.jpg",
                               {{"Exif.Photo.DateTimeOriginal", "2019:07:14 10:30:05"},
                                {"Exif.Image.ImageDescription", "Harbour at dawn"},
                                {"Exif.Image.Orientation", "6"}});
    failures +=
        !taggedPicture(pictures / "xmp.jpg", {{"Xmp.dc.title", "Caf\xc3\xa9 du port"},
                                              {"Xmp.dc.subject", "sea, boats, morning"},
                                              {"Xmp.xmp.CreateDate", "2020-05-01T08:00:00"}});
    failures +=
        !taggedPicture(pictures / "iptc.jpg", {{"Iptc.Application2.Caption", "Ski run"},
                                               {"Iptc.Application2.Keywords", "snow"},
                                               {"Iptc.Application2.Keywords", "Alps"},
                                               {"Iptc.Application2.DateCreated", "2018-02-03"}});
    failures += !taggedPicture(pictures / "xmp.png",
                               {{"Xmp.dc.description", "A plan"}, {"Xmp.dc.subject", "map"}});
    // With no tags the loop adds nothing, but the file still passes through Exiv2's read and write
    // like the others.
    failures += !taggedPicture(pictures / "none.jpg", {});

    std::error_code ec;
    // With an error code passed, a scratch folder that cannot be removed neither throws nor
    // changes the exit code.
    fs::remove_all(scratch, ec);
    return failures == 0 ? 0 : 1;
}
