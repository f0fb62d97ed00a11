// Where the commands write: results to standard output, messages and
// progress to standard error.
#pragma once

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/print/metrdlg.h"

class TerminalMeterDisplay;

namespace cli {

// A text as a plain-text line shows it, so that no name, caption or path
// can move the cursor, retitle the terminal or forge a line: tab, newline
// and carriage return become \t, \n and \r, every other control character
// \xHH (C0 and DEL) or \u00HH (C1), and a byte that is not part of a valid
// UTF-8 character becomes U+FFFD. A backslash is written \\ only where it
// would otherwise read as the start of one of these escapes (before a
// backslash, one of the letters n t r x u, or an escaped character), so
// that the paths of other systems stay legible and every output still
// reads back to one text.
std::string plainText(std::string_view text);

// Where this thread writes its results and messages for the object's
// lifetime, instead of standard output and error: the outputs of another
// `album` whose command this process runs for it (album serve does).
class OutputTo {
public:
    // The descriptors are the caller's; they stay open.
    OutputTo(int out, int err);
    ~OutputTo();
    OutputTo(const OutputTo&) = delete;
    OutputTo& operator=(const OutputTo&) = delete;

private:
    std::FILE* out_;
    std::FILE* err_;
    OutputTo* outer_;
};
// Whether this thread runs a command for another `album` (OutputTo).
bool forwarding();
// This thread's standard output and error, and the descriptor of the
// latter.
std::FILE* resultStream();
std::FILE* messageStream();
int messageDescriptor();

// One line of result on standard output, through plainText.
void result(const std::string& line);
// A JSON document on standard output. Texts from album files that are not
// valid UTF-8 come out with replacement characters rather than failing;
// DEL and the C1 controls are written as \u escapes too.
void resultJson(const nlohmann::json& document);
// One line of message on standard error, after "album: ", through
// plainText.
void message(const std::string& line);
// The same on this process's own standard error, even on a thread that
// runs a command for another `album`.
void ownMessage(const std::string& line);

// A JSON document written a piece at a time, for results that may hold
// millions of entries: the fields of `head` come first, then `listKey`
// with the entries given to add(), one a line, then the fields given to
// finish().
class JsonListWriter {
public:
    JsonListWriter(const nlohmann::json& head, const std::string& listKey);
    ~JsonListWriter();
    JsonListWriter(const JsonListWriter&) = delete;
    JsonListWriter& operator=(const JsonListWriter&) = delete;
    void add(const nlohmann::json& entry);
    // Ends the document (the destructor ends it too, without `tail`).
    void finish(const nlohmann::json& tail = nlohmann::json::object());

private:
    bool first_ = true;
    bool finished_ = false;
};

// The meter display of the long commands: the terminal's progress line
// when standard error is a terminal; otherwise one line per album or job
// the meter names, so that logs show progress too. Ctrl-C asks the meter
// to stop either way.
class CommandMeterDisplay : public MeterDisplay {
public:
    CommandMeterDisplay();
    ~CommandMeterDisplay() override;
    void update(const TMetrDlg& meter) override;
    void closed(const TMetrDlg& meter) override;
    int isCancelled() override;

private:
    std::unique_ptr<TerminalMeterDisplay> terminal_;
    std::string lastLine_;
};

// Installs a CommandMeterDisplay for the lifetime of the object.
class MeterScope {
public:
    MeterScope();
    ~MeterScope();
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;
    bool cancelled() const;

private:
    std::shared_ptr<CommandMeterDisplay> display_;
};

}  // namespace cli
