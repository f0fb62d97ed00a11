// Printing an album: a contents page, then the pages of each category.
// The album arranges the pages and writes their titles, headings and foot
// lines; the notebook view lays the pages out and the tabs and contents
// entries print themselves.
#include <algorithm>
#include <climits>
#include <ctime>
#include <string>

#include "album/album.h"
#include "frame/frame.h"
#include "platform/notebook/notebook.h"
#include "platform/objects/can.h"
#include "platform/objects/tab.h"
#include "platform/print/metrdlg.h"
#include "platform/print/printer.h"

namespace {

DateSource dateSource = nullptr;

void systemDate(int& year, int& month, int& day) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
}

// `text` with every `name` in it replaced by `value`.
std::string replaced(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size())
        text.replace(at, name.size(), value);
    return text;
}

std::string todaysStamp(const TPrintTexts& texts) {
    if (texts.date) return texts.date();
    char date[12];
    dateStamp(date);
    return date;
}

// Text `id` followed by today's date stamp, or the host's foot line.
// `limit` caps the text's length as copyText does (a longer text is left
// out and only the date shows).
std::string footLine(const TPrintTexts& texts, int id, int limit) {
    if (texts.foot) return replaced(*texts.foot, "{date}", todaysStamp(texts));
    char text[kTextBufferSize] = {};
    copyText(text, id, limit < kTextBufferSize - 1 ? limit : kTextBufferSize - 1);
    return text + todaysStamp(texts);
}

// The pages of `categories` at `capacity` pictures a page, worked out from
// the picture counts alone: each category's first page counted from the
// first category page (from 1), and the pages in all.
TPagePlan planCategories(CAN* categories, int capacity) {
    TPagePlan plan;
    long long pages = 0;
    for (int i = 0; categories != nullptr && i < categories->count(); ++i) {
        auto* tab = dynamic_cast<TTab*>(categories->at(i));
        if (tab == nullptr || tab->getCan() == nullptr) continue;
        const long long own = (tab->getCan()->count() + (long long)capacity - 1) / capacity;
        if (own > 0 && plan.starts.count(tab) == 0)
            plan.starts[tab] = int(std::min(pages + 1, (long long)INT_MAX));
        pages += own;
    }
    plan.pagesInAll = int(std::min(pages, (long long)INT_MAX));
    return plan;
}

// The plan moved on by the contents pages that come first.
void announcePlan(TPrinter* printer, TPagePlan plan, int contentsPages) {
    for (auto& start : plan.starts)
        start.second = int(std::min((long long)start.second + contentsPages, (long long)INT_MAX));
    plan.pagesInAll = int(std::min((long long)plan.pagesInAll + contentsPages, (long long)INT_MAX));
    printer->setPagePlan(plan);
}

}  // namespace

void setDateSource(DateSource source) {
    dateSource = source;
}

void dateStamp(char* out) {
    if (out == nullptr) return;
    int year = 0, month = 0, day = 0;
    (dateSource != nullptr ? dateSource : systemDate)(year, month, day);
    // A clock gone wrong must not write past the 9 bytes the caller has.
    if (month < 1 || month > 12) month = 1;
    if (day < 1 || day > 31) day = 1;
    if (year < 0) year = -year;
    wsprintf(out, 9, "%d/%d/%02d", month, day, year % 100);
}

int TAlbum::print(TPrinter* printer, CAN* categories, CAN* layoutCan, int imageOption,
                  int tocOption, int withContents, int contentsOfAll, TMetrDlg* meter,
                  TModule* module, unsigned imageFlags) {
    // Without these there is nothing to print on, no layout and no way to
    // report progress: a failure, not a crash.
    if (printer == nullptr || meter == nullptr || pNotebook == nullptr) return 0;

    HDC dc = printer->getDC();
    const int ppiX = GetDeviceCaps(dc, LOGPIXELSX);
    const int ppiY = GetDeviceCaps(dc, LOGPIXELSY);
    int result = 1;
    int capacity = pNotebook->pageCapacity(layoutCan, ppiX, ppiY, dc);
    // The page loop only ends with a positive capacity.
    if (capacity < 1) capacity = 1;
    printer->setXOffset(0);
    printer->setYOffset(0);
    // Page numbers need the whole layout before the first page is drawn.
    const TPagePlan categoryPlan = planCategories(categories, capacity);
    int contentsPages = 0;

    if (withContents != 0) {
        printer->setDocumentPage(1);
        printer->startPage();
        meter->setText(loadText(kTextTableOfContents));
        printer->setFont(16, 18);

        char fileName[kPathCapacity];
        lstrcpy(fileName, path);
        fileNameOfPath(fileName);
        char title[kTextBufferSize + kPathCapacity];
        wsprintf(title, sizeof title, "%s%s", loadText(kTextAlbumTitle), fileName);

        printer->putControl(0x8002);
        printer->printLine(printTexts.title ? printTexts.title->c_str() : title);
        if (TPrinter* next = printer->putControl(0x8002)) next->putControl(0x8002);

        CAN* entries = contentsOfAll != 0 ? getCurrentTabCan() : categories;
        int index = 0;
        WNDTHING* entry = entries != nullptr ? entries->at(index) : nullptr;
        meter->setRange(entries != nullptr ? entries->count() : 0);

        // Text 15 is taken only when it has at most 60 characters; the date
        // follows it.
        const std::string contentsFoot = footLine(printTexts, kTextContentsFoot, 60);
        printer->setFooter(contentsFoot.c_str(), 16, 8);
        // The title is printed and the foot line known: what is left of
        // this page and the next ones take the entries.
        contentsPages =
            std::max(1, printer->pagesForLines(entries != nullptr ? entries->count() : 0));
        TPagePlan plan = categoryPlan;
        for (int i = 0; entries != nullptr && i < entries->count(); ++i) {
            auto* tab = dynamic_cast<TTab*>(entries->at(i));
            if (tab != nullptr && tab->getCan() != nullptr)
                plan.mostPictures = std::max(plan.mostPictures, tab->getCan()->count());
        }
        announcePlan(printer, plan, contentsPages);

        while (entry != nullptr && result != 0 && meter->isCancelled() == 0) {
            result = entry->printTOCLine(printer, tocOption, capacity / 2, meter);
            entry = entries->at(++index);
        }

        printer->setFont(16, 8);
        printer->printFooter(contentsFoot.c_str());
        if (meter->isCancelled() == 0) meter->complete();
        printer->endPage();
    }

    if (withContents == 0) announcePlan(printer, categoryPlan, 0);
    int documentPage = contentsPages;
    int counter = 0;
    TPrintWork work;
    int index = 0;
    WNDTHING* element = categories != nullptr ? categories->at(index) : nullptr;
    while (element != nullptr && result != 0 && meter->isCancelled() == 0) {
        auto* tab = dynamic_cast<TTab*>(element);
        if (tab == nullptr) {  // only tabs have pages
            element = categories->at(++index);
            continue;
        }
        CAN* pictures = tab->getCan();
        pNotebook->pageCapacity(pictures, ppiX, ppiY, dc);  // asked, not used
        const int total = pictures != nullptr ? pictures->count() : 0;
        int remaining = total;
        int page = 0;
        while (result != 0 && remaining > 0 && meter->isCancelled() == 0) {
            if (documentPage < INT_MAX) ++documentPage;
            printer->setDocumentPage(documentPage);
            printer->startPage();
            meter->setRange(capacity / 4);

            char name[TTab::kNameSize] = {};
            tab->getName(name, TTab::kNameSize);
            // A 79-byte name and " Images" fit; nothing longer is written.
            char ownHeading[TTab::kNameSize + 48];
            wsprintf(ownHeading, sizeof ownHeading, "%s%s", name, loadText(kTextImages));
            const std::string heading = printTexts.heading
                                            ? replaced(*printTexts.heading, "{category}", name)
                                            : std::string(ownHeading);

            printer->setFont(16, 16);
            const int keptMode = printer->setMode(1);
            meter->setText(heading.c_str());

            const std::string foot = footLine(printTexts, kTextCategoryFoot, kTextBufferSize - 1);
            pNotebook->printPage(printer, remaining, page, total, heading.c_str(), foot.c_str());
            printer->setMode(keptMode);

            // int, not a 16-bit product: a category may hold more than
            // 32767 pictures.
            result = tab->printImages(printer, page * capacity, remaining, imageOption, meter,
                                      counter, module, imageFlags, work);
            remaining -= capacity;
            if (result != 0) printer->endPage();
            ++page;
        }
        if (result != 0) meter->complete();
        element = categories->at(++index);
    }

    if (result == 0) printer->endPage();
    return result;
}
