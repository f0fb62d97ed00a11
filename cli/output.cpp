#include "cli/output.h"

#include <cstdio>

#include "platform/print/terminalmeter.h"

namespace cli {

void result(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void resultJson(const nlohmann::json& document) {
    result(document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

void message(const std::string& line) {
    // Results written so far come first, when both go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "album: %s\n", line.c_str());
}

CommandMeterDisplay::CommandMeterDisplay() : terminal_(std::make_unique<TerminalMeterDisplay>()) {}

CommandMeterDisplay::~CommandMeterDisplay() = default;

void CommandMeterDisplay::update(const TMetrDlg& meter) {
    terminal_->update(meter);
    if (terminal_->drawing() || !meter.isShown() || meter.getLabel().empty()) return;
    const std::string line =
        meter.getTitle().empty() ? meter.getLabel() : meter.getTitle() + " - " + meter.getLabel();
    if (line == lastLine_) return;
    lastLine_ = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

void CommandMeterDisplay::closed(const TMetrDlg& meter) {
    terminal_->closed(meter);
    lastLine_.clear();
}

int CommandMeterDisplay::isCancelled() {
    return terminal_->isCancelled();
}

MeterScope::MeterScope() : display_(std::make_shared<CommandMeterDisplay>()) {
    setMeterDisplay(display_);
}

MeterScope::~MeterScope() {
    setMeterDisplay(nullptr);
}

bool MeterScope::cancelled() const {
    return display_->isCancelled() != 0;
}

}  // namespace cli
