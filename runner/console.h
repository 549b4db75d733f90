// The console the encoder's shell uses as its standard input, output and error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kovrel::runner {

// The console description Kovrel opens at start-up.
inline constexpr std::string_view console_description = "CON:300/1000/600/500/\"encoding...\"/CLOSE/AUTO/WAIT";

struct ConsoleDescription {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::string title;
    bool close_button = false;    // CLOSE
    bool open_on_output = false;  // AUTO
    bool wait_at_exit = false;    // WAIT
};

std::optional<ConsoleDescription> parse_console_description(std::string_view description);

// What one pass's shell gets as its console.
struct Console {
    // A terminal (the window's pty slave) that becomes the shell's controlling terminal in a session of its
    // own. Empty: the shell inherits Kovrel's standard input, output and error (kovrel-cli's terminal) and runs
    // in a process group of its own.
    std::string terminal_path;
};

}  // namespace kovrel::runner
