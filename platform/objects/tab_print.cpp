// Printing a category: the page's pictures in a grid of thumbnails with
// their labels (one line per picture on a printer without pictures), and
// the tab's line on a contents page.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/metadata/picture_info.h"
#include "platform/objects/can.h"
#include "platform/objects/item.h"
#include "platform/objects/picture_names.h"
#include "platform/objects/tab.h"
#include "platform/objects/tocitem.h"
#include "platform/print/metrdlg.h"
#include "platform/print/printer.h"

namespace {

constexpr int kCaptionPointSize = 8;
constexpr int kCaptionLines = 2;  // a longer caption ends in an ellipsis

// Where the pictures of one page go: `columns` × `rows` cells filling the
// page's picture area, each holding a thumbnail box and its label lines.
struct Grid {
    int columns = 0, rows = 0;
    int cellWidth = 0, cellHeight = 0;
    int pad = 0, captionLine = 0, labelLines = 0;
    TPrintBox area;

    TPrintBox cell(int index) const {
        return {area.x + (index % columns) * cellWidth, area.y + (index / columns) * cellHeight,
                cellWidth, cellHeight};
    }
    TPrintBox thumbnail(int index) const {
        const TPrintBox c = cell(index);
        return {c.x + pad, c.y + pad, c.width - 2 * pad,
                c.height - 2 * pad - labelLines * captionLine};
    }
    // `lines` label lines from line `line` under the thumbnail.
    TPrintBox label(int index, int line, int lines) const {
        const TPrintBox t = thumbnail(index);
        return {t.x, t.y + t.height + line * captionLine, t.width, lines * captionLine};
    }
};

// The grid for `capacity` pictures in `area`: in `columns` columns when
// given, else in those whose thumbnails are largest for pictures of the
// usual 4:3 shape; no columns when nothing fits.
Grid fitGrid(int capacity, const TPrintBox& area, int ppi, int line, int labelLines, int columns) {
    Grid best;
    best.area = area;
    best.pad = std::max(1, ppi * 2 / 25);  // about 2 mm
    best.captionLine = line > 0 ? line : (kCaptionPointSize * 12 * ppi + 719) / 720;
    best.labelLines = labelLines;
    long long bestScore = 0;
    const int from = columns > 0 ? columns : 1, to = columns > 0 ? columns : capacity;
    for (int c = from; c <= to; ++c) {
        const int rows = (capacity + c - 1) / c;
        const int cellWidth = area.width / c, cellHeight = area.height / rows;
        const int w = cellWidth - 2 * best.pad;
        const int h = cellHeight - 2 * best.pad - labelLines * best.captionLine;
        if (w < 1) break;  // more columns are only narrower
        if (h < 1) continue;
        const long long score = std::min<long long>(w, h * 4LL / 3);
        if (score > bestScore) {
            bestScore = score;
            best.columns = c;
            best.rows = rows;
            best.cellWidth = cellWidth;
            best.cellHeight = cellHeight;
        }
        if (rows == 1) break;
    }
    return best;
}

unsigned labelsOf(unsigned imageFlags) {
    const unsigned chosen = imageFlags & (kLabelCaption | kLabelKeywords | kLabelPath | kLabelDate);
    return chosen != 0 ? chosen : unsigned(kLabelDefault);
}

int labelLinesOf(unsigned labels) {
    return ((labels & kLabelCaption) != 0 ? kCaptionLines : 0) +
           ((labels & kLabelKeywords) != 0 ? 1 : 0) + ((labels & kLabelDate) != 0 ? 1 : 0) +
           ((labels & kLabelPath) != 0 ? 1 : 0);
}

// The names of `pictures` that need part of their folder to be told apart.
std::unordered_map<int, std::string> namesOf(CAN* pictures) {
    std::vector<std::string> paths;
    paths.reserve(std::size_t(pictures->count()));
    char path[kPathCapacity];
    for (int i = 0; i < pictures->count(); ++i) {
        auto* picture = static_cast<TItem*>(pictures->at(i));
        const bool isPicture = picture != nullptr && picture->getKind() == kKindPicture;
        paths.emplace_back(isPicture ? picture->getFileName(path, sizeof path) : "");
    }
    return distinctNames(paths);
}

}  // namespace

int TTab::printImages(TPrinter* printer, int first, int remaining, int, TMetrDlg* meter,
                      int& counter, TModule*, unsigned imageFlags, TPrintWork& work) {
    if (printer == nullptr || first < 0) return 0;
    // The page layout's grid, else what the caller asked, else our own.
    int capacity = printer->pagePictures();
    if (capacity <= 0) capacity = work.capacity > 0 ? work.capacity : kPicturesPerPage;
    const int count = pictures_->count();
    const int last = first < count ? first + std::min({capacity, remaining, count - first}) : first;
    const unsigned labels = labelsOf(imageFlags);

    const TPrintBox area = printer->pictureArea();
    Grid grid;
    if (!area.empty())
        grid = fitGrid(capacity, area, GetDeviceCaps(printer->getDC(), LOGPIXELSX),
                       printer->labelLineHeight(kCaptionPointSize), labelLinesOf(labels),
                       printer->pagePictures() > 0 ? printer->pageColumns() : 0);

    if (grid.columns > 0 && (labels & kLabelPath) != 0 && work.namesOf != this) {
        work.names = namesOf(pictures_);
        work.namesOf = this;
    }

    char path[kPathCapacity];
    char caption[kPathCapacity];
    char keywords[kPathCapacity];
    if (grid.columns > 0) {
        // Tell the printer what comes: this page and the pages after it,
        // as far as it wants to look ahead.
        const int ahead = std::max(last - first, printer->picturesAhead());
        std::vector<std::string> coming;
        for (int i = first; i < count && i - first < ahead; ++i) {
            auto* picture = static_cast<TItem*>(pictures_->at(i));
            if (picture == nullptr || picture->getKind() != kKindPicture) continue;
            coming.emplace_back(picture->getFileName(path, sizeof path));
        }
        std::vector<const char*> paths;
        paths.reserve(coming.size());
        for (const std::string& p : coming) paths.push_back(p.c_str());
        const TPrintBox box = grid.thumbnail(0);
        printer->expectPictures(paths.data(), int(paths.size()), box.width, box.height);
    }

    std::string line;
    for (int i = first; i < last; ++i) {
        auto* picture = static_cast<TItem*>(pictures_->at(i));
        if (picture == nullptr || picture->getKind() != kKindPicture) continue;
        picture->getFileName(path, sizeof path);
        picture->getCaption(caption, sizeof caption);
        picture->getKeywords(keywords, sizeof keywords);
        if (grid.columns > 0) {
            const int cell = i - first;
            const TPrintBox box = grid.thumbnail(cell);
            if (printer->drawPicture(path, box) == 0) {
                // Missing or undecodable: a frame with the path, and on.
                printer->drawFrame(box);
                const int inset = grid.pad;
                printer->drawCaption(
                    path,
                    {box.x + inset, box.y + inset, box.width - 2 * inset, box.height - 2 * inset},
                    kCaptionPointSize);
            }
            // The labels there are, one under the other, with no gap for
            // those a picture lacks.
            int at = 0;
            if ((labels & kLabelCaption) != 0 && caption[0] != '\0') {
                const int lines = std::clamp(
                    printer->captionLines(caption, box.width, kCaptionPointSize), 1, kCaptionLines);
                printer->drawLabel(TLabel::Caption, caption, grid.label(cell, at, lines),
                                   kCaptionPointSize);
                at += lines;
            }
            if ((labels & kLabelKeywords) != 0 && keywords[0] != '\0') {
                printer->drawLabel(TLabel::Keywords, keywords, grid.label(cell, at, 1),
                                   kCaptionPointSize);
                ++at;
            }
            if ((labels & kLabelDate) != 0) {
                // The album keeps no dates: the file tells it now.
                TPictureInfo info;
                if (readPictureInfo(path, info) != 0 && !info.taken.empty()) {
                    const std::string taken = info.taken.substr(0, 16);  // to the minute
                    printer->drawLabel(TLabel::Date, taken.c_str(), grid.label(cell, at, 1),
                                       kCaptionPointSize);
                    ++at;
                }
            }
            if ((labels & kLabelPath) != 0) {
                const auto shown = work.names.find(i);
                const char* name =
                    shown != work.names.end() ? shown->second.c_str() : fileNameOf(path);
                printer->drawLabel(TLabel::Path, name, grid.label(cell, at, 1), kCaptionPointSize);
            }
        } else {
            line = path;
            if (caption[0] != '\0') {
                line += "  ";
                line += caption;
            }
            printer->printLine(line.c_str());
        }
        ++counter;
        // The page's meter range is a quarter of its pictures.
        if (meter != nullptr && (i - first) % 4 == 3) meter->step(1);
    }
    ++work.pagesPrinted;
    return 1;
}

int TTab::printTOCLine(TPrinter* printer, int, int, TMetrDlg* meter) {
    if (printer == nullptr) return 0;
    printer->printContentsLine(name_, pictures_->count(), printer->pagePlan().startOf(this));
    if (meter != nullptr) meter->step(1);
    return 1;
}
