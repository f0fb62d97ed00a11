/*
 * Builds repeatable test albums from numbers drawn off a seed and hands them to callers as files.
 * One walk over the pictures, forEachGeneratedPicture, feeds both the album writer and the text
 * file, so the two agree picture for picture. Sizes and picture contents come from separately
 * seeded number streams, and within the walk the order of the draws is part of the result: one
 * draw more or less changes every later picture. The shared files are looked up first in a map of
 * this process, then on disk, and are generated only when neither has them.
 */
#include "album_generator.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "album/album.h"
#include "group/group.h"
#include "platform/objects/bagmngr.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/strdict.h"
#include "platform/objects/tab.h"
#include "platform/system/istream.h"

namespace {

constexpr HWND kWindow = 1;

// splitmix64: the same numbers on every platform and library, unlike the
// standard distributions.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // `n` must be at least 1, as the remainder is taken by it; folderCount and appendWords see to
    // that for their calls.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Dropping 11 of the 64 bits leaves 53, and the divisor is 2^53, so the result is exact in a
    // double and lies in [0, 1), never 1 itself.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

// Words must stay distinct and begin with a lower-case ASCII letter: category names rely on both.
// Their order counts too, since moving a word changes the captions, keywords, folders and names
// drawn by index.
constexpr const char* kWords[] = {
    "beach",    "family",  "garden",    "holiday", "mountain",   "river",   "city",     "night",
    "winter",   "summer",  "autumn",    "spring",  "portrait",   "wedding", "birthday", "harbour",
    "forest",   "lake",    "castle",    "market",  "train",      "bridge",  "sunset",   "sunrise",
    "snow",     "rain",    "festival",  "school",  "friends",    "grandma", "grandpa",  "dog",
    "cat",      "horse",   "boat",      "island",  "desert",     "canyon",  "museum",   "church",
    "street",   "village", "farm",      "picnic",  "concert",    "stadium", "airport",  "hotel",
    "kitchen",  "party",   "baby",      "uncle",   "aunt",       "cousin",  "trip",     "road",
    "valley",   "glacier", "waterfall", "cliff",   "lighthouse", "fishing", "camping",  "hiking",
    "skiing",   "sailing", "reunion",   "parade",  "carnival",   "zoo",     "aquarium", "park",
    "fountain", "tower",   "ruins",     "temple",  "palace",     "square",  "cafe",     "harvest"};
constexpr int kWordCount = static_cast<int>(sizeof kWords / sizeof kWords[0]);
static_assert(kWordCount == 80, "category names count on 80 words, and 37 prime to it");

int folderCount(const AlbumGeneratorOptions& o) {
    return o.folders > 0 ? o.folders : std::max(1, o.pictures / 200);
}

int categoryCount(const AlbumGeneratorOptions& o) {
    const int n = o.categories > 0 ? o.categories : defaultCategoryCount(o.pictures);
    return std::max(1, n);
}

// Category sizes: uneven, as real albums are, summing to the picture count.
std::vector<int> categorySizes(const AlbumGeneratorOptions& o) {
    const int categories = categoryCount(o);
    // A stream of its own, so that drawing the sizes uses up no numbers of the stream the pictures
    // are drawn from.
    Random random(o.seed ^ 0xC47E6012u);
    std::vector<double> weight(static_cast<std::size_t>(categories));
    double total = 0;
    for (double& w : weight) {
        const double u = random.unit();
        // Squaring favours small weights: they run from 0.2 to just under 5.2, and u = 0.5 gives
        // only 1.45. The 0.2 keeps the total above zero for the division below.
        w = 0.2 + 5.0 * u * u;
        total += w;
    }
    std::vector<int> sizes(weight.size());
    int placed = 0;
    for (std::size_t i = 0; i < weight.size(); ++i) {
        sizes[i] = static_cast<int>(std::floor(o.pictures * weight[i] / total));
        placed += sizes[i];
    }
    // Rounding down leaves some pictures over; they go one each to the categories from the first
    // on. Ten pictures over three equal weights give 3, 3, 3 and then 4, 3, 3.
    for (std::size_t i = 0; placed < o.pictures; i = (i + 1) % sizes.size(), ++placed) ++sizes[i];
    return sizes;
}

// Takes one draw for the count and one for each word. A `most` below 1 still gives one word.
void appendWords(std::string& out, Random& random, int most, const char* separator) {
    const int words = 1 + random.below(std::max(1, most));
    for (int i = 0; i < words; ++i) {
        if (i != 0) out += separator;
        out += kWords[random.below(kWordCount)];
    }
}

}  // namespace

int defaultCategoryCount(int pictures) {
    if (pictures <= 0) return 1;
    // For 100 pictures, 20 / 3 rounds to 7.
    return std::max(1, static_cast<int>(std::lround(2.0 * std::sqrt(pictures) / 3.0)));
}

// With seed 1993, category 0 takes word 1993 % 80 = 73, "Tower", and category 1 takes (37 + 1993)
// % 80 = 30, "Grandpa". Category 80 comes round to word 73 again and becomes "Tower 1".
std::string generatedCategoryName(const AlbumGeneratorOptions& options, int category) {
    // 37 is prime to the word count, so each run of kWordCount categories
    // uses every word once and the numbered names stay distinct.
    const int word = static_cast<int>(
        (static_cast<std::uint64_t>(category % kWordCount) * 37u + options.seed) % kWordCount);
    std::string name = kWords[word];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (category >= kWordCount) {
        name += ' ';
        name += std::to_string(category / kWordCount);
    }
    return name;
}

void forEachGeneratedPicture(const AlbumGeneratorOptions& options,
                             const std::function<void(const GeneratedPicture&)>& visit) {
    const std::vector<int> sizes = categorySizes(options);
    const int folders = folderCount(options);
    Random random(options.seed);
    // Reused for each picture to spare allocations, which is why a visitor must copy what it wants
    // to keep.
    std::string path, caption, keywords;
    char file[32];
    int number = 0;
    for (std::size_t c = 0; c < sizes.size(); ++c) {
        for (int i = 0; i < sizes[c]; ++i, ++number) {
            const int folder = random.below(folders);
            path = "/photos/";
            // Years run from 1990 to 2019 and then repeat, as the words do; the folder number at
            // the end keeps the paths distinct. Folder 35 is /photos/1995/island-35.
            path += std::to_string(1990 + folder % 30);
            path += '/';
            path += kWords[folder % kWordCount];
            path += '-';
            path += std::to_string(folder);
            // The number runs on through the categories, so no two pictures share a file name even
            // when they share a folder.
            std::snprintf(file, sizeof file, "/IMG_%07d.JPG", number);
            path += file;
            caption.clear();
            appendWords(caption, random, options.captionWords, " ");
            keywords.clear();
            appendWords(keywords, random, options.keywordWords, ", ");
            visit(GeneratedPicture{static_cast<int>(c), path, caption, keywords});
        }
    }
}

bool generateAlbumFile(const std::string& path, const AlbumGeneratorOptions& options,
                       GeneratedAlbum* info) {
    TAlbum writer(nullptr, nullptr);  // lends its header writer
    int ok = 0;
    // The dictionary reports through `ok`, where 0 means failure. It and the bag manager are
    // declared before the group, so they are still there when the group is destroyed; the tabs and
    // items are given pointers to both.
    TStrDict dict(&ok, 0);
    if (ok == 0) return false;
    TBagMngr bags(&writer, &dict);
    TGroup group("Arrangements", 0, nullptr, kWindow);

    // The same count that categorySizes uses, so each picture's category is a valid index into
    // `tabs`.
    const int categories = categoryCount(options);
    std::vector<TTab*> tabs;
    tabs.reserve(static_cast<std::size_t>(categories));
    for (int c = 0; c < categories; ++c) {
        auto* tab = new TTab(kWindow, generatedCategoryName(options, c).c_str(), &dict, &bags);
        if (c == options.selectedCategory) tab->setSelected(1);
        group.insert(tab, nullptr, 0, nullptr);
        tabs.push_back(tab);
    }
    // Kept out of `tabs`, where generated pictures are placed by index. Its name cannot clash with
    // a category, as "found" is not among the words.
    TTab* found = nullptr;
    if (options.foundTab) {
        found = new TTab(kWindow, "Found", &dict, &bags);
        group.insert(found, nullptr, 0, nullptr);
    }

    int originals = 0;
    int copies = 0;
    forEachGeneratedPicture(options, [&](const GeneratedPicture& p) {
        // TItem is given C strings, and a string_view does not promise a closing zero, hence the
        // copies.
        const std::string file(p.path), caption(p.caption), keywords(p.keywords);
        TTab* tab = tabs[static_cast<std::size_t>(p.category)];
        auto* item =
            new TItem(kWindow, file.c_str(), caption.c_str(), keywords.c_str(), &dict, &bags, tab);
        tab->getCan()->append(item);
        // Picks the first picture of each category; one without pictures is given none here.
        if (options.selectedCategory >= 0 && tab->getCurrentItem() == nullptr)
            tab->setCurrentItem(item);
        // Counted before the increment, so pictures 0, 97, 194 and so on are repeated: 1000
        // pictures give 11 copies. Each copy is an item of its own, made for the Found tab.
        if (found != nullptr && originals % 97 == 0) {
            found->getCan()->append(new TItem(kWindow, file.c_str(), caption.c_str(),
                                              keywords.c_str(), &dict, &bags, found));
            ++copies;
        }
        ++originals;
    });

    IStream stream;
    stream.open(path.c_str(), kOpenCreate);
    if (stream.fail()) return false;
    std::uint32_t position = 0;
    // Success is 0 for the header and the group but non-zero for the bags and the dictionary. The
    // parts are written in this order, and the first failure stops the rest.
    if (writer.writeHeader(stream) != 0 || bags.write(stream) == 0 || group.write(stream) != 0 ||
        dict.write(stream, position) == 0)
        return false;
    const std::uint64_t bytes = stream.tell();
    stream.close();
    // Asked again after closing, so that an error showing only then still counts as a failure.
    if (stream.fail()) return false;
    if (info != nullptr) {
        info->pictures = originals + copies;
        info->categories = categories + (found != nullptr ? 1 : 0);
        info->fileBytes = bytes;
    }
    return true;
}

const std::string& benchScratchDir() {
    struct Dir {
        std::string path;
        Dir() {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") +
                                  "/albumbench" + std::to_string(getpid()) + "XXXXXX";
            // mkdtemp replaces the six X's in place, so they must stay at the end of the pattern.
            if (mkdtemp(pattern.data()) == nullptr) std::abort();
            path = pattern;
        }
        ~Dir() {
            // The error is taken as a code because a destructor must not throw.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Dir dir;
    return dir.path;
}

namespace {

std::string sharedDir() {
    const char* dir = std::getenv("ALBUM_BENCH_DATA");
    if (dir == nullptr || *dir == '\0') return benchScratchDir();
    std::filesystem::create_directories(dir);
    return dir;
}

// Every option is part of the name, so albums made from different options never share a file; a
// new option must be added here. A change to the generator itself does not show in the name, so
// files kept from earlier runs have to be deleted after one.
std::string sharedName(const AlbumGeneratorOptions& o) {
    char name[160];
    std::snprintf(name, sizeof name, "/album-p%d-c%d-f%d-s%u-w%d-%d-found%d-sel%d", o.pictures,
                  o.categories, o.folders, static_cast<unsigned>(o.seed), o.captionWords,
                  o.keywordWords, o.foundTab ? 1 : 0, o.selectedCategory);
    return sharedDir() + name;
}

// Written beside the file under another name and renamed, so that a file
// of that name is always whole.
template <typename Write>
void publish(const std::string& path, Write write) {
    // The process id keeps two programs generating the same file from writing into each other's
    // part. The part lies in the same directory, so the rename replaces the name in one step.
    const std::string part = path + ".part" + std::to_string(getpid());
    if (!write(part)) {
        std::filesystem::remove(part);
        std::abort();
    }
    std::filesystem::rename(part, path);
}

}  // namespace

const std::string& sharedAlbumFile(const AlbumGeneratorOptions& options, GeneratedAlbum* info) {
    // References into the map are returned to callers. They stay valid because a std::map does not
    // move its entries on insertion and nothing is erased here.
    static std::map<std::string, std::pair<std::string, GeneratedAlbum>> known;
    const std::string base = sharedName(options);
    auto it = known.find(base);
    if (it == known.end()) {
        const std::string album = base + ".alb";
        const std::string facts = base + ".info";
        GeneratedAlbum generated;
        std::ifstream in(facts);
        // The album is reused only if its facts can be read and its size matches them. Existence
        // is tested first, since file_size throws for a missing file.
        if (!(in >> generated.pictures >> generated.categories >> generated.fileBytes) ||
            !std::filesystem::exists(album) ||
            std::filesystem::file_size(album) != generated.fileBytes) {
            publish(album, [&](const std::string& part) {
                return generateAlbumFile(part, options, &generated);
            });
            // Written after the album, because generating it fills in the numbers. A run stopped
            // between the two leaves no facts for a new album, so the next run makes it again.
            publish(facts, [&](const std::string& part) {
                std::ofstream out(part);
                out << generated.pictures << ' ' << generated.categories << ' '
                    << generated.fileBytes << '\n';
                // Flushed here so that a failed write is seen before the file gets its final name.
                return static_cast<bool>(out.flush());
            });
        }
        it = known.emplace(base, std::make_pair(album, generated)).first;
    }
    if (info != nullptr) *info = it->second.second;
    return it->second.first;
}

const std::string& sharedTextFile(const AlbumGeneratorOptions& options) {
    static std::map<std::string, std::string> known;
    const std::string base = sharedName(options);
    auto it = known.find(base);
    if (it == known.end()) {
        const std::string text = base + ".txt";
        // Existence is enough, as publish gives the name only to a finished file.
        if (!std::filesystem::exists(text)) {
            publish(text, [&](const std::string& part) {
                std::ofstream out(part, std::ios::binary);
                // Gives one line per generated picture, so with a Found tab the album's picture
                // count is higher: 1011 against 1000 lines.
                forEachGeneratedPicture(options, [&](const GeneratedPicture& p) {
                    // The folder counts too: a search looks at it.
                    out << p.caption << '\t' << p.keywords << '\t' << p.path << '\n';
                });
                return static_cast<bool>(out.flush());
            });
        }
        it = known.emplace(base, text).first;
    }
    return it->second;
}
