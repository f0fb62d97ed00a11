// Every input the fuzz targets were seeded with or found trouble with, run
// through the same readers and checks as in the fuzz programs: the seeds
// in tests/fuzz/corpus/<target>/ and the cases kept in
// tests/fuzz/regressions/<target>/ (crashes found, and damage of each kind).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/objects/picture_reader.h"
#include "platform/system/winapi.h"
#include "support/fuzz_harness.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFuzzDir = fs::path(__FILE__).parent_path() / "fuzz";

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().filename() != "README.md")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each input twice: pictures made on the reading thread, then on the
// workers, as the fuzz programs read inputs of odd and of even length.
int replay(FuzzTarget target, const fs::path& dir) {
    const std::uint64_t previous = PictureReader::parallelFrom();
    int replayed = 0;
    for (const fs::path& file : filesIn(dir)) {
        const std::string bytes = contentOf(file);
        for (std::uint64_t from : {std::uint64_t(-1), std::uint64_t(0)}) {
            SCOPED_TRACE(file.string() + (from == 0 ? ", on the workers" : ", on one thread"));
            PictureReader::setParallelFrom(from);
            EXPECT_EQ(runFuzzInput(target, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   bytes.size()),
                      "");
        }
        ++replayed;
    }
    PictureReader::setParallelFrom(previous);
    return replayed;
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {
protected:
    void SetUp() override {
        setMessageBoxSink([](HWND, const char*, const char*, unsigned) { return IDOK; });
    }
    void TearDown() override { setMessageBoxSink({}); }
};

TEST_P(FuzzInputs, SeedsPassEveryCheck) {
    // The seeds are real albums: a target without any would test nothing.
    EXPECT_GT(replay(GetParam(), kFuzzDir / "corpus" / fuzzTargetName(GetParam())), 0);
}

TEST_P(FuzzInputs, KeptCasesPassEveryCheck) {
    EXPECT_GT(replay(GetParam(), kFuzzDir / "regressions" / fuzzTargetName(GetParam())), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(kFuzzTargets),
                         [](const auto& info) { return std::string(fuzzTargetName(info.param)); });

// The harness itself catches what it is there to catch.
TEST(FuzzHarness, RefusesWhatIsNotAnAlbumAndChecksTheHeaderRule) {
    const std::string junk = "not an album at all";
    EXPECT_EQ(runFuzzInput(FuzzTarget::Album, reinterpret_cast<const std::uint8_t*>(junk.data()),
                           junk.size()),
              "");
    EXPECT_EQ(runFuzzInput(FuzzTarget::Header, nullptr, 0), "");
    FuzzTarget t{};
    for (FuzzTarget target : kFuzzTargets) {
        ASSERT_TRUE(fuzzTargetFromName(fuzzTargetName(target), t));
        EXPECT_EQ(t, target);
    }
    EXPECT_FALSE(fuzzTargetFromName("nothing", t));
}

}  // namespace
