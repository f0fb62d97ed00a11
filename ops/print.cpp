/*
 * Prints chosen categories of an open album into a PDF and reports the pages made and the files
 * that came out as placeholders. The request is checked in full before the printer is created,
 * since that is when the output file comes into play. During the print, small guard objects tell
 * the host about begin and end, pass its wish to stop on to the engine's meter, and put the
 * album's print texts back, even when an exception ends the print. The printer is closed before
 * the outcome is judged, and being stopped takes precedence over a failed write.
 */
#include "ops/print.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <type_traits>
#include <unordered_set>

#include "album/album.h"
#include "frame/frame.h"
#include "ops/failure_text.h"
#include "ops/opened_album.h"
#include "ops/refusal.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/system/winapi.h"

namespace ops {

namespace {

// The print's meter also stops when the host says so.
class StoppableMeter : public TMetrDlg {
public:
    // The function is held by reference, so it must outlive the meter; printAlbum passes the one
    // in its caller's PrintWatch.
    StoppableMeter(const std::function<bool()>& stop, const char* firstPath)
        : TMetrDlg(nullptr, 0, firstPath, "Printing", 1), stop_(stop) {}
    int isCancelled() override {
        // The host's wish is written into the meter's own flag before the base class answers.
        // Nothing here clears it, even if the host later says no.
        if (stop_ && stop_()) cancelled_ = true;
        return TMetrDlg::isCancelled();
    }

private:
    const std::function<bool()>& stop_;
};

// Tells the host the pages ended however they end.
struct Watching {
    const PrintWatch& watch;
    // If begins throws, the object was never made and ends is not called. Once it is made, ends is
    // called on every way out, a refusal included.
    Watching(const PrintWatch& w, int pages, std::function<int()> begun) : watch(w) {
        if (watch.begins) watch.begins(pages, std::move(begun));
    }
    ~Watching() {
        if (watch.ends) watch.ends();
    }
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
};

// Stops at the first category with a picture; a null list holds none.
bool holdsPictures(CAN* categories) {
    for (int i = 0; categories != nullptr && i < categories->count(); ++i) {
        auto* tab = dynamic_cast<TTab*>(categories->at(i));
        if (tab != nullptr && tab->getCan() != nullptr && tab->getCan()->count() > 0) return true;
    }
    return false;
}

// The album's print texts for one print, its own again afterwards.
struct PrintTextsFor {
    TAlbum& album;
    TPrintTexts kept;
    // The album's texts are copied before the new ones replace them, and the destructor gives them
    // back also when the print throws.
    PrintTextsFor(TAlbum& a, const TPrintTexts& texts) : album(a), kept(a.getPrintTexts()) {
        album.setPrintTexts(texts);
    }
    ~PrintTextsFor() { album.setPrintTexts(std::move(kept)); }
    PrintTextsFor(const PrintTextsFor&) = delete;
    PrintTextsFor& operator=(const PrintTextsFor&) = delete;
};

void requirePrintable(const std::optional<std::string>& text, const char* what) {
    if (!text) return;
    // The limit counts bytes, not letters: 200 bytes hold 100 letters of two bytes each in UTF-8.
    if (text->size() > kMostPrintTextBytes)
        refuse(Kind::Usage, std::string("the ") + what + " takes at most " +
                                std::to_string(kMostPrintTextBytes) + " bytes");
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters would be refused as control characters.
    for (const char c : *text)
        if (static_cast<unsigned char>(c) < 0x20)
            refuse(Kind::Usage,
                   std::string("the ") + what + " is one line, without control characters");
}

// ": the disk is full", or nothing when the printer knows no cause.
std::string because(const TPdfPrinter& printer) {
    const int error = printer.writeError();
    if (error == 0) return {};
    const std::string why = causeText(causeOfError(error), error);
    return why.empty() ? std::string() : ": " + why;
}

// The locale named for dates, as setlocale(LC_TIME, "") would take it.
std::string timeLocaleName() {
    // The first variable with a value wins, and an empty one counts as unset: with LC_ALL empty,
    // LC_TIME de_DE.UTF-8 and LANG en_US.UTF-8, the answer is de_DE.UTF-8.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

}  // namespace

std::function<std::string()> localDateStamp() {
    const std::string name = timeLocaleName();
    if (name.empty() || name == "C" || name == "POSIX") return {};
    // A locale object of its own leaves the process's locale alone. It is null when the name is
    // not installed, and the empty function returned then means the album's own stamp.
    locale_t locale = newlocale(LC_TIME_MASK, name.c_str(), locale_t(nullptr));
    if (locale == locale_t(nullptr)) return {};
    // A C.UTF-8 is the C form still: the album's own stamp.
    if (std::strcmp(nl_langinfo_l(D_FMT, locale), "%m/%d/%y") == 0) {
        freelocale(locale);
        return {};
    }
    // std::function must be copyable, so its copies share the locale, and the last one to go frees
    // it.
    const std::shared_ptr<std::remove_pointer_t<locale_t>> held(locale, freelocale);
    return [held] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char out[64];
        // The clock is read at each call, not when the stamp is made. A date that does not fit
        // gives a length of 0, so the text is empty and the buffer is not read.
        const std::size_t n = strftime_l(out, sizeof out, "%x", &local, held.get());
        return std::string(out, n);
    };
}

int pagesToPrint(NOTEBOOK& view, CAN* categories, TPrinter& printer, bool contents) {
    if (categories == nullptr) return contents ? 1 : 0;
    HDC dc = printer.getDC();
    // Capacity depends on the printer's resolution as well as the view's layout. It is at least 1
    // because it divides below.
    const int capacity = std::max(1, view.pageCapacity(categories, GetDeviceCaps(dc, LOGPIXELSX),
                                                       GetDeviceCaps(dc, LOGPIXELSY), dc));
    long long pages = contents ? 1 : 0;
    for (int i = 0, n = categories->count(); i < n; ++i) {
        const auto* tab = dynamic_cast<const TTab*>(categories->at(i));
        const int pictures =
            tab != nullptr && tab->getCan() != nullptr ? tab->getCan()->count() : 0;
        // Rounds up for each category, as each begins a new page: 13 pictures at 6 a page give (13
        // + 5) / 6 = 3 pages, and an empty category gives 5 / 6 = 0.
        pages += (pictures + capacity - 1) / capacity;
    }
    // Summed in a wider type and capped, so the result fits an int.
    return static_cast<int>(std::min<long long>(pages, 1 << 30));
}

PrintedAlbum printAlbum(OpenedAlbum& opened, const PrintRequest& request, const PrintWatch& watch) {
    // Columns and rows go together: both 0 keeps the layout, while 3 columns with 0 rows is
    // refused.
    if ((request.columns != 0 || request.rows != 0) &&
        (request.columns < 1 || request.columns > kMostAcross || request.rows < 1 ||
         request.rows > kMostAcross))
        refuse(Kind::Usage,
               "a page takes 1 to " + std::to_string(kMostAcross) + " pictures across and down");
    if (request.perPage < 0 || request.perPage > kMostOnAPage)
        refuse(Kind::Usage, "a page takes 1 to " + std::to_string(kMostOnAPage) + " pictures");
    requirePrintable(request.texts.title, "title");
    requirePrintable(request.texts.heading, "heading");
    requirePrintable(request.texts.foot, "foot line");
    TAlbum& album = opened.album();

    // The categories to print, in the album's order unless named.
    CAN* categories = album.getCurrentTabCan();
    // Declared outside the block below because categories may point at it until the print is over.
    CAN chosen;
    if (!request.categories.empty()) {
        std::vector<TTab*> tabs;
        for (const std::string& name : request.categories) {
            TTab* tab = opened.requireCategory(name);
            // A category named twice is printed once, at its first position.
            if (std::find(tabs.begin(), tabs.end(), tab) == tabs.end()) tabs.push_back(tab);
        }
        for (TTab* tab : tabs) chosen.append(tab);
        categories = &chosen;
    }
    // Empty categories have no pages: without the contents there may be
    // no page at all, and a PDF of none is no print.
    if (!request.contents && !holdsPictures(categories))
        refuse(
            Kind::Invalid,
            "nothing to print: " + std::string(request.categories.empty() ? "the" : "the named") +
                " categories of " + opened.file() +
                " hold no pictures and --no-contents leaves out the contents page; no PDF "
                "was written");
    // The layout is set before the pages are counted, since pagesToPrint takes the capacity from
    // the view.
    if (request.columns > 0) opened.notebook().setPageGrid(request.columns, request.rows);
    if (request.perPage > 0) opened.notebook().setPicturesPerPage(request.perPage);

    TPdfPrinter::Options printerOptions;
    if (request.maxPixels > 0) printerOptions.maxPixels = request.maxPixels;
    PrintedAlbum out;
    int printed = 0;
    std::vector<TPdfPrinter::Placeholder> placeholders;
    {
        TPdfPrinter printer(request.pdf, request.paper, printerOptions);
        if (!printer.ok())
            refuse(Kind::Failed, request.shown + " cannot be created" + because(printer));
        // Declared after the printer and so destroyed before it: the page counter given to the
        // host refers to the printer and stays valid until ends is called.
        const Watching watching(
            watch, pagesToPrint(opened.notebook(), categories, printer, request.contents),
            [&printer] { return printer.pageCount(); });
        StoppableMeter meter(watch.stop, album.getPath());
        // The path is copied because fileNameOfPath works on the buffer it is given.
        char name[kPathCapacity];
        lstrcpy(name, album.getPath());
        fileNameOfPath(name);
        meter.show();
        meter.setLabel(name);
        const PrintTextsFor texts(album, request.texts);
        printed =
            album.print(&printer, categories, categories, 0, 0, request.contents ? 1 : 0,
                        request.categories.empty() ? 1 : 0, &meter, libModule, request.labels);
        const bool stopped = meter.isCancelled() != 0;
        meter.close();
        const bool written = printer.close();
        // The host is asked once more, since it may have said stop after the meter was last asked
        // or while the file was being closed.
        if (stopped || (watch.stop && watch.stop())) {
            out.stopped = true;
            return out;
        }
        if (!written)
            refuse(Kind::Failed, request.shown + " could not be written" + because(printer));
        out.pages = printer.pageCount();
        // Copied out because the printer is gone after this block.
        placeholders = printer.placeholders();
    }
    if (printed == 0) refuse(Kind::Failed, opened.file() + " could not be printed");

    std::unordered_set<std::string> seen;
    for (const TPdfPrinter::Placeholder& p : placeholders) {
        // insert reports true only for a path not met before, so the first entry for each file is
        // kept.
        if (seen.insert(p.path).second) out.placeholders.push_back(p);
    }
    return out;
}

}  // namespace ops
