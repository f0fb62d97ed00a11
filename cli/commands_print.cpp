// print: TAlbum::print into a PDF file through the PDF printer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/print/metrdlg.h"
#include "platform/print/pdfprinter.h"
#include "platform/objects/tab.h"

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

}  // namespace

int cmdPrint(const std::string& file, const PrintOptions& options) {
    if (options.output.empty()) fail("no PDF file was named (-o OUT.pdf)", kExitUsage);
    TPdfPrinter::Paper paper;
    if (!TPdfPrinter::paperFromName(options.paper.c_str(), paper))
        fail("the paper " + quoted(options.paper) + " is neither a4 nor letter", kExitUsage);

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
                              options.categories.empty() ? 1 : 0, &meter, libModule, 0);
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
