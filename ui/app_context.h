// AppContext: what the entry routine acquires at start-up, in this order, and releases at the end.
#pragma once

#include <memory>

#include "runner/console.h"
#include "runner/encoder_process.h"
#include "runner/reply_port.h"

class QApplication;

namespace kovrel::ui {

class ConsoleWindow;
class InterruptNotifier;
class MainWindow;

struct AppContext {
    AppContext();
    ~AppContext();  // releases what is still held, as free_resources does
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    MainWindow* window = nullptr;  // owned by the entry routine
    // The application on a display: what the system libraries stand for. Null when a caller (a test) has made
    // the QApplication itself.
    std::unique_ptr<QApplication> app;
    std::unique_ptr<InterruptNotifier> interrupt;  // Ctrl-C, one of the main loop's wake-ups
    std::unique_ptr<runner::ReplyPort> reply_port;
    std::unique_ptr<runner::RunMessage> run_message;
    // The encoder process slot; it goes before the message and the port it was made with.
    std::unique_ptr<runner::EncoderProcess> encoder;
    std::unique_ptr<ConsoleWindow> console;
    // What a pass's shell gets as its console: the console window's terminal, or with no console window (as in
    // some tests) Kovrel's own standard input, output and error.
    runner::Console console_handle;
};

}  // namespace kovrel::ui
