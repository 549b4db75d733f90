// The window's saves and loads of settings files, and the lines it prints for them: a failure is told in the
// outcome bar as printed, a success lets a problem shown there go.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <string_view>

#include "core/field_access.h"
#include "core/message_sink.h"

namespace kovrel::ui {

class WindowJob;
struct WindowRefs;

// The lines of a save's or a load's end, as printed.
inline constexpr std::string_view saved_ok_line = "saved ok\n";
inline constexpr std::string_view save_failed_line = "save went wrong\n";
inline constexpr std::string_view load_ok_line = "load ok\n";
inline constexpr std::string_view load_failed_line = "load went wrong\n";
// The default settings file's at start-up.
inline constexpr std::string_view default_loaded_line = "loaded ok\n";
inline constexpr std::string_view default_load_failed_line = "load def file failed\n";

class SettingsFileSteps final : public QObject {
    Q_OBJECT
  public:
    // Saves and loads `fields`; the save and load requesters of `refs` start them, and a problem goes to `job`'s bar.
    SettingsFileSteps(const WindowRefs& refs, core::FieldAccess& fields, WindowJob& job, core::MessageSink& out);

    // Start-up's load of the default settings file, or the fallback when it cannot be loaded.
    void load_default_file();

    // Writes the settings to, or loads them from, the settings file at `path`, as the buttons do; when that worked,
    // settings_file_used reports the path.
    void save_to(const std::string& path);
    void load_from(const std::string& path);
    // Runs a save or a load and prints the line for its result. A failure is told in the bar as printed; a success
    // lets a problem shown there go. True when it worked.
    bool run_file_step(const std::function<bool(core::MessageSink&)>& step, std::string_view worked_line,
                       std::string_view failed_line);
    // Loads the preset `name` from the settings file at `path` (load_preset); when that worked, settings_named
    // reports it.
    void load_preset_file(const QString& name, const std::string& path);
    // A path picked that does not fit its field is refused, rather than cut to name another file: told as a
    // failure that ends with `failed_line` (none for a path that is no settings file's).
    void refuse_too_long(const QString& path, std::string_view failed_line);

    // What "save" writes: the settings file last loaded or saved, at first the default one.
    const std::string& current_file() const { return current_file_; }

  signals:
    // A settings file was loaded from, or saved to, `path` (as typed: "ENVARC:Kovrel.prefs" for the default).
    void settings_file_used(const QString& path);
    // The settings the pages hold are now those of `name`: a settings file loaded or saved (its file name; empty
    // for the default one, which is no one's), or a preset loaded (its name), which leaves the fields presets
    // keep as they were. Start-up's default file too, whether it loaded or the fallback took its place.
    void settings_named(const QString& name, bool preset);

  private:
    core::FieldAccess& fields_;
    WindowJob& job_;
    const WindowRefs& refs_;
    core::MessageSink& out_;
    std::string current_file_;
};

}  // namespace kovrel::ui
