// The terminal meter display and its Ctrl-C handling.
#include "platform/print/terminalmeter.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

namespace {

constexpr int kBarWidth = 24;
constexpr int kDefaultColumns = 80;

volatile std::sig_atomic_t interrupted = 0;
// Set before the handler is installed and only read by it afterwards.
volatile std::sig_atomic_t previousWasDefault = 0;
int displaysAlive = 0;  // no threads share displays
struct sigaction previousAction {};

extern "C" void onInterrupt(int) {
    const int savedErrno = errno;
    if (interrupted != 0 && previousWasDefault != 0) {
        // Asked twice: the user means it. Delivered once the handler returns.
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    interrupted = 1;
    errno = savedErrno;
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

TerminalMeterDisplay::TerminalMeterDisplay(int fd, TextFilter filter)
    : fd_(fd), filter_(std::move(filter)), drawing_(::isatty(fd) == 1) {
    if (displaysAlive++ == 0) {
        interrupted = 0;
        sigaction(SIGINT, nullptr, &previousAction);
        // An ignored SIGINT (a background job) stays ignored.
        if (previousAction.sa_handler == SIG_IGN) return;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        previousWasDefault = previousAction.sa_handler == SIG_DFL ? 1 : 0;
        sigaction(SIGINT, &action, nullptr);
    }
}

TerminalMeterDisplay::~TerminalMeterDisplay() {
    if (lineOpen_) writeAll("\n");
    if (--displaysAlive == 0) {
        sigaction(SIGINT, &previousAction, nullptr);
        interrupted = 0;
    }
}

int TerminalMeterDisplay::isCancelled() {
    return interrupted != 0 ? 1 : 0;
}

void TerminalMeterDisplay::resetCancel() {
    interrupted = 0;
}

int TerminalMeterDisplay::columns() const {
    struct winsize size {};
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

void TerminalMeterDisplay::writeAll(const std::string& bytes) const {
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, at, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a meter never stops the work it shows
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

std::string TerminalMeterDisplay::formatLine(const TMetrDlg& meter, int columns, bool cancelling,
                                             const TextFilter& filter) {
    std::string line;
    auto add = [&line, &filter](const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += " - ";
        line += filter ? filter(part) : part;
    };
    add(meter.getTitle());
    add(meter.getLabel());
    add(meter.getText());

    const int range = meter.getRange();
    const int position = std::clamp(meter.getPosition(), 0, std::max(range, 0));
    std::string bar;
    if (range > 0) {
        const int filled = static_cast<int>(static_cast<long long>(position) * kBarWidth / range);
        bar = " [" + std::string(static_cast<std::size_t>(filled), '#') +
              std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
              std::to_string(position) + "/" + std::to_string(range);
    }
    if (cancelling) bar += " (stopping)";

    // The bar stays whole; the words give way. One column is kept free so
    // the terminal never wraps.
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    if (bar.size() >= room) return cutUtf8(bar, room);
    return cutUtf8(line, room - bar.size()) + bar;
}

void TerminalMeterDisplay::update(const TMetrDlg& meter) {
    if (!drawing_ || !meter.isShown()) return;
    std::string bytes = "\r";
    bytes += formatLine(meter, columns(), interrupted != 0, filter_);
    bytes += "\033[K";  // clears what a longer line left
    writeAll(bytes);
    lineOpen_ = true;
}

void TerminalMeterDisplay::closed(const TMetrDlg&) {
    if (!lineOpen_) return;
    writeAll("\n");
    lineOpen_ = false;
}
