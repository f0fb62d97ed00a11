// The worked example of docs/file-format.md is what the writers produce,
// byte for byte, and reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"
#include "support/temp_dir.h"

namespace {

// The bytes of the first ```hexdump block of the document: each line is an
// offset, up to 16 hex bytes and the bytes as text between bars.
std::string documentedExample() {
    // The document is found from the path this source was compiled under, two levels up and into
    // docs. If it cannot be opened the result is empty, which the callers check before they
    // compare anything.
    const auto doc =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "docs" / "file-format.md";
    std::ifstream in(doc);
    std::string line, bytes;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            inside = line == "```hexdump";
            continue;
        }
        if (line == "```") break;
        // The text column is cut off first, because letters in it could be read as more hex bytes.
        // The offset is read only to step over it.
        std::istringstream fields(line.substr(0, line.find('|')));
        std::string offset, hex;
        fields >> offset;
        while (fields >> hex) bytes.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    return bytes;
}

std::string dump(const std::string& bytes) {
    std::string out;
    // Room for the longest cell: a 64-bit offset of 16 digits, a space and the terminator.
    char cell[24];
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::snprintf(cell, sizeof cell, "%04zx ", at);
        out += cell;
        std::string text;
        for (std::size_t i = at; i < at + 16; ++i) {
            if (i < bytes.size()) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                std::snprintf(cell, sizeof cell, " %02x", b);
                text += (b >= 0x20 && b < 0x7f) ? static_cast<char>(b) : '.';
            } else {
                // Three spaces, the width of one " %02x" cell, keep the bars in line when the last
                // row is short. The example has 193 bytes, so its thirteenth row holds a single
                // one.
                std::snprintf(cell, sizeof cell, "   ");
            }
            out += cell;
        }
        out += "  |" + text + "|\n";
    }
    return out;
}

TEST(FileFormat, TheWorkedExampleIsWhatTheWritersProduce) {
    TempDir dir("format");
    const std::string path = dir.file("example.alb");
    {
        TAlbum album(nullptr, nullptr);  // lends its header writer
        int ok = 0;
        TStrDict dict(&ok, 0);
        TBagMngr bags(&album, &dict);
        TGroup group("Arrangements", 0, nullptr, 1);
        auto* tab = new TTab(1, "Beach", &dict, &bags);
        tab->setId(1);
        auto* sea = new TItem(1, "C:\\PICS\\sea.jpg", "Sea", "", &dict, &bags, tab);
        tab->getCan()->append(sea);
        // The current picture and the selected category are part of what is written; getSelTab and
        // getSelItem find them again after the reading below.
        tab->setCurrentItem(sea);
        tab->setSelected(1);
        group.insert(tab, nullptr, 0, nullptr);

        IStream out;
        out.open(path.c_str(), kOpenCreate);
        // The order is the file's layout: header, bags, group, dictionary. The results differ in
        // sense: writeHeader and group.write give 0 on success, bags.write and dict.write anything
        // but 0.
        ASSERT_EQ(album.writeHeader(out), 0);
        ASSERT_NE(bags.write(out), 0);
        ASSERT_EQ(group.write(out), 0);
        std::uint32_t position = 0;
        ASSERT_NE(dict.write(out, position), 0);
        // 163 is 0xa3, the first of the last four tag offsets that the bit flip test lists.
        EXPECT_EQ(position, 163u);
        out.close();
        ASSERT_EQ(out.fail(), 0);
    }
    const std::string written = TempDir::readFile(path);
    const std::string documented = documentedExample();
    ASSERT_FALSE(documented.empty()) << "no hexdump block in docs/file-format.md";
    // Comparing the dumps instead of the raw strings makes a failure show the offset and row that
    // differ.
    EXPECT_EQ(dump(written), dump(documented));

    // And it reads back.
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    TAlbum reader(nullptr, nullptr);
    EXPECT_EQ(reader.readHeader(in, 0), 0);
    int ok = 0;
    TStrDict dict(&ok, 0);
    // These constructors read from the stream, so the order of the declarations is the order of
    // reading and must match the writers. Both get the dictionary before it is filled, because its
    // section comes last; texts can be asked for only after dict.read.
    TBagMngr bags(in, nullptr, &dict);
    TGroup group(in, 1, 0, &dict, &bags);
    ASSERT_EQ(dict.read(in), 1);
    EXPECT_EQ(in.bad(), 0);
    // Nothing may be left over, which shows that the readers consume exactly what the writers
    // produced.
    EXPECT_EQ(in.remaining(), 0u);
    ASSERT_NE(group.getSelTab(), nullptr);
    char name[kPathCapacity];
    EXPECT_STREQ(group.getSelTab()->getName(name, sizeof name), "Beach");
    ASSERT_NE(group.getSelItem(), nullptr);
    EXPECT_STREQ(group.getSelItem()->getFileName(name, sizeof name), "C:\\PICS\\sea.jpg");
    EXPECT_STREQ(group.getSelItem()->getCaption(name, sizeof name), "Sea");
}

// Reads a whole album file the way opening does; false when anything
// failed. Every text is asked for, so that a damaged dictionary shows.
bool readAll(const std::string& path) {
    IStream in;
    in.open(path.c_str(), kOpenReadOnly);
    TAlbum reader(nullptr, nullptr);
    if (reader.readHeader(in, 0) != 0) return false;
    int ok = 0;
    TStrDict dict(&ok, 0);
    TBagMngr bags(in, nullptr, &dict);
    TGroup group(in, 1, 0, &dict, &bags);
    // The result is not needed here, as a failed read is caught by bad() on the next line and a
    // damaged text by hasFailed() at the end.
    if (in.bad() == 0) dict.read(in);
    if (in.bad() != 0) return false;
    CAN* tabs = group.getCan();
    char text[kPathCapacity];
    for (int t = 0; tabs != nullptr && t < tabs->count(); ++t) {
        CAN* pictures = static_cast<TTab*>(tabs->at(t))->getCan();
        for (int i = 0; i < pictures->count(); ++i) {
            auto* p = static_cast<TItem*>(pictures->at(i));
            p->getFileName(text, sizeof text);
            p->getCaption(text, sizeof text);
            p->getKeywords(text, sizeof text);
        }
    }
    return dict.hasFailed() == 0;
}

TEST(FileFormat, EveryCutOfTheExampleFailsAndEveryBitFlipIsSafe) {
    TempDir dir("format");
    const std::string good = documentedExample();
    // The tag offsets below are positions in exactly these 193 bytes. When the documented example
    // changes, this fails first and the offsets have to be worked out anew.
    ASSERT_EQ(good.size(), 193u);
    const std::string path = dir.writeFile("a.alb", good);
    // The untouched example must be accepted, or the refusals that follow would prove nothing.
    ASSERT_TRUE(readAll(path));
    // Runs from the empty file to 192 bytes, one short of the whole.
    for (std::size_t size = 0; size < good.size(); ++size) {
        dir.writeFile("a.alb", good.substr(0, size));
        EXPECT_FALSE(readAll(path)) << "cut to " << size;
    }
    // The tags of the sections and records: a flip in any of them is
    // refused. Elsewhere a flip may be accepted (a changed letter), but it
    // never crashes or reads out of bounds.
    const std::size_t tags[] = {0x46, 0x47, 0x48, 0x49, 0x6d, 0x6e, 0x77,
                                0x78, 0x89, 0x8a, 0xa3, 0xa4, 0xa5, 0xa6};
    int accepted = 0;
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Every single-bit change is tried, 193 × 8 = 1544 files, each made from the good bytes so
        // that flips do not add up.
        for (int bit = 0; bit < 8; ++bit) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
            dir.writeFile("a.alb", bad);
            const bool read = readAll(path);
            accepted += read;
            if (std::find(std::begin(tags), std::end(tags), at) != std::end(tags)) {
                EXPECT_FALSE(read) << "flip of bit " << bit << " at " << at;
            }
        }
    }
    // A reader that refused everything would pass the tag checks too; this shows that some flips
    // do get through to the full reading.
    EXPECT_GT(accepted, 0);
}

}  // namespace
