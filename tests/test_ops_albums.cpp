// Making an album and reading what `info` and `ls` show of it, called
// in-process: the kind of each refusal of a new album, and listings that
// hand the pictures over one by one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ops/album_items.h"
#include "ops/categories.h"
#include "ops/create.h"
#include "ops/file_use.h"
#include "ops/listing.h"
#include "ops/opened_album.h"
#include "ops/pictures.h"
#include "ops/refusal.h"
#include "platform/objects/tab.h"
#include "support/album_files.h"
#include "support/temp_dir.h"

namespace {

std::optional<ops::Kind> createRefusal(const std::string& file) {
    try {
        ops::createAlbum(file);
    } catch (const ops::Refusal& refusal) {
        return refusal.kind;
    }
    return std::nullopt;
}

TEST(OpsCreate, ANewAlbumTakesOnlyAFreeOrEmptyName) {
    TempDir dir("opscreate");
    const std::string taken = dir.writeFile("taken.alb", "not an album");
    const std::string empty = dir.writeFile("empty.alb", "");
    const struct {
        std::string file;
        std::optional<ops::Kind> kind;
    } cases[] = {
        {"", ops::Kind::Usage},
        {taken, ops::Kind::Conflict},
        {dir.subdir("folder"), ops::Kind::Conflict},
        {dir.file("no/such/folder.alb"), ops::Kind::Invalid},
        {dir.path() + "/" + std::string(5000, 'x'), ops::Kind::Invalid},
        {empty, std::nullopt},
        {dir.file("free.alb"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(createRefusal(c.file), c.kind) << c.file.substr(0, 80);
        if (c.kind) continue;
        ops::OpenedAlbum album(c.file, ops::OpenedAlbum::Access::Read);
        EXPECT_TRUE(album.tabs().empty());
        EXPECT_EQ(ops::listCategories(album).pictures, 0);
    }
    EXPECT_EQ(TempDir::readFile(taken), "not an album");
    // The name is an album now: a second new refuses it.
    EXPECT_EQ(createRefusal(dir.file("free.alb")), ops::Kind::Conflict);
}

TEST(OpsListing, CountsAndPicturesAsTheAlbumHoldsThem) {
    TempDir dir("opslisting");
    AlbumSpec spec;
    spec.tabs = {{"Beach", {{"/p/b/1.jpg", "Sea", "blue"}, {"/p/b/2.jpg", "", ""}}, true, 1},
                 {"Lake", {}},
                 {"Alps", {{"/p/a/3.jpg", "", ""}}}};
    const std::string file = dir.file("a.alb");
    ASSERT_TRUE(writeAlbumFile(file, spec));
    // A reader holds the file only while it reads it: once open, the album
    // is in memory and the file free.
    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Read);
    const ops::HoldBeforeOpening free = ops::holdBeforeOpening(file);
    EXPECT_FALSE(free.held);
    EXPECT_EQ(ops::lockState(file, true), ops::LockState::Free);

    const ops::Categories listed = ops::listCategories(album);
    ASSERT_EQ(listed.categories.size(), 3u);
    EXPECT_EQ(listed.pictures, 3);
    const int counts[] = {2, 0, 1};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(listed.categories[i].pictures, counts[i])
            << ops::nameOf(listed.categories[i].category);

    const ops::AlbumFacts facts = ops::albumFacts(album, free);
    EXPECT_EQ(facts.categories, 3);
    EXPECT_EQ(facts.pictures, 3);
    EXPECT_EQ(facts.readOnly, "");
    ASSERT_NE(facts.currentCategory, nullptr);
    EXPECT_EQ(ops::nameOf(facts.currentCategory), "Beach");
    ASSERT_NE(facts.currentPicture, nullptr);
    EXPECT_EQ(ops::pathOf(facts.currentPicture), "/p/b/2.jpg");
    EXPECT_EQ(facts.foundCategory, nullptr);

    for (const bool readFiles : {false, true}) {
        std::vector<std::string> paths;
        const int n = ops::listPictures(album.requireCategory("Beach"), readFiles,
                                        [&](const ops::ListedPicture& picture) {
                                            EXPECT_EQ(picture.path, ops::pathOf(picture.item));
                                            // The files are not there: nothing is known of them.
                                            EXPECT_EQ(picture.info != nullptr, readFiles);
                                            if (picture.info) {
                                                EXPECT_EQ(picture.info->taken, "");
                                            }
                                            paths.push_back(picture.path);
                                        });
        EXPECT_EQ(n, 2);
        EXPECT_EQ(paths, (std::vector<std::string>{"/p/b/1.jpg", "/p/b/2.jpg"}));
    }
    EXPECT_EQ(ops::listPictures(album.requireCategory("Lake"), true,
                                [](const ops::ListedPicture&) { ADD_FAILURE(); }),
              0);
}

std::vector<std::string> namesAsOpened(const std::string& file) {
    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Read);
    std::vector<std::string> names;
    for (TTab* tab : album.tabs()) names.push_back(ops::nameOf(tab));
    return names;
}

// The completion's quick read of the names answers as a whole open does,
// and answers nothing for a file whose header or group record is cut or
// damaged anywhere: the caller then opens it for the refusal.
TEST(OpsListing, CategoryNamesFromTheGroupRecordAlone) {
    TempDir dir("opsnames");
    AlbumSpec spec;
    spec.tabs = {{"Beach", {{"/p/b/1.jpg", "Sea", "blue"}, {"/p/b/2.jpg", "", ""}}, true, 1},
                 {"Old Town", {}},
                 {"\xC3\x89t\xC3\xA9", {{"/p/e/3.jpg", "", ""}}},
                 {std::string(79, 'n'), {{"/p/n/4.jpg", "", ""}}}};
    const std::string file = dir.file("a.alb");
    AlbumFileLayout layout;
    ASSERT_TRUE(writeAlbumFile(file, spec, &layout));
    const std::vector<std::string> expected = namesAsOpened(file);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(ops::categoryNamesOf(file), expected);

    AlbumSpec empty;
    const std::string none = dir.file("none.alb");
    ASSERT_TRUE(writeAlbumFile(none, empty));
    EXPECT_EQ(ops::categoryNamesOf(none), std::vector<std::string>{});

    // Every cut short of the dictionary loses part of the group record.
    const std::string whole = TempDir::readFile(file);
    const std::string cut = dir.file("cut.alb");
    for (std::uint64_t size = 0; size < layout.dictionary; ++size) {
        dir.writeFile("cut.alb", whole.substr(0, size));
        EXPECT_EQ(ops::categoryNamesOf(cut), std::nullopt) << "cut at " << size;
    }

    const struct {
        const char* what;
        std::uint64_t offset;
        std::string bytes;
    } damages[] = {
        {"a signature of no album", 0, "Zembrik Albun"},
        {"an older format level", 56, std::string("\x0d\x00", 2)},
        {"the folders' tag", layout.bagManager, "BAGX"},
        {"a folder count past the file", layout.bagManager + 4, "\xff\xff\xff\x7f"},
        {"a group name too long", layout.group + 4, std::string("\x15\x00", 2)},
        {"the tabs' container tag", layout.group + 4 + 2 + 13 + 2, "CX"},
        {"a tab count past the file", layout.group + 4 + 2 + 13 + 2 + 2, "\xff\xff\xff\x00"},
        {"the first tab's tag", layout.group + 4 + 2 + 13 + 2 + 6 + 4, "TX"},
        {"the first tab's name unended", layout.group + 4 + 2 + 13 + 2 + 6 + 4 + 2 + 2 + 5, "!"},
    };
    for (const auto& d : damages) {
        dir.writeFile("cut.alb", whole);
        ASSERT_TRUE(damageFile(cut, d.offset, d.bytes)) << d.what;
        EXPECT_EQ(ops::categoryNamesOf(cut), std::nullopt) << d.what;
    }

    EXPECT_EQ(ops::categoryNamesOf(dir.file("missing.alb")), std::nullopt);
    EXPECT_EQ(ops::categoryNamesOf(dir.subdir("folder")), std::nullopt);
}

// A reader opens at once whether or not a writer holds the album (no wait
// asked), and a writer opens at once beside a reader; a merge source's
// shared read is refused while the writer holds it, as the batch would be.
// The writer's save changes nothing of what the reader read, texts asked
// for only afterwards included, and the reader knows its file changed; a
// reader opened after the save, the writer still holding it, has the new
// album.
TEST(OpsSharing, AReaderKeepsTheAlbumItReadWhileAWriterSavesAnother) {
    for (const bool writerFirst : {false, true}) {
        SCOPED_TRACE(writerFirst ? "the writer opened first" : "the reader opened first");
        TempDir dir("opssharing");
        AlbumSpec spec;
        spec.tabs = {{"Beach", {{"/p/b/1.jpg", "Sea at dawn", "blue"}, {"/p/b/2.jpg", "", ""}}}};
        const std::string file = dir.file("a.alb");
        ASSERT_TRUE(writeAlbumFile(file, spec));
        ops::setLockWait(0);

        std::optional<ops::OpenedAlbum> writer;
        if (writerFirst) writer.emplace(file, ops::OpenedAlbum::Access::Edit);
        const ops::OpenedAlbum reader(file, ops::OpenedAlbum::Access::Read);
        std::string readAt;
        EXPECT_FALSE(reader.changedSinceRead(readAt));
        if (!writerFirst) writer.emplace(file, ops::OpenedAlbum::Access::Edit);
        EXPECT_THROW(ops::OpenedAlbum(file, ops::OpenedAlbum::Access::ReadShared), ops::Refusal);

        TItem* first = writer->requirePicture(writer->requireCategory("Beach"), "1.jpg");
        const std::string caption = "Storm at noon";
        ops::setPictureTexts(*writer, first, &caption, nullptr);
        ops::addCategory(*writer, "Lake");
        writer->save();
        ASSERT_EQ(reader.tabs().size(), 1u);
        EXPECT_EQ(ops::captionOf(reader.requirePicture(reader.requireCategory("Beach"), "1.jpg")),
                  "Sea at dawn");
        EXPECT_TRUE(reader.changedSinceRead(readAt));
        EXPECT_FALSE(readAt.empty());

        const ops::OpenedAlbum after(file, ops::OpenedAlbum::Access::Read);
        EXPECT_EQ(after.tabs().size(), 2u);
        EXPECT_EQ(ops::captionOf(after.requirePicture(after.requireCategory("Beach"), "1.jpg")),
                  "Storm at noon");
    }
}

}  // namespace
