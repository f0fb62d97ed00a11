// print: TAlbum::print into a PDF file through the PDF printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "album/album.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "frame/frame.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/print/printer.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Whether the file at `path` starts like an album file, in any of the
// signatures the engine reads.
bool looksLikeAlbum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char start[22] = {};
    if (!in.read(start, sizeof start)) return false;
    for (int id : {kTextSignature, kTextSignatureV101, kTextSignatureV100}) {
        const char* signature = loadText(id);
        if (std::strncmp(start, signature, sizeof start) == 0) return true;
    }
    return false;
}

// The PDF is written beside its final name and put in place only when it
// is complete, so a failed print leaves no half-written file behind.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : target_(target) {
        const fs::path where = fs::path(target).parent_path();
        std::string name = ".";
        name += fs::path(target).filename().string();
        name += ".XXXXXX";
        std::string pattern = (where / name).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return;
        // mkstemp makes the file private; the PDF gets the usual mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        path_ = pattern;
    }
    ~PendingFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    bool commit() {
        if (::rename(path_.c_str(), target_.c_str()) != 0) return false;
        path_.clear();
        return true;
    }

private:
    std::string target_;
    std::string path_;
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

// "caption,keywords,path" in any order and letter case, into label flags.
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
        } else {
            fail("the label " + cli::quoted(word) + " is none of caption, keywords, path",
                 kExitUsage);
        }
        start = end + 1;
    }
    return labels;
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
    std::error_code error;
    if (fs::is_directory(output, error)) fail(options.output + " is a folder");
    if (sameFile(output, album.getPath())) fail(options.output + " is the album file itself");
    if (fs::exists(output, error) && looksLikeAlbum(output))
        fail(options.output + " is an album file; the PDF needs another name");
    if (!fs::is_directory(fs::path(output).parent_path(), error))
        fail("the folder of " + options.output + " does not exist");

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

    PendingFile pending(output);
    if (!pending.made())
        fail("no file can be made beside " + options.output + ": " + std::strerror(errno));
    int printed = 0;
    int pages = 0;
    bool cancelled = false;
    {
        TPdfPrinter printer(pending.path(), paper);
        if (!printer.ok()) fail(options.output + " cannot be created");
        ProgressScope scope(std::make_shared<PrintProgress>(
            pagesToPrint(session.notebook(), categories, printer, options.contents),
            [&printer] { return printer.pageCount(); }));
        TMetrDlg meter(nullptr, 0, album.getPath(), "Printing", 1);
        char name[kPathCapacity];
        lstrcpy(name, album.getPath());
        fileNameOfPath(name);
        meter.show();
        meter.setLabel(name);
        printed = album.print(&printer, categories, categories, 0, 0, options.contents ? 1 : 0,
                              options.categories.empty() ? 1 : 0, &meter, libModule, labels);
        cancelled = meter.isCancelled() != 0;
        meter.close();
        if (!printer.close()) fail(options.output + " could not be written");
        pages = printer.pageCount();
    }
    if (printed == 0) fail(file + " could not be printed");
    if (!pending.commit())
        fail(options.output + " could not be put in place: " + std::strerror(errno));
    const std::string summary = "printed " + file + " to " + options.output + " (" +
                                std::to_string(pages) + (pages == 1 ? " page)" : " pages)");
    if (cancelled) {
        result(summary);
        message("printing stopped at Ctrl-C; " + options.output +
                " holds the pages printed until then");
        return kExitProblem;
    }
    result(summary);
    return kExitOk;
}

}  // namespace cli
