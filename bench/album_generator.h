// Synthetic albums for benchmarks: a given number of pictures spread over a
// realistic number of categories, with captions, keywords and folders drawn
// from a fixed seed, written as a real album file through the library's
// own writers. The same options always give the same file.
//
//   AlbumGeneratorOptions options;
//   options.pictures = 100000;
//   GeneratedAlbum info;
//   generateAlbumFile("/tmp/big.alb", options, &info);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct AlbumGeneratorOptions {
    int pictures = 1000;
    // 0: a count that suits the number of pictures (about 2/3 of its
    // square root: 21 for 10^3, 667 for 10^6).
    int categories = 0;
    // Distinct picture folders; 0: one per 200 pictures (at least 1).
    int folders = 0;
    std::uint32_t seed = 1993;
    // Words per caption and per keyword list: from 1 up to these.
    int captionWords = 5;
    int keywordWords = 4;
    // Adds an extra category named "Found" holding every 97th picture again.
    bool foundTab = false;
    // Marks this category (index) as selected and gives every category a
    // current picture; -1: no selected category.
    int selectedCategory = 0;
};

struct GeneratedAlbum {
    int pictures = 0;    // pictures written, the Found tab's included
    int categories = 0;  // tabs written, the Found tab included
    std::uint64_t fileBytes = 0;
};

// The number of categories used for `pictures` when none is given.
int defaultCategoryCount(int pictures);

// One generated picture, as handed to a visitor. The views are valid only
// during the call.
struct GeneratedPicture {
    int category;  // index of its category, 0-based, in file order
    std::string_view path;
    std::string_view caption;
    std::string_view keywords;
};

// The name of a category (the Found tab, when asked for, not included).
// Names are distinct: a capitalised word, followed by a number from the
// 81st category on.
std::string generatedCategoryName(const AlbumGeneratorOptions& options, int category);

// Calls `visit` for every picture in file order (categories in order, the
// pictures of each in order), without building any album object.
void forEachGeneratedPicture(const AlbumGeneratorOptions& options,
                             const std::function<void(const GeneratedPicture&)>& visit);

// Builds the album in memory and writes it to `path` (replacing any file).
// False when a writer failed.
bool generateAlbumFile(const std::string& path, const AlbumGeneratorOptions& options,
                       GeneratedAlbum* info = nullptr);

// The album file for `options`, generated on first need and kept in
// $ALBUM_BENCH_DATA, so that every benchmark program of one run shares it
// (without that variable: a directory of this process, removed at exit).
// Callers must not change the file: a benchmark that writes copies it.
// Aborts when the album cannot be written.
const std::string& sharedAlbumFile(const AlbumGeneratorOptions& options,
                                   GeneratedAlbum* info = nullptr);

// A text file beside the shared album: one line per picture, caption,
// keywords and full path separated by tabs (what grep would search); the
// copies on a Found tab are not repeated.
const std::string& sharedTextFile(const AlbumGeneratorOptions& options);

// A directory of this process for files of its own, removed at exit.
const std::string& benchScratchDir();
