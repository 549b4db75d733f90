// A real main window with its real resources (reply port, encoder process slot, CommandBuffer, console window),
// in a temporary home so that no user file is touched.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "core/message_sink.h"
#include "core/settings.h"
#include "ui/app_context.h"
#include "ui/main_window.h"
#include "ui/test_seams.h"

namespace kovrel::ui::testing {

// Points HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and the session bus into a fresh folder and makes it the current
// directory; call once, early.
class TemporaryHome {
  public:
    TemporaryHome();
    QString path() const { return folder_.path(); }
    QString file(const QString& name) const { return folder_.filePath(name); }
    // "ENVARC:Kovrel.prefs" as the window resolves it.
    QString default_settings_file() const;

  private:
    QTemporaryDir folder_;
};

class WindowUnderTest {
  public:
    WindowUnderTest();   // builds the window, which runs its set-up (messages in out())
    ~WindowUnderTest();  // shuts down as Kovrel does, closing the console window as a user would
    MainWindow& window() { return *window_; }
    AppContext& context() { return context_; }
    core::StringSink& out() { return out_; }
    // Shut-down now (once); the window is gone afterwards, and with it every answer the test left for it in the
    // test seams.
    void shut_down();
    // Whether shut_down closes a console that waits for the user, as a user would at once (the default).
    void set_console_closed_at_shut_down(bool closed) { console_closed_ = closed; }

  private:
    core::StringSink out_;
    AppContext context_;
    std::unique_ptr<MainWindow> window_;
    bool console_closed_ = true;
};

// Writes `settings` as a settings file with the first `lines` lines.
void write_settings_file(const QString& path, const core::EncodeSettings& settings, int lines = 80);
std::string read_file(const QString& path);

// Runs `program` with `arguments` and gives its standard output, or "failed: " and its standard error.
QString run_tool(const QString& program, const QStringList& arguments);

// Has the offscreen platform show one screen of `width` x `height`, described in a configuration file in
// `folder`; before the QApplication is made. False when the file cannot be written.
bool use_offscreen_screen(const QTemporaryDir& folder, const char* name, int width, int height);

}  // namespace kovrel::ui::testing
