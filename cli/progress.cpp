/*
 * Shows how far a merge or a print has come, on the message stream: one line redrawn in place on a
 * terminal, a few plain lines otherwise. ProgressScope installs a display, whose update() then
 * works out a share in thousandths from the meter and has barLine() fit words and bar to the
 * width. closed() ends a line left open. The TerminalMeterDisplay in both classes is asked only
 * whether to draw and whether the user cancelled; its own update() is not called here.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/output.h"
#include "frame/frame.h"
#include "platform/print/terminalmeter.h"
#include "platform/system/winapi.h"

namespace cli {

namespace {

constexpr int kBarWidth = 24;

std::string of(int album, int albums) {
    return "album " + std::to_string(album) + " of " + std::to_string(albums);
}

// At most `bytes` bytes of `text`, not splitting a character.
std::string cut(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // text[n] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so n moves back: "aé" (3 bytes) cut to 2 gives "a".
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

int terminalColumns() {
    struct winsize size {};
    if (::ioctl(messageDescriptor(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The words, cut to make room, and a bar for `permille` thousandths.
std::string barLine(const std::string& words, int permille, bool stopping, int columns) {
    permille = std::clamp(permille, 0, 1000);
    // Rounded down, so the bar is full only at 1000: 999 gives 23 marks and 99%.
    const int filled = permille * kBarWidth / 1000;
    std::string bar = " [" + std::string(std::size_t(filled), '#') +
                      std::string(std::size_t(kBarWidth - filled), '.') + "] " +
                      std::to_string(permille / 10) + "%";
    if (stopping) bar += " (stopping)";
    // The last column stays free: a line that wrapped could not be redrawn, as \r returns only to
    // the start of its last row. Of 80 columns, a bar at 50% takes 31 and leaves 48 bytes for the
    // words.
    const std::size_t room = columns > 1 ? std::size_t(columns - 1) : 0;
    if (bar.size() >= room) return cut(bar, room);
    return cut(words, room - bar.size()) + bar;
}

void draw(const std::string& line) {
    // The escape erases what a longer earlier line left to the right.
    const std::string bytes = "\r" + line + "\033[K";
    std::fwrite(bytes.data(), 1, bytes.size(), messageStream());
    std::fflush(messageStream());
}

}  // namespace

MergeProgress::MergeProgress(int albums)
    : terminal_(std::make_unique<TerminalMeterDisplay>(messageDescriptor())),
      albums_(std::max(albums, 1)) {}

MergeProgress::~MergeProgress() = default;

int MergeProgress::permille() const {
    if (album_ == 0) return 0;
    // Album 3 of 4 with within_ at 250 gives (2000 + 250) / 4 = 562.
    return static_cast<int>((1000LL * (album_ - 1) + within_) / albums_);
}

void MergeProgress::follow(const TMetrDlg& meter) {
    // Each album: copying its pictures is the first half, adding its
    // categories the second. The meter restarts with each phase and
    // album; the share only grows.
    const int range = meter.getRange();
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    const int position = std::clamp(meter.getPosition(), 0, std::max(range, 0));
    const int part = range > 0 ? static_cast<int>(500LL * position / range) : 0;
    if (meter.getText() == loadText(kTextMergingPictures)) {
        copying_ = true;
        within_ = std::max(within_, part);
    } else if (copying_ && meter.getText() == loadText(kTextAddingTabs)) {
        // Counts only once copying was seen for this album. Position 50 of 200 is part 125, so 625
        // here.
        within_ = std::max(within_, 500 + part);
    }
}

std::string MergeProgress::line(const TMetrDlg& meter, int columns) const {
    std::string words = of(album_, albums_);
    if (!meter.getLabel().empty()) words += " - " + meter.getLabel();
    if (!meter.getText().empty()) words += " - " + meter.getText();
    return barLine(words, permille(), terminal_->isCancelled() != 0, columns);
}

void MergeProgress::update(const TMetrDlg& meter) {
    if (!meter.isShown()) return;
    // A changed label is the only sign of a new album, so two in a row with equal labels count as
    // one.
    const bool newAlbum = !meter.getLabel().empty() && meter.getLabel() != label_;
    if (newAlbum) {
        label_ = meter.getLabel();
        album_ = std::min(album_ + 1, albums_);
        within_ = 0;
        copying_ = false;
    }
    follow(meter);
    if (terminal_->drawing()) {
        if (album_ == 0) return;
        draw(line(meter, terminalColumns()));
        lineOpen_ = true;
    } else if (newAlbum) {
        // Logs get a line per album.
        const std::string title = meter.getTitle().empty() ? "" : meter.getTitle() + " - ";
        std::fprintf(messageStream(), "%s%s - %s\n", title.c_str(), of(album_, albums_).c_str(),
                     label_.c_str());
    }
}

void MergeProgress::closed(const TMetrDlg&) {
    // Nothing is written unless a drawn line is open, so a second call adds no blank line.
    if (!lineOpen_) return;
    std::fputc('\n', messageStream());
    lineOpen_ = false;
}

int MergeProgress::isCancelled() {
    return terminal_->isCancelled();
}

PrintProgress::PrintProgress(int pages, std::function<int()> done)
    : terminal_(std::make_unique<TerminalMeterDisplay>(messageDescriptor())),
      pages_(std::max(pages, 1)),
      done_(std::move(done)) {}

PrintProgress::~PrintProgress() = default;

std::string PrintProgress::line(const TMetrDlg& meter, int columns) const {
    // With done_() at 4 of 10 the words say page 4 and the bar 30%; at 0 they say page 1.
    const int begun = std::clamp(done_(), 0, pages_);
    std::string words =
        "page " + std::to_string(std::max(begun, 1)) + " of " + std::to_string(pages_);
    if (!meter.getLabel().empty()) words += " - " + meter.getLabel();
    if (!meter.getText().empty()) words += " - " + meter.getText();
    // The page under way counts as begun, not done.
    const int finished = std::max(begun - 1, 0);
    return barLine(words, static_cast<int>(1000LL * finished / pages_),
                   terminal_->isCancelled() != 0, columns);
}

void PrintProgress::update(const TMetrDlg& meter) {
    if (!meter.isShown()) return;
    if (terminal_->drawing()) {
        draw(line(meter, terminalColumns()));
        lineOpen_ = true;
        return;
    }
    // Logs get one line, with the number of pages.
    const std::string title = meter.getTitle().empty() ? "" : meter.getTitle() + " - ";
    const std::string logged = title + meter.getLabel() + " (" + std::to_string(pages_) +
                               (pages_ == 1 ? " page)" : " pages)");
    // Repeated updates with the same title and label log nothing more.
    if (meter.getLabel().empty() || logged == logged_) return;
    logged_ = logged;
    std::fprintf(messageStream(), "%s\n", logged.c_str());
}

void PrintProgress::closed(const TMetrDlg&) {
    if (!lineOpen_) return;
    std::fputc('\n', messageStream());
    lineOpen_ = false;
}

int PrintProgress::isCancelled() {
    return terminal_->isCancelled();
}

ProgressScope::ProgressScope(std::shared_ptr<MeterDisplay> display) : display_(std::move(display)) {
    setMeterDisplay(display_);
}

ProgressScope::~ProgressScope() {
    // Clears the display rather than restoring an earlier one, so an inner scope leaves the outer
    // one without its display.
    setMeterDisplay(nullptr);
}

bool ProgressScope::cancelled() const {
    return display_->isCancelled() != 0;
}

}  // namespace cli
