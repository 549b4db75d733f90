// Passes of the real mencoder, started by the runner, on the console window's pty.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSocketNotifier>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/command_line.h"
#include "core/message_sink.h"
#include "runner/encoder_process.h"
#include "runner/reply_port.h"
#include "ui/console/console_window.h"

namespace kovrel::ui {
namespace {

// Limit in milliseconds for a single wait. run_pass waits several times, so a pass may take longer
// in all.
constexpr int guard_ms = 60000;

// The window supplies the console, the process runs the pass on it, and the port receives the
// completion.
class ConsoleEncodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        ASSERT_NE(port_, nullptr);
        // The process id keeps test runs that go on at the same time out of each other's folder.
        folder_ = std::filesystem::temp_directory_path() / ("kovrel-console-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // Two seconds at 25 frames a second make a clip of 50 frames.
        const std::string make_clip =
            "/usr/bin/ffmpeg -hide_banner -loglevel error -f lavfi -i "
            "testsrc=size=160x120:rate=25 -t 2 -c:v mpeg4 '" +
            (folder_ / "clip.avi").string() + "'";
        ASSERT_EQ(std::system(make_clip.c_str()), 0);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Runs one pass through the runner; returns once its completion has arrived at the reply port and the
    // console shows `marker`, which the pass prints last.
    runner::RunMessage* run_pass(const std::string& output_name, const QString& marker) {
        // The status is saved before echo replaces $?, then handed on by exit, so the completion
        // carries mencoder's result and not echo's.
        const std::string command = "cd '" + folder_.string() +
                                    "' && mencoder clip.avi -ovc lavc -lavcopts vcodec=mpeg4 -nosound -o " +
                                    output_name + "; status=$?; echo " + marker.toStdString() + "; exit $status";
        command_ = core::CommandBuffer{};
        // string::copy adds no terminator, hence the fresh buffer and the byte held back. A longer
        // command would be cut short.
        command.copy(command_.bytes.data(), command_.size - 1);
        // Watching starts before the pass does, so a quick completion is not missed.
        QSocketNotifier completion(port_->fd(), QSocketNotifier::Read);
        QSignalSpy completed(&completion, &QSocketNotifier::activated);
        core::StringSink out;
        if (!process_.start(command_, console_, out)) {
            ADD_FAILURE() << out.text();
            return nullptr;
        }
        if (!completed.wait(guard_ms)) {
            ADD_FAILURE() << "no completion";
            return nullptr;
        }
        // Completion and output travel separately, so the last output may still be on its way. The
        // text is checked before each wait, as the marker may be there already.
        while (!window_->screen_text().contains(marker)) {
            QSignalSpy arrived(window_.get(), &ConsoleWindow::output_arrived);
            if (!arrived.wait(guard_ms)) {
                ADD_FAILURE() << "no " << marker.toStdString();
                return nullptr;
            }
        }
        // One message_ serves both passes, so a result is read before the next pass starts.
        return port_->get_msg();
    }

    // Counts lines, not occurrences, over the scrollback and the screen together; a progress line
    // rewritten in place counts once.
    int lines_containing(const QString& text) const {
        int count = 0;
        for (const QString& line : window_->scrollback_text() + window_->screen_text().split(u'\n')) {
            count += line.contains(text) ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<ConsoleWindow> window_ = ConsoleWindow::create(runner::console_description);
    // Members are initialised in the order declared: window_ must precede console_, and port_ and
    // message_ must precede process_.
    runner::Console console_ = window_ != nullptr ? window_->console() : runner::Console{};
    std::unique_ptr<runner::ReplyPort> port_ = runner::ReplyPort::create();
    runner::RunMessage message_;
    core::CommandBuffer command_;
    runner::EncoderProcess process_{*port_, message_};
    std::filesystem::path folder_;
};

TEST_F(ConsoleEncodeTest, EveryPassShowsTheEncodersProgressOnOneLineOfTheSameConsole) {
    window_->begin_job("job: 2 passes -> second.avi");
    ASSERT_FALSE(window_->isVisible()) << "AUTO: the console opens on the encoder's output";
    const runner::RunMessage* first = run_pass("first.avi", "end-of-first-pass");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->result, 1);
    EXPECT_EQ(first->exit_status, 0);
    EXPECT_TRUE(window_->isVisible());
    // mencoder rewrites its progress line with '\r' once a frame (51 times here); a message in between starts a
    // new one.
    const int progress_lines = lines_containing("Pos:");
    EXPECT_GE(progress_lines, 1);
    EXPECT_LE(progress_lines, 2) << window_->screen_text().toStdString();
    EXPECT_EQ(lines_containing("Video stream:"), 1) << window_->screen_text().toStdString();
    // The job's separator is the first line, and the encoder's output begins on the next.
    EXPECT_TRUE(
        window_->terminal().line_text(0).startsWith(QStringLiteral("\u2500\u2500 job: 2 passes -> second.avi ")));
    EXPECT_TRUE(window_->terminal().line_text(1).startsWith("MEncoder"))
        << window_->terminal().line_text(1).toStdString();

    // Closing the window between passes shows that the second pass's output opens it again.
    window_->close();
    ASSERT_FALSE(window_->isVisible());
    const runner::RunMessage* second = run_pass("second.avi", "end-of-second-pass");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->exit_status, 0);
    EXPECT_TRUE(window_->isVisible());
    // The second pass adds at least one progress line and at most as many as the first: after 2
    // lines, the total may be 3 or 4.
    EXPECT_GT(lines_containing("Pos:"), progress_lines);
    EXPECT_LE(lines_containing("Pos:"), 2 * progress_lines);
    EXPECT_EQ(lines_containing("Video stream:"), 2);
    EXPECT_EQ(lines_containing("end-of-first-pass"), 1) << "the first pass's output is kept";
}

}  // namespace
}  // namespace kovrel::ui
