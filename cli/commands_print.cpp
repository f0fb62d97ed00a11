// print: TAlbum::print into a PDF file through the PDF printer.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "album/album.h"
#include "cli/cancel_signals.h"
#include "cli/commands.h"
#include "cli/ops_names.h"
#include "cli/output.h"
#include "cli/output_file.h"
#include "cli/progress.h"
#include "frame/frame.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/print/picturecheck.h"
#include "platform/print/printer.h"

namespace cli {

namespace {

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

// The print's meter also stops at SIGTERM and SIGHUP.
class PrintMeter : public TMetrDlg {
public:
    using TMetrDlg::TMetrDlg;
    int isCancelled() override {
        if (CancelSignals::raised()) cancelled_ = true;
        return TMetrDlg::isCancelled();
    }
};

// The most pictures across or down a page, and on a page: more leave
// thumbnails too small to tell one picture from another.
constexpr int kMostAcross = 10;
constexpr int kMostOnAPage = kMostAcross * kMostAcross;

// "4x5" (or "4X5"): 4 columns, 5 rows.
bool parseGrid(const std::string& text, int& columns, int& rows) {
    char x = 0, rest = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &columns, &x, &rows, &rest) == 3 &&
           (x == 'x' || x == 'X') && columns >= 1 && columns <= kMostAcross && rows >= 1 &&
           rows <= kMostAcross && text.find_first_not_of("0123456789xX") == std::string::npos;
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
        case PictureCheck::Ok:
        case PictureCheck::Undecodable:
            break;
    }
    return "it is not a picture that can be decoded";
}

}  // namespace

int cmdPrint(const std::string& file, const PrintOptions& options) {
    if (options.output.empty()) fail("no PDF file was named (-o OUT.pdf)", kExitUsage);
    TPdfPrinter::Paper paper;
    if (!TPdfPrinter::paperFromName(options.paper.c_str(), paper))
        fail("the paper " + quoted(options.paper) + " is neither a4 nor letter", kExitUsage);
    int columns = 0, rows = 0;
    if (!options.grid.empty() && !parseGrid(options.grid, columns, rows))
        fail("the grid " + quoted(options.grid) + " is not COLSxROWS with 1 to " +
                 std::to_string(kMostAcross) + " each",
             kExitUsage);
    if (options.perPage < 0 || options.perPage > kMostOnAPage)
        fail("--per-page takes 1 to " + std::to_string(kMostOnAPage) + " pictures", kExitUsage);
    const unsigned labels =
        options.labels.empty() ? unsigned(kLabelDefault) : parseLabels(options.labels);

    Session session(file, Session::Access::Read);
    TAlbum& album = session.album();
    const std::string output = absolutePath(options.output);
    OutputFile pdf(options.output, output);
    if (sameFile(pdf.target(), album.getPath())) fail(options.output + " is the album file itself");
    if (pdf.replaces() && looksLikeAlbum(pdf.target()))
        fail(options.output + " is an album file; the PDF needs another name");

    // The categories to print, in the album's order unless named.
    CAN* categories = album.getCurrentTabCan();
    CAN chosen;
    if (!options.categories.empty()) {
        std::vector<TTab*> tabs;
        for (const std::string& name : options.categories) {
            TTab* tab = session.requireCategory(name);
            if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) tabs.push_back(tab);
        }
        for (TTab* tab : tabs) chosen.append(tab);
        categories = &chosen;
    }
    // Empty categories have no pages: without the contents there may be
    // no page at all, and a PDF of none is no print.
    if (!options.contents) {
        bool pictures = false;
        for (int i = 0; categories != nullptr && i < categories->count() && !pictures; ++i) {
            auto* tab = dynamic_cast<TTab*>(categories->at(i));
            pictures = tab != nullptr && tab->getCan() != nullptr && tab->getCan()->count() > 0;
        }
        if (!pictures)
            fail("nothing to print: " +
                 std::string(options.categories.empty() ? "the" : "the named") + " categories of " +
                 file +
                 " hold no pictures and --no-contents leaves out the contents page; no PDF was "
                 "written");
    }
    if (columns > 0) session.notebook().setPageGrid(columns, rows);
    if (options.perPage > 0) session.notebook().setPicturesPerPage(options.perPage);

    // Each decoding thread would get an allocator arena of its own, kept at
    // its peak: a few shared ones hold a print's memory to what it uses.
    mallopt(M_ARENA_MAX, 2);
    TPdfPrinter::Options printerOptions;
    if (options.maxPixels > 0) printerOptions.maxPixels = options.maxPixels;
    MeterScope scope;
    CancelSignals signals(pdf.temporary());
    auto cancelled = [&] {
        pdf.discard();
        message("printing was cancelled; " +
                (pdf.replaces() ? options.output + " is left as it was" : "no PDF was written"));
        return kExitProblem;
    };

    int printed = 0;
    int pages = 0;
    std::vector<TPdfPrinter::Placeholder> placeholders;
    {
        TPdfPrinter printer(pdf.temporary(), paper, printerOptions);
        if (!printer.ok()) fail(options.output + " cannot be created");
        ProgressScope progress(std::make_shared<PrintProgress>(
            pagesToPrint(session.notebook(), categories, printer, options.contents),
            [&printer] { return printer.pageCount(); }));
        PrintMeter meter(nullptr, 0, album.getPath(), "Printing", 1);
        char name[kPathCapacity];
        lstrcpy(name, album.getPath());
        fileNameOfPath(name);
        meter.show();
        meter.setLabel(name);
        printed = album.print(&printer, categories, categories, 0, 0, options.contents ? 1 : 0,
                              options.categories.empty() ? 1 : 0, &meter, libModule, labels);
        const bool stopped = meter.isCancelled() != 0;
        meter.close();
        const bool written = printer.close();
        if (stopped || CancelSignals::raised()) return cancelled();
        if (!written) fail(options.output + " could not be written");
        pages = printer.pageCount();
        placeholders = printer.placeholders();
    }
    if (printed == 0) fail(file + " could not be printed");

    // Each file once, with the first reason found.
    std::vector<TPdfPrinter::Placeholder> files;
    std::unordered_set<std::string> seen;
    for (const TPdfPrinter::Placeholder& p : placeholders) {
        if (seen.insert(p.path).second) files.push_back(p);
    }
    if (!files.empty()) {
        const std::string count =
            std::to_string(files.size()) + (files.size() == 1 ? " picture" : " pictures");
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
    result("printed " + file + " to " + options.output + " (" + std::to_string(pages) +
           (pages == 1 ? " page)" : " pages)"));
    return kExitOk;
}

}  // namespace cli
