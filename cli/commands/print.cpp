// album print FILE -o OUT.pdf: the album printed into a PDF file, which
// takes its name only when complete.
#include "ops/print.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cancel_signals.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "frame/frame.h"
#include "ops/counted.h"
#include "ops/opened_album.h"
#include "ops/paths.h"
#include "ops/texts.h"
#include "platform/print/pdfprinter.h"
#include "platform/print/picturecheck.h"
#include "platform/print/printer.h"
#include "platform/system/picturebytes.h"

namespace cli {

namespace {

// Tests hold a print under way, the album read and let go, for as long as
// the file named by ALBUM_TEST_HOLD_PRINT exists; the print makes it.
void holdForTests() {
#if ALBUM_TEST_HOOKS
    static const char* const hold = std::getenv("ALBUM_TEST_HOLD_PRINT");
    static bool held = false;
    if (hold == nullptr || held) return;
    held = true;
    const int fd = ::open(hold, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::close(fd);
    struct stat st;
    while (::stat(hold, &st) == 0) ::usleep(10000);
#endif
}

struct PrintCommandOptions {
    std::string file;
    std::string output;
    std::string paper = "a4";
    bool noContents = false;
    std::vector<std::string> categories;
    std::string grid;         // "COLSxROWS"; empty: the paper's layout
    int perPage = 0;          // 0: the paper's layout
    std::string labels;       // "caption,keywords,path"; empty: caption and path
    long long maxPixels = 0;  // 0: the printer's default
    bool strict = false;      // a placeholder fails the print
    std::optional<std::string> title, heading, foot;
};

// Whether the file at `path` starts like an album file, in any of the
// signatures the engine reads. Opened without blocking: only a regular file
// is read.
bool looksLikeAlbum(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    char start[22] = {};
    const bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      ::read(fd, start, sizeof start) == ssize_t(sizeof start);
    ::close(fd);
    if (!read) return false;
    for (int id : {kTextSignature, kTextSignatureV101, kTextSignatureV100}) {
        const char* signature = loadText(id);
        if (std::strncmp(start, signature, sizeof start) == 0) return true;
    }
    return false;
}

// "4x5" (or "4X5"): 4 columns, 5 rows.
bool parseGrid(const std::string& text, int& columns, int& rows) {
    char x = 0, rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &columns, &x, &rows, &rest) == 3 &&
           (x == 'x' || x == 'X') && columns >= 1 && columns <= ops::kMostAcross && rows >= 1 &&
           rows <= ops::kMostAcross && text.find_first_not_of("0123456789xX") == std::string::npos;
}

// "caption,keywords,date,path" in any order and letter case, into label flags.
unsigned parseLabels(const std::string& text) {
    unsigned labels = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        std::string word = text.substr(start, end - start);
        for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (word == "caption") {
            labels |= kLabelCaption;
        } else if (word == "keywords") {
            labels |= kLabelKeywords;
        } else if (word == "path") {
            labels |= kLabelPath;
        } else if (word == "date") {
            labels |= kLabelDate;
        } else {
            fail("the label " + ops::quoted(word) + " is none of caption, keywords, date, path",
                 kExitUsage);
        }
        start = end + 1;
    }
    return labels;
}

std::string placeholderReason(PictureCheck why, long long maxPixels) {
    switch (why) {
        case PictureCheck::Missing:
            return "it does not exist";
        case PictureCheck::Unreadable:
            return "it cannot be read";
        case PictureCheck::NotRegular:
            return "it is not a regular file";
        case PictureCheck::TooLarge:
            return "it has more than " + std::to_string(maxPixels) + " pixels (--max-pixels)";
        case PictureCheck::TooCostly:
            return "decoding it would take more than the " +
                   std::to_string(kDefaultDecodeLimit >> 20) + " MiB one picture may take";
        case PictureCheck::Empty:
            return damageReason(PictureDamage::Empty);
        case PictureCheck::CutShort:
            return damageReason(PictureDamage::CutShort);
        case PictureCheck::Ok:
        case PictureCheck::Undecodable:
            break;
    }
    return "it is not a picture that can be decoded";
}

int run(const PrintCommandOptions& options) {
    const std::string& file = options.file;
    if (options.output.empty()) fail("no PDF file was named (-o OUT.pdf)", kExitUsage);
    ops::PrintRequest request;
    if (!TPdfPrinter::paperFromName(options.paper.c_str(), request.paper))
        fail("the paper " + ops::quoted(options.paper) + " is neither a4 nor letter", kExitUsage);
    if (!options.grid.empty() && !parseGrid(options.grid, request.columns, request.rows))
        fail("the grid " + ops::quoted(options.grid) + " is not COLSxROWS with 1 to " +
                 std::to_string(ops::kMostAcross) + " each",
             kExitUsage);
    if (options.perPage < 0 || options.perPage > ops::kMostOnAPage)
        fail("--per-page takes 1 to " + std::to_string(ops::kMostOnAPage) + " pictures",
             kExitUsage);
    request.perPage = options.perPage;
    request.labels = options.labels.empty() ? unsigned(kLabelDefault) : parseLabels(options.labels);
    request.contents = !options.noContents;
    request.categories = options.categories;
    request.maxPixels = options.maxPixels;
    request.texts.title = options.title;
    request.texts.heading = options.heading;
    request.texts.foot = options.foot;
    request.texts.date = ops::localDateStamp();

    ops::OpenedAlbum album(file, ops::OpenedAlbum::Access::Read);
    const std::string output = ops::absolutePath(options.output);
    OutputFile pdf(options.output, output);
    if (ops::sameFile(pdf.target(), album.album().getPath()))
        fail(options.output + " is the album file itself");
    if (pdf.replaces() && looksLikeAlbum(pdf.target()))
        fail(options.output + " is an album file; the PDF needs another name");
    request.pdf = pdf.temporary();
    request.shown = options.output;

    // Each decoding thread would get an allocator arena of its own, kept at
    // its peak: a few shared ones hold a print's memory to what it uses.
    // A decoded frame of a few MiB goes back to the system when freed,
    // instead of staying in the arena that held it (twelve interlaced PNGs
    // of 3000 × 2500 decoded in turn peaked at 133 MiB, 96 MiB so).
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    MeterScope scope;
    CancelSignals signals(pdf.temporary());
    auto cancelled = [&] {
        pdf.discard();
        message("printing was cancelled; " +
                (pdf.replaces() ? options.output + " is left as it was" : "no PDF was written"));
        return kExitProblem;
    };

    std::optional<ProgressScope> progress;
    const ops::PrintedAlbum printed = ops::printAlbum(
        album, request,
        {[&progress](int pages, std::function<int()> begun) {
             progress.emplace(std::make_shared<PrintProgress>(pages, std::move(begun)));
         },
         [] {
             holdForTests();
             return CancelSignals::raised();
         },
         [&progress] { progress.reset(); }});
    if (printed.stopped) return cancelled();

    const std::vector<TPdfPrinter::Placeholder>& files = printed.placeholders;
    if (!files.empty()) {
        const std::string count =
            ops::counted(static_cast<long long>(files.size()), "picture", "pictures");
        message(options.strict ? count + " could not be printed; with --strict no PDF is written"
                               : count + (files.size() == 1 ? " printed as a placeholder:"
                                                            : " printed as placeholders:"));
        const long long limit = options.maxPixels > 0 ? options.maxPixels : kDefaultMaxPixels;
        for (const auto& f : files) message("  " + f.path + ": " + placeholderReason(f.why, limit));
        if (options.strict) return kExitProblem;
    }
    try {
        pdf.sync();
    } catch (const Failure&) {
        if (CancelSignals::raised()) return cancelled();  // the handler took the file
        throw;
    }
    // From here a signal no longer removes the file: it is complete and
    // about to take its name, unless a signal came until now.
    signals.keepFile();
    if (CancelSignals::raised()) return cancelled();
    pdf.place();
    result("printed " + file + " to " + options.output + " (" +
           ops::counted(printed.pages, "page", "pages") + ")");
    // The album was read whole at the start and let go: an edit meanwhile
    // is not in this PDF.
    if (std::string readAt; album.changedSinceRead(readAt))
        message(file + " was changed while it was printed; the PDF shows it as saved at " + readAt);
    return kExitOk;
}

}  // namespace

Command printCommand() {
    return {"print", "print an album into a PDF file", true, [](CLI::App& sub) {
                auto options = std::make_shared<PrintCommandOptions>();
                fileArgument(sub, options->file);
                sub.add_option("-o,--output", options->output, "the PDF file to write")->required();
                sub.add_option("--paper", options->paper, "a4 or letter (default a4)")
                    ->check(CLI::IsMember({"a4", "letter"}, CLI::ignore_case));
                sub.add_flag("--no-contents", options->noContents, "leave out the contents page");
                // One name each time, so that it never takes the album file after it.
                sub.add_option("--category", options->categories,
                               "print only this category (may be given more than once)")
                    ->allow_extra_args(false);
                CLI::Option* grid = sub.add_option("--grid", options->grid,
                                                   "pictures a page as COLSxROWS (default 3x4)");
                sub.add_option("--per-page", options->perPage,
                               "pictures a page, columns chosen to suit")
                    ->check(CLI::Range(1, 100))
                    ->excludes(grid);
                sub.add_option("--label", options->labels,
                               "what prints under each picture: caption, keywords, date (taken), "
                               "path, comma-separated "
                               "(default caption,path)");
                sub.add_option("--max-pixels", options->maxPixels,
                               "pictures of more pixels print as placeholders, undecoded "
                               "(default 256000000)")
                    ->check(CLI::Range(1LL, 1LL << 40));
                sub.add_option("--title", options->title,
                               "the contents page's title (default \"Album \" and the file's "
                               "name)");
                sub.add_option("--heading", options->heading,
                               "each category page's heading; {category} stands for its name "
                               "(default \"{category} Images\")");
                sub.add_option("--foot", options->foot,
                               "the foot line of every page; {date} stands for the date "
                               "(default \"Printed by Tirvanelle on {date}\")");
                sub.add_flag("--strict", options->strict,
                             "exit with 1 and write no PDF when a picture prints as a "
                             "placeholder");
                // An album file taken as a category name, as in
                // "print --category FILE": say which value went where.
                auto hint = [options]() -> std::string {
                    if (!options->file.empty() || options->categories.empty()) return {};
                    return ": --category took " + options->categories.back() +
                           " as a category name";
                };
                return Parsed{[options] { return run(*options); }, hint};
            }};
}

}  // namespace cli
