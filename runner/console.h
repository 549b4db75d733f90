// The console the encoder's shell uses as its standard input, output and error.
#pragma once

#include <string>
#include <string_view>

namespace kovrel::runner {

struct ConsoleDescription {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::string_view title;
    bool close_button = false;    // CLOSE
    bool open_on_output = false;  // AUTO
    bool wait_at_exit = false;    // WAIT
};

// The console Kovrel opens at start-up: CON:300/1000/600/500/"encoding..."/CLOSE/AUTO/WAIT.
inline constexpr ConsoleDescription console_description{
    .left = 300,
    .top = 1000,
    .width = 600,
    .height = 500,
    .title = "encoding...",
    .close_button = true,
    .open_on_output = true,
    .wait_at_exit = true,
};

// What one pass's shell gets as its console.
struct Console {
    // A terminal (the window's pty slave) that becomes the shell's controlling terminal in a session of its
    // own. Empty: the shell inherits Kovrel's standard input, output and error (kovrel-cli's terminal) and runs
    // in a process group of its own.
    std::string terminal_path;
};

}  // namespace kovrel::runner
