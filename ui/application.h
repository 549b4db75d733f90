// Kovrel's frame: start-up in a fixed order, the main loop, and shut-down.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <cstdint>
#include <memory>

#include "ui/app_context.h"

namespace kovrel::ui {

inline constexpr const char* application_title = "Kovrel";

inline constexpr int exit_ok = 0;
inline constexpr int exit_start_failed = 25;
inline constexpr int exit_output_lost = 1;  // standard output could not be written, as with kovrel-cli

// Opens the libraries, that is creates the QApplication on a display, then acquire_resources. Stops at the first
// failure and releases nothing itself. With no display Qt cannot start; that is a failure too, never an abort.
bool init_resources(AppContext& context);
// What follows the libraries, in order: Ctrl-C's pipe, the reply port, the RunMessage with the encoder process
// slot, the CommandBuffer and the console window.
bool acquire_resources(AppContext& context);
// Releases what is set, in the reverse order of acquiring it; safe on a partly filled context. A console window
// on screen holds this up until the user closes it, or a stop signal (Ctrl-C, SIGHUP, SIGTERM) comes.
void free_resources(AppContext& context);

// The application's name, version and desktop file.
void describe_application();

// The main loop's sources besides Qt's own events: the reply port, whose RunMessage goes through the completion
// rule, and the end of the loop by the window's close button or Ctrl-C.
class MainLoop final : public QObject {
    Q_OBJECT
  public:
    explicit MainLoop(AppContext& context);
    int run();

  signals:
    // A RunMessage was taken from the reply port and its completion rule has run.
    void completion_taken(int32_t result);

  private:
    void take_completion();
    void end();

    AppContext& context_;
    QSocketNotifier port_notifier_;
};

// Shut-down after the main loop: a pass still running is stopped and waited for (its temporary file removed as
// the end of a job does), the window is closed and disposed of, then the resources are released.
void shut_down(AppContext& context, std::unique_ptr<MainWindow> window);

// The entry routine; Kovrel takes no arguments. Returns the exit code.
int run_kovrel();

}  // namespace kovrel::ui
