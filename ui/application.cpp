#include "ui/application.h"

#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/message_sink.h"
#include "runner/console.h"
#include "ui/console/console_window.h"
#include "ui/font_config_load.h"
#include "ui/interrupt_notifier.h"
#include "ui/main_window.h"

namespace kovrel::ui {
namespace {

constexpr std::string_view start_failed_message = "cant init libs or/and mainwinclass\n";

// Qt gets an argument vector of its own: Kovrel takes no arguments, and none of the user's reaches Qt.
int qt_argc = 1;
char qt_program_name[] = "kovrel";
char* qt_argv[] = {qt_program_name, nullptr};

QtMessageHandler handler_before_start = nullptr;

// While the QApplication is made, Qt's fatal error (no platform plugin could start, as with no display) ends
// Kovrel as a failed start-up instead of an abort. Nothing has been acquired before the libraries.
void start_up_message_handler(QtMsgType type, const QMessageLogContext& where, const QString& message) {
    if (handler_before_start != nullptr) {
        handler_before_start(type == QtFatalMsg ? QtCriticalMsg : type, where, message);
    }
    if (type == QtFatalMsg) {
        [[maybe_unused]] const ssize_t written =
            ::write(STDOUT_FILENO, start_failed_message.data(), start_failed_message.size());
        std::_Exit(exit_start_failed);
    }
}

bool open_libraries(AppContext& context) {
    // The font configuration loads while Qt connects to the display; it is there before the first widget.
    const FontConfigLoad fonts;
    handler_before_start = qInstallMessageHandler(start_up_message_handler);
    context.app = std::make_unique<QApplication>(qt_argc, qt_argv);
    qInstallMessageHandler(handler_before_start);
    // Kovrel ends by its close button or Ctrl-C, never because a window was hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    return true;
}

}  // namespace

void describe_application() {
    QApplication::setApplicationName(QLatin1String(application_title));
    // The version is the project's, from CMake.
    QApplication::setApplicationVersion(QStringLiteral("$VER: " KOVREL_VERSION));
    // No display name: Qt would append it to every window title, and the console is titled "encoding..." alone.
    QApplication::setDesktopFileName(QStringLiteral("kovrel"));
}

AppContext::AppContext() = default;

AppContext::~AppContext() {
    free_resources(*this);
}

bool init_resources(AppContext& context) {
    return open_libraries(context) && acquire_resources(context);
}

bool acquire_resources(AppContext& context) {
    context.interrupt = InterruptNotifier::install();
    if (context.interrupt == nullptr) {
        return false;
    }
    context.reply_port = runner::ReplyPort::create();
    if (context.reply_port == nullptr) {
        return false;
    }
    context.run_message = std::make_unique<runner::RunMessage>();
    context.encoder = std::make_unique<runner::EncoderProcess>(*context.reply_port, *context.run_message);
    context.console = ConsoleWindow::create(runner::console_description);
    if (context.console == nullptr) {
        return false;
    }
    context.console_handle = context.console->console();
    // A stop signal ends Kovrel at once: it ends the main loop, and the console's WAIT at shut-down does not start,
    // or ends when the signal comes while it runs.
    QObject::connect(context.interrupt.get(), &InterruptNotifier::interrupted, context.console.get(),
                     &ConsoleWindow::end_wait);
    return true;
}

void free_resources(AppContext& context) {
    context.encoder.reset();  // stops a shell that still runs
    if (context.console != nullptr) {
        context.console->shut_down();  // WAIT, until the user closes the console or a stop signal comes
        context.console.reset();
        context.console_handle = {};
    }
    context.run_message.reset();
    context.reply_port.reset();
    context.interrupt.reset();
    context.app.reset();
}

MainLoop::MainLoop(AppContext& context)
    : context_(context), port_notifier_(context.reply_port->fd(), QSocketNotifier::Read) {
    connect(&port_notifier_, &QSocketNotifier::activated, this, &MainLoop::take_completion);
    connect(context.window, &MainWindow::close_requested, this, &MainLoop::end);
    connect(context.interrupt.get(), &InterruptNotifier::interrupted, this, &MainLoop::end);
}

void MainLoop::end() {
    // Not QCoreApplication::quit(): that first closes every window, which would take the console away from its
    // WAIT and, during a job, ask the close question on Ctrl-C. The windows are shut-down's business.
    QCoreApplication::exit(exit_ok);
}

int MainLoop::run() {
    return QCoreApplication::exec();
}

void MainLoop::take_completion() {
    // A wake-up with no message does nothing.
    const runner::RunMessage* message = context_.reply_port->get_msg();
    if (message == nullptr) {
        return;
    }
    const int32_t result = message->result;
    context_.window->pass_completed(*message);
    emit completion_taken(result);
}

int run_kovrel() {
    // A standard output whose reader has gone must not end Kovrel at its next status line: the write fails
    // instead, and the end says so.
    std::signal(SIGPIPE, SIG_IGN);
    core::StreamSink out(stdout);
    AppContext context;
    if (!init_resources(context)) {
        out.write(start_failed_message);
        free_resources(context);
        return exit_start_failed;
    }
    std::unique_ptr<MainWindow> window = MainWindow::create(&context, out);
    if (window == nullptr) {
        out.write("cant create app\n");
        free_resources(context);
        return exit_start_failed;
    }
    context.window = window.get();
    describe_application();

    {
        MainLoop loop(context);
        window->show();
        loop.run();
    }

    shut_down(context, std::move(window));
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fputs("kovrel: cannot write to standard output\n", stderr);
        return exit_output_lost;
    }
    return exit_ok;
}

void shut_down(AppContext& context, std::unique_ptr<MainWindow> window) {
    window->stop_job_for_exit();
    window->close_window();
    window.reset();
    context.window = nullptr;
    free_resources(context);
}

}  // namespace kovrel::ui
