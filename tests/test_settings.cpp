// Settings files read from a real settings directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "frame/frame.h"
#include "platform/system/winapi.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh temporary directory, and setSettingsDirectory makes it the place where
// GetPrivateProfileString looks for the INI files. Tests create those files with write() and query
// them with read(), which also checks the returned length. The chosen directory outlives a single
// test, so TearDown clears it again. Environment variables count only while no directory is
// chosen, so the test of the default clears it first and swaps variables through ScopedEnv.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so it needs this writable string,
        // which afterwards holds the real name.
        std::string pattern = (fs::temp_directory_path() / "album-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        setSettingsDirectory(dir_.string());
    }
    // Runs even when the assertion in SetUp failed. The error_code overload keeps a failed removal
    // from throwing out of the teardown.
    void TearDown() override {
        setSettingsDirectory("");
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the next read(). An existing file is replaced.
    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name) << content;
    }

    // def may be null. size is the capacity the reader is told about and must not exceed the 256
    // bytes of out.
    std::string read(const char* section, const char* key, const char* def,
                     const char* file = "ZEMBRIK.INI", int size = 80) {
        char out[256];
        // With no zero bytes left in the buffer, the terminator strlen finds must have been put
        // there by the call.
        std::memset(out, '#', sizeof out);
        int n = GetPrivateProfileString(section, key, def, out, size, file);
        // The result counts characters without the terminator, so it stays below size even when
        // the value is cut.
        EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
        EXPECT_LT(n, size);
        return out;
    }

    fs::path dir_;
};

// Sets an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied because setenv or unsetenv may invalidate the pointer from getenv. An empty
        // optional means the variable was unset, which differs from set but empty.
        if (const char* old = getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST_F(SettingsTest, PresentKey) {
    write("ZEMBRIK.INI",
          "; written by the host\n"
          "[OTHER]\n"
          "ALTERNATEPICTUREPATH=Z\n"
          "[TIRVANELLE]\n"
          "SOMETHINGELSE = 1\n"
          "ALTERNATEPICTUREPATH = d:\n");
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", ""), "d:");
    EXPECT_EQ(read("tirvanelle", "AlternatePicturePath", ""), "d:") << "names ignore case";
    EXPECT_EQ(read("OTHER", "ALTERNATEPICTUREPATH", ""), "Z");
}

TEST_F(SettingsTest, MissingFileKeyOrSectionGivesTheDefault) {
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none"), "none") << "no file";
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", nullptr), "");
    // The wanted key exists, but under a later section, so the search has to end at the next
    // header.
    write("ZEMBRIK.INI", "[TIRVANELLE]\nOTHERKEY=1\n[ELSEWHERE]\nALTERNATEPICTUREPATH=E\n");
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none"), "none") << "no key";
    EXPECT_EQ(read("NOSECTION", "OTHERKEY", "dflt"), "dflt") << "no section";
    EXPECT_EQ(read("TIRVANELLE", "OTHERKEY", "", "NOSUCH.INI"), "");
}

TEST_F(SettingsTest, ValueFitsTheCallersBuffer) {
    write("ZEMBRIK.INI", "[S]\nK=abcdefghij\nQ=\"quoted value\"\nE=\n");
    // Five bytes hold four characters and the terminator; a size of 1 leaves room for the
    // terminator alone.
    EXPECT_EQ(read("S", "K", "", "ZEMBRIK.INI", 5), "abcd");
    EXPECT_EQ(read("S", "K", "", "ZEMBRIK.INI", 1), "");
    EXPECT_EQ(read("S", "Q", ""), "quoted value");
    EXPECT_EQ(read("S", "E", "dflt"), "") << "a key that is present but empty";
    // The default is cut to the buffer just as a value is.
    EXPECT_EQ(read("S", "X", "long default", "ZEMBRIK.INI", 5), "long");
}

TEST_F(SettingsTest, FileNameIgnoresCase) {
    write("zembrik.ini", "[TIRVANELLE]\nALTERNATEPICTUREPATH=q\n");
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", ""), "q");
}

TEST_F(SettingsTest, TheLibrarysOwnSetting) {
    // The names come from the string table, as the album reads them.
    write("ZEMBRIK.INI", "[TIRVANELLE]\nALTERNATEPICTUREPATH=e\n");
    char file[80], section[40], key[40], value[80];
    copyText(file, kTextSettingsFile, 80);
    copyText(section, kTextSettingsSection, 40);
    copyText(key, kTextSettingsKey, 40);
    GetPrivateProfileString(section, key, "", value, 80, file);
    EXPECT_STREQ(AnsiUpper(value), "E");
}

TEST_F(SettingsTest, DefaultDirectoryFollowsXdgThenHome) {
    // Drops the directory chosen in SetUp so that the environment decides.
    setSettingsDirectory("");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", dir_.c_str());
        EXPECT_EQ(settingsDirectory(), dir_.string());
        write("ZEMBRIK.INI", "[TIRVANELLE]\nALTERNATEPICTUREPATH=x\n");
        EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", ""), "x");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(settingsDirectory(), "/home/someone/.config");
    }
    {
        // A relative path is treated as if the variable were unset, so HOME decides.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dirs/do/not/count");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(settingsDirectory(), "/home/someone/.config");
    }
    setSettingsDirectory("/somewhere/chosen");
    EXPECT_EQ(settingsDirectory(), "/somewhere/chosen");
}

TEST_F(SettingsTest, EveryLineIsReadWithoutItsSurroundingBlanks) {
    // An indented line is a key of its own, never the rest of the value
    // above it; blanks around keys and values do not count.
    write("ZEMBRIK.INI",
          "[TIRVANELLE]\n"
          "OTHERKEY=first\n"
          "    ALTERNATEPICTUREPATH=E\n"
          "\tSECOND = two words  \r\n"
          "  [INDENTED]\n"
          "   KEY=in the indented section\n"
          "   ; an indented comment\n"
          "   LAST=x\n");
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none"), "E");
    EXPECT_EQ(read("TIRVANELLE", "OTHERKEY", ""), "first");
    EXPECT_EQ(read("TIRVANELLE", "SECOND", ""), "two words");
    EXPECT_EQ(read("INDENTED", "KEY", ""), "in the indented section");
    EXPECT_EQ(read("INDENTED", "LAST", ""), "x");
}

TEST_F(SettingsTest, OnlyARegularFileIsRead) {
    // Nothing of these may hold the reader up: each reads as no file.
    const std::string fifo = (dir_ / "ZEMBRIK.INI").string();
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none"), "none") << "a FIFO";
    fs::remove(fifo);
    // The link's target is what counts: reading /dev/zero would never reach an end.
    fs::create_symlink("/dev/zero", fifo);
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none"), "none") << "/dev/zero";
    fs::remove(fifo);
    fs::create_directory(fifo);
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none"), "none") << "a folder";
    EXPECT_EQ(read("TIRVANELLE", "ALTERNATEPICTUREPATH", "none", "/dev/zero"), "none");
}

TEST_F(SettingsTest, ReadsOnlyTheFirstPartOfAHugeFile) {
    const std::string filler = "; " + std::string(70, '-') + "\n";
    const std::string last = "AT=end\n";
    std::string text = "[TIRVANELLE]\nEARLY=1\n";
    while (text.size() + filler.size() + last.size() <= kSettingsReadLimit) text += filler;
    // A line that ends right at the limit is read; one the limit cuts,
    // and everything after it, is not.
    text.resize(kSettingsReadLimit - last.size(), '\n');
    // The loop leaves a gap shorter than one filler line, which resize pads with newlines. The
    // text is now exactly kSettingsReadLimit bytes, and CUT starts at the first byte beyond it.
    text += last;
    write("ZEMBRIK.INI", text + "CUT=value\nLATE=1\n");
    EXPECT_EQ(read("TIRVANELLE", "EARLY", ""), "1");
    EXPECT_EQ(read("TIRVANELLE", "AT", ""), "end");
    EXPECT_EQ(read("TIRVANELLE", "CUT", "none"), "none");
    EXPECT_EQ(read("TIRVANELLE", "LATE", "none"), "none");

    // Without its newline the last line runs on as "AT=endED=cut", and the limit falls after
    // "AT=endE". The partial line must be dropped, not returned as "endE".
    write("ZEMBRIK.INI", text.substr(0, text.size() - 1) + "ED=cut\n");
    EXPECT_EQ(read("TIRVANELLE", "AT", "none"), "none") << "cut at the limit";
    EXPECT_EQ(read("TIRVANELLE", "EARLY", ""), "1");
}
