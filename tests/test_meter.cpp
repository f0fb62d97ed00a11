// The progress meter: its state, what reaches the installed display, the
// sticky cancel; the test meter's cancel options; the terminal display's
// Ctrl-C handling and its line.
#include "support/test_meter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/metrdlg.h"
#include "platform/print/terminalmeter.h"

namespace {

// A display that writes down what it was shown.
class RecordingDisplay : public MeterDisplay {
public:
    // An empty text or label leaves its place empty, so a meter shown before anything is set gives
    // "update 0/0 |".
    void update(const TMetrDlg& m) override {
        seen.push_back("update " + std::to_string(m.getPosition()) + "/" +
                       std::to_string(m.getRange()) + " " + m.getText() + "|" + m.getLabel());
    }
    void closed(const TMetrDlg&) override { seen.push_back("closed"); }
    int isCancelled() override {
        // Questions are counted whatever the answer, so a test can tell whether a meter asked
        // again or used an answer it already had.
        ++asked;
        return cancel;
    }
    std::vector<std::string> seen;
    int cancel = 0;
    int asked = 0;
};

// Installs a display for one test and takes it away afterwards.
class WithDisplay : public ::testing::Test {
protected:
    // The fixture keeps its own shared pointer, so what was recorded can still be read once the
    // meter under test is gone.
    void SetUp() override { setMeterDisplay(display); }
    // The installed display is shared by all meters of the program, so one left in place would go
    // on receiving calls from later tests.
    void TearDown() override { setMeterDisplay(nullptr); }
    std::shared_ptr<RecordingDisplay> display = std::make_shared<RecordingDisplay>();
};

TEST_F(WithDisplay, EveryChangeReachesTheDisplay) {
    {
        // The meter lives in an inner scope so that its destructor has run before the comparison:
        // a second "closed" sent on destruction would show up in the list.
        TMetrDlg meter(nullptr, 0, "/albums/first.alb", "Merging albums", 1);
        EXPECT_EQ(meter.getTitle(), "Merging albums");
        meter.show();
        meter.setLabel("Merging album FAMILY.ALB");
        meter.setRange(4);
        meter.setText("Merging pictures");
        meter.step(1);
        // Steps add up: 1 and then 2 give position 3, and complete() moves on to the range, 4.
        meter.step(2);
        meter.complete();
        EXPECT_EQ(meter.getPosition(), 4);
        EXPECT_TRUE(meter.isShown());
        meter.close();
        EXPECT_FALSE(meter.isShown());
        meter.close();  // a closed meter is not closed twice
    }
    // Creating the meter sends nothing; the first entry comes from show(), and from then on each
    // change sends one update with the whole state.
    const std::vector<std::string> expected = {
        "update 0/0 |",
        "update 0/0 |Merging album FAMILY.ALB",
        "update 0/4 |Merging album FAMILY.ALB",
        "update 0/4 Merging pictures|Merging album FAMILY.ALB",
        "update 1/4 Merging pictures|Merging album FAMILY.ALB",
        "update 3/4 Merging pictures|Merging album FAMILY.ALB",
        "update 4/4 Merging pictures|Merging album FAMILY.ALB",
        "closed",
    };
    EXPECT_EQ(display->seen, expected);
}

TEST_F(WithDisplay, AMeterDestroyedWhileShownClosesItsLine) {
    {
        TMetrDlg meter;
        meter.show();
    }
    // No close() was called here, so the last entry can only come from the destructor.
    EXPECT_EQ(display->seen.back(), "closed");
}

TEST_F(WithDisplay, TextsAreCopiedAndRangesKeptSane) {
    TMetrDlg meter;
    char text[] = "Adding category tabs";
    meter.setText(text);
    text[0] = 'X';  // the caller's buffer changes (the shared text buffer does)
    EXPECT_EQ(meter.getText(), "Adding category tabs");
    meter.setText(nullptr);
    EXPECT_EQ(meter.getText(), "");
    // A negative range is stored as 0.
    meter.setRange(-3);
    EXPECT_EQ(meter.getRange(), 0);
    meter.setRange(10);
    meter.step(INT_MAX);
    // The position may pass the range of 10, but it stops at INT_MAX: adding 5 more would overflow
    // a signed int.
    meter.step(5);
    EXPECT_EQ(meter.getPosition(), INT_MAX);
    // Even an unchanged range puts the position back to 0, so the old position is not carried into
    // the next phase.
    meter.setRange(10);  // a new phase starts at 0
    EXPECT_EQ(meter.getPosition(), 0);
}

TEST_F(WithDisplay, CancelIsAskedOfTheDisplayAndSticks) {
    TMetrDlg meter;
    EXPECT_EQ(meter.isCancelled(), 0);
    display->cancel = 1;
    EXPECT_EQ(meter.isCancelled(), 1);
    // The display takes its cancel back, yet the meter has already seen it and must go on
    // answering 1.
    display->cancel = 0;
    EXPECT_EQ(meter.isCancelled(), 1);
    const int asked = display->asked;
    EXPECT_EQ(meter.isCancelled(), 1);
    EXPECT_EQ(display->asked, asked);  // settled: not asked again
}

TEST(Meter, WithoutADisplayIsSilentAndNeverCancelled) {
    setMeterDisplay(nullptr);
    TMetrDlg meter;
    meter.show();
    // With no display to tell, the meter still keeps its own state, which the position check below
    // reads after close().
    meter.setRange(3);
    meter.step(1);
    meter.close();
    EXPECT_EQ(meter.getPosition(), 1);
    EXPECT_EQ(meter.isCancelled(), 0);
}

TEST(TestMeterDouble, RecordsCallsInOrder) {
    TestMeter meter;
    meter.setRange(5);
    meter.setText("Merging pictures");
    meter.step(1);
    meter.complete();
    meter.isCancelled();
    // A null label is logged as "null", which keeps it apart from an empty one.
    meter.setLabel(nullptr);
    EXPECT_EQ(meter.log(),
              "setRange(5) setText(Merging pictures) step(1) complete() isCancelled() "
              "setLabel(null)");
    EXPECT_EQ(meter.count("step(1)"), 1);
    // A count can be asked for by the bare name as well as by the whole call with its arguments,
    // as for step(1) above.
    EXPECT_EQ(meter.count("setText"), 1);
    EXPECT_EQ(meter.getPosition(), 5);  // the state is kept as by any meter
}

TEST(TestMeterDouble, CancelsAfterNStepsOrAtTheKthQuestion) {
    struct Case {
        const char* what;
        // Zero switches a rule off, so the first case, with both at zero, never cancels.
        int afterSteps, atCall;
        std::vector<int> answers;  // to isCancelled after each step(1)
    } cases[] = {
        {"never", 0, 0, {0, 0, 0, 0}},
        {"after 2 steps", 2, 0, {0, 1, 1, 1}},
        {"at the 3rd question", 0, 3, {0, 0, 1, 1}},
        {"whichever comes first", 3, 2, {0, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        TestMeter meter;
        meter.cancelAfterSteps(c.afterSteps);
        meter.cancelAtCall(c.atCall);
        std::vector<int> answers;
        // Each turn makes one step and then asks once, so steps and questions keep pace. With 3
        // steps or the 2nd question as limits, the question after step 2 comes first and the
        // answers are 0, 1, 1, 1.
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            meter.step(1);
            answers.push_back(meter.isCancelled());
        }
        EXPECT_EQ(answers, c.answers) << c.what;
    }
}

// SIGINT as the terminal display's caller set it up; put back afterwards.
class SigintTest : public ::testing::Test {
protected:
    // A null new action only reads the present one, so SIGINT is saved without being changed.
    void SetUp() override { sigaction(SIGINT, nullptr, &saved); }
    void TearDown() override { sigaction(SIGINT, &saved, nullptr); }
    static void install(void (*handler)(int)) {
        // The zeroed structure leaves all flags off, so the handler stays installed after a signal
        // instead of falling back to the default.
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
    }
    // A function returning the handler now installed; it only reads, so it can be called between
    // the steps of a test.
    static void (*current())(int) {
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        return now.sa_handler;
    }
    struct sigaction saved {};
};

// A signal handler may portably write only a few kinds of object, and volatile sig_atomic_t is one
// of them.
volatile std::sig_atomic_t callerHandled = 0;
void callerHandler(int) {
    callerHandled = 1;
}

TEST_F(SigintTest, CtrlCCancelsWhileTheDisplayLivesAndTheOldHandlerReturns) {
    install(callerHandler);
    callerHandled = 0;
    {
        auto display = std::make_shared<TerminalMeterDisplay>();
        setMeterDisplay(display);
        TMetrDlg meter;
        EXPECT_EQ(meter.isCancelled(), 0);
        // raise() returns only after the handler has run, so the checks that follow need no
        // waiting.
        std::raise(SIGINT);
        EXPECT_EQ(display->isCancelled(), 1);
        EXPECT_EQ(meter.isCancelled(), 1);
        EXPECT_EQ(callerHandled, 0);
        display->resetCancel();
        // The display is asked directly, because the meter has already settled on cancelled and
        // would still answer 1 after the reset.
        EXPECT_EQ(display->isCancelled(), 0);
        // The installed reference has to go too; otherwise the display would outlive the scope and
        // the caller's handler would not be back for the check below.
        setMeterDisplay(nullptr);
    }
    EXPECT_EQ(current(), &callerHandler);
    std::raise(SIGINT);
    EXPECT_EQ(callerHandled, 1);
}

TEST_F(SigintTest, NestedDisplaysShareTheHandlerAndTheLastPutsItBack) {
    install(callerHandler);
    auto outer = std::make_unique<TerminalMeterDisplay>();
    auto inner = std::make_unique<TerminalMeterDisplay>();
    // One signal has to be seen by both displays, not only by the one made last.
    std::raise(SIGINT);
    EXPECT_EQ(inner->isCancelled(), 1);
    EXPECT_EQ(outer->isCancelled(), 1);
    inner.reset();
    // The outer display is still alive, so the caller's handler must not return yet.
    EXPECT_NE(current(), &callerHandler);
    outer.reset();
    EXPECT_EQ(current(), &callerHandler);
    // A display made afterwards starts afresh.
    TerminalMeterDisplay later;
    EXPECT_EQ(later.isCancelled(), 0);
}

TEST_F(SigintTest, AnIgnoredCtrlCStaysIgnored) {
    install(SIG_IGN);
    TerminalMeterDisplay display;
    // With SIG_IGN in place the signal is dropped; had the display put in its own handler, this
    // would count as a cancel.
    std::raise(SIGINT);
    EXPECT_EQ(display.isCancelled(), 0);
    EXPECT_EQ(current(), SIG_IGN);
}

TEST_F(SigintTest, ASecondCtrlCEndsTheProgramAsBefore) {
    // This style runs the test program afresh for the child instead of continuing from a bare
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    install(SIG_DFL);
    // The first signal must only cancel, or the child leaves with code 3. The second must kill it;
    // a child that survives leaves with code 0, which does not match the expected death by SIGINT.
    EXPECT_EXIT(
        {
            TerminalMeterDisplay display;
            std::raise(SIGINT);
            if (display.isCancelled() != 1) std::_Exit(3);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(TerminalMeter, SilentWhenNotATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        TerminalMeterDisplay display(fds[1]);
        EXPECT_FALSE(display.drawing());
        TMetrDlg meter;
        meter.show();
        meter.setRange(2);
        display.update(meter);
        display.closed(meter);
    }
    // The write end must be closed first: with it open, reading the empty pipe would block instead
    // of reporting the end with 0.
    close(fds[1]);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0);  // nothing was written
    close(fds[0]);
}

TEST(TerminalMeter, DrawsALineOnATerminal) {
    // A pseudo-terminal stands in for the screen: the display writes to the slave side and the
    // test reads it back from the master. O_NOCTTY keeps it from becoming the controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct winsize size {};
    // The joined title, label and text take 60 characters, so 120 columns leave room for them as
    // well as the count.
    size.ws_col = 120;
    size.ws_row = 24;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    {
        TerminalMeterDisplay display(slave);
        EXPECT_TRUE(display.drawing());
        TMetrDlg meter(nullptr, 0, nullptr, "Merging albums", 1);
        display.update(meter);  // not shown yet: nothing drawn
        meter.show();
        meter.setLabel("Merging album FAMILY.ALB");
        meter.setText("Merging pictures");
        meter.setRange(10);
        meter.step(3);
        display.update(meter);
        display.closed(meter);
    }
    // With the slave closed, reading the master hands over what is buffered and then stops with 0
    // or an error, which ends the loop below.
    close(slave);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) out.append(buffer, std::size_t(n));
    close(master);
    EXPECT_NE(out.find("Merging albums - Merging album FAMILY.ALB - Merging pictures"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("3/10"), std::string::npos) << out;
    // Finding the carriage return at index 0 also shows that nothing was written ahead of the
    // first drawn line.
    EXPECT_EQ(out.find("\r"), 0u) << out;  // drawn in place
    EXPECT_NE(out.find('\n'), std::string::npos) << out;
}

TEST(TerminalMeter, LineFitsTheWidthWithoutSplittingACharacter) {
    TMetrDlg meter(nullptr, 0, nullptr, "Über", 1);
    meter.show();
    meter.setLabel("Ölgemälde und Äpfel aus dem Süden, sehr viele davon");
    meter.setRange(8);
    meter.step(2);
    const std::string wide = TerminalMeterDisplay::formatLine(meter, 200, false);
    EXPECT_NE(wide.find("[######"), std::string::npos) << wide;
    EXPECT_NE(wide.find("] 2/8"), std::string::npos) << wide;
    for (int columns = 1; columns <= 80; ++columns) {
        const std::string line = TerminalMeterDisplay::formatLine(meter, columns, true);
        // The limit is counted in bytes and leaves one column free: 80 columns allow 79 bytes, and
        // a single column allows only an empty line.
        EXPECT_LE(line.size(), std::size_t(columns > 1 ? columns - 1 : 0)) << columns;
        // No sequence cut in two: the line ends on a character boundary.
        if (!line.empty()) {
            // Walks back over UTF-8 continuation bytes (10xxxxxx) until line[i - 1] is the lead
            // byte of the last character.
            std::size_t i = line.size();
            while (i > 0 && (static_cast<unsigned char>(line[i - 1]) & 0xC0) == 0x80) --i;
            ASSERT_GT(i, 0u);
            const auto lead = static_cast<unsigned char>(line[i - 1]);
            // The lead byte tells how long the character should be. For a final "Ö" (C3 96) the
            // lead is C3, so 2 bytes are wanted and 2 are counted; a cut after C3 would count only
            // 1.
            const std::size_t want = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            EXPECT_EQ(line.size() - (i - 1), want) << columns << ": " << line;
        }
    }
}

TEST(TerminalMeter, TheHostsFilterShowsTheWords) {
    TMetrDlg meter(nullptr, 0, nullptr, "Merging", 1);
    meter.show();
    // The escapes end where they should because neither "]" nor "." is a hexadecimal digit.
    meter.setLabel("evil\x1b]0;title\x07.alb");
    meter.setRange(4);
    const auto filter = [](const std::string& text) {
        std::string out;
        for (char c : text)
            out += static_cast<unsigned char>(c) < 0x20 ? std::string("?") : std::string(1, c);
        return out;
    };
    // The filter turns both control bytes into "?" and leaves the printable remainder of the
    // sequence as plain words.
    const std::string line = TerminalMeterDisplay::formatLine(meter, 200, false, filter);
    EXPECT_NE(line.find("Merging - evil?]0;title?.alb ["), std::string::npos) << line;
    EXPECT_NE(TerminalMeterDisplay::formatLine(meter, 200, false).find('\x1b'), std::string::npos)
        << "no filter: as they are";
}

}  // namespace
