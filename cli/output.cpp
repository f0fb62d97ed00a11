#include "cli/output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/print/terminalmeter.h"

namespace cli {

namespace {

thread_local OutputTo* outputHere = nullptr;
thread_local std::FILE* resultsHere = nullptr;
thread_local std::FILE* messagesHere = nullptr;

// A stream of its own on a copy of `fd`, so that closing it leaves the
// caller's descriptor open; null when none can be made.
std::FILE* streamOn(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return nullptr;
    std::FILE* stream = ::fdopen(copy, "w");
    if (stream == nullptr) ::close(copy);
    return stream;
}

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 character at s[0] (n > 0 bytes left), or
// 0 with `skip`, the bytes that make up the broken one: a lead byte with
// the continuation bytes that fit it, so one broken character gives one
// replacement.
std::size_t characterAt(const unsigned char* s, std::size_t n, std::size_t& skip) {
    const unsigned char c = s[0];
    skip = 1;
    if (c < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;   // overlong
        if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (k >= n || s[k] < lo || s[k] > hi) {
            skip = k;
            return 0;
        }
    }
    return length;
}

// Whether the character at s[0] is written as an escape.
bool escaped(const unsigned char* s, std::size_t n) {
    if (s[0] < 0x20 || s[0] == 0x7F) return true;
    return n >= 2 && s[0] == 0xC2 && s[1] >= 0x80 && s[1] <= 0x9F;
}

// The bytes of a JSON text, with DEL and the C1 controls escaped as well:
// outside strings a JSON text is plain ASCII, and in valid UTF-8 the byte
// 0xC2 followed by 0x80 to 0x9F is always one of U+0080 to U+009F.
std::string jsonForTerminal(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto d = static_cast<unsigned char>(text[++i]);
            out += "\\u00";
            out += kHex[d >> 4];
            out += kHex[d & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void writeLine(std::FILE* to, std::string_view prefix, std::string_view line) {
    if (!prefix.empty()) std::fwrite(prefix.data(), 1, prefix.size(), to);
    if (!line.empty()) std::fwrite(line.data(), 1, line.size(), to);
    std::fputc('\n', to);
}

std::string dumped(const nlohmann::json& value, int indent) {
    return jsonForTerminal(
        value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

OutputTo::OutputTo(int out, int err)
    : out_(streamOn(out)), err_(streamOn(err)), outer_(outputHere) {
    outputHere = this;
    resultsHere = out_;
    messagesHere = err_;
}

OutputTo::~OutputTo() {
    if (out_ != nullptr) std::fclose(out_);
    if (err_ != nullptr) std::fclose(err_);
    outputHere = outer_;
    resultsHere = outer_ != nullptr ? outer_->out_ : nullptr;
    messagesHere = outer_ != nullptr ? outer_->err_ : nullptr;
}

bool forwarding() {
    return outputHere != nullptr;
}

std::FILE* resultStream() {
    if (outputHere == nullptr) return stdout;
    // A descriptor that could not be taken is written nowhere, never to
    // this process's own output.
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    return resultsHere != nullptr ? resultsHere : nowhere;
}

std::FILE* messageStream() {
    if (outputHere == nullptr) return stderr;
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    return messagesHere != nullptr ? messagesHere : nowhere;
}

int messageDescriptor() {
    return ::fileno(messageStream());
}

std::string plainText(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t skip = 0;
        const std::size_t length = characterAt(s + i, n - i, skip);
        if (length == 0) {
            out += kReplacement;
            i += skip;
            continue;
        }
        const unsigned char c = s[i];
        if (c == '\\') {
            const std::size_t next = i + 1;
            const bool ambiguous =
                next < n &&
                (s[next] == '\\' || s[next] == 'n' || s[next] == 't' || s[next] == 'r' ||
                 s[next] == 'x' || s[next] == 'u' || escaped(s + next, n - next));
            out += ambiguous ? "\\\\" : "\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (escaped(s + i, n - i)) {
            out += "\\u00";
            out += kHex[s[i + 1] >> 4];
            out += kHex[s[i + 1] & 0xF];
        } else {
            out.append(text.data() + i, length);
        }
        i += length;
    }
    return out;
}

void result(const std::string& line) {
    writeLine(resultStream(), {}, plainText(line));
}

void resultJson(const nlohmann::json& document) {
    writeLine(resultStream(), {}, dumped(document, 2));
}

void message(const std::string& line) {
    // Results written so far come first, when both go to one place.
    std::fflush(resultStream());
    writeLine(messageStream(), "album: ", plainText(line));
    if (forwarding()) std::fflush(messageStream());
}

void ownMessage(const std::string& line) {
    writeLine(stderr, "album: ", plainText(line));
}

namespace {

// The fields of an object as dump writes them at the first level, without
// its braces: "\n  \"a\": 1,\n  \"b\": 2"; empty for no fields.
std::string fieldsOf(const nlohmann::json& object) {
    if (!object.is_object() || object.empty()) return {};
    std::string text = dumped(object, 2);
    const std::size_t open = text.find('{');
    const std::size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close <= open) return {};
    text = text.substr(open + 1, close - open - 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

JsonListWriter::JsonListWriter(const nlohmann::json& head, const std::string& listKey) {
    std::string text = "{" + fieldsOf(head);
    text += text.size() > 1 ? ",\n  " : "\n  ";
    text += dumped(nlohmann::json(listKey), -1);
    text += ": [";
    std::fwrite(text.data(), 1, text.size(), resultStream());
}

JsonListWriter::~JsonListWriter() {
    finish();
}

void JsonListWriter::add(const nlohmann::json& entry) {
    std::fputs(first_ ? "\n    " : ",\n    ", resultStream());
    first_ = false;
    const std::string text = dumped(entry, -1);
    std::fwrite(text.data(), 1, text.size(), resultStream());
}

void JsonListWriter::finish(const nlohmann::json& tail) {
    if (finished_) return;
    finished_ = true;
    std::string text = first_ ? "]" : "\n  ]";
    const std::string fields = fieldsOf(tail);
    if (!fields.empty()) text += "," + fields;
    text += "\n}\n";
    std::fwrite(text.data(), 1, text.size(), resultStream());
}

CommandMeterDisplay::CommandMeterDisplay()
    : terminal_(std::make_unique<TerminalMeterDisplay>(
          messageDescriptor(), [](const std::string& text) { return plainText(text); })) {}

CommandMeterDisplay::~CommandMeterDisplay() = default;

void CommandMeterDisplay::update(const TMetrDlg& meter) {
    terminal_->update(meter);
    if (terminal_->drawing() || !meter.isShown() || meter.getLabel().empty()) return;
    const std::string line =
        meter.getTitle().empty() ? meter.getLabel() : meter.getTitle() + " - " + meter.getLabel();
    if (line == lastLine_) return;
    lastLine_ = line;
    writeLine(messageStream(), {}, plainText(line));
    if (forwarding()) std::fflush(messageStream());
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
