/*
 * Carries out the window's saves and loads of settings files and reports how each went. A save, a
 * load or a preset goes through run_file_step, which collects the step's messages, adds a closing
 * line and then either clears the outcome bar's problem or shows the collected text there. Only
 * after success do the callers emit their signals, and save_to and load_from also move
 * current_file_. The start-up load takes its own path, because a missing default file is no
 * problem to show.
 */
#include "ui/settings_file_steps.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "prefs/settings_file.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"
#include "ui/presets.h"
#include "ui/window_job.h"
#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

// What the window's title calls a settings file.
QString shown_name(const std::string& path) {
    // Compares the path as typed, not the file it resolves to: "ENVARC:Kovrel.prefs" gives an
    // empty name, "/tmp/film.prefs" gives "film.prefs".
    return path == prefs::default_settings_path ? QString() : QFileInfo(to_qstring(path)).fileName();
}

// Passes messages on to the window's sink and keeps them, so that a failure can be told in the bar as printed.
class KeptMessages final : public core::MessageSink {
  public:
    explicit KeptMessages(core::MessageSink& out) : out_(out) {}
    void write(std::string_view text) override {
        out_.write(text);
        text_.append(text);
    }
    QString text() const { return to_qstring(text_); }

  private:
    // Held by reference, so the sink must outlive this object; each instance here is local to one
    // call, which keeps one step's text out of the next one's.
    core::MessageSink& out_;
    std::string text_;
};

}  // namespace

SettingsFileSteps::SettingsFileSteps(const WindowRefs& refs, core::FieldAccess& fields, WindowJob& job,
                                     core::MessageSink& out)
    : fields_(fields), job_(job), refs_(refs), out_(out), current_file_(prefs::default_settings_path) {
    // The path is read from the field when the signal arrives, not when the connection is made.
    connect(refs_.save_requester, &HiddenPathRequester::acknowledged, this,
            [this] { save_to(fields_.text(core::field("save_path"))); });
    connect(refs_.load_requester, &HiddenPathRequester::acknowledged, this,
            [this] { load_from(fields_.text(core::field("load_path"))); });
    connect(refs_.save_requester, &HiddenPathRequester::too_long, this,
            [this](const QString& path) { refuse_too_long(path, save_failed_line); });
    connect(refs_.load_requester, &HiddenPathRequester::too_long, this,
            [this](const QString& path) { refuse_too_long(path, load_failed_line); });
}

void SettingsFileSteps::load_default_file() {
    KeptMessages messages(out_);
    if (prefs::load_settings_file(fields_, prefs::default_settings_path, messages)) {
        messages.write(default_loaded_line);
        emit settings_named({}, false);
        return;
    }
    // Comes before the signal, so that the fields already hold the fallback when listeners hear of
    // it.
    core::apply_fallback(fields_);
    messages.write(default_load_failed_line);
    emit settings_named({}, false);
    // On a first start there is no file yet, and nothing wrong.
    std::error_code error;
    // With the error_code overload a failed check does not throw but counts as no file: the bar
    // stays as it is, though the messages have been printed.
    if (std::filesystem::exists(platform::resolve_path(prefs::default_settings_path), error)) {
        job_.tell_problem(messages.text());
    }
}

void SettingsFileSteps::save_to(const std::string& path) {
    if (run_file_step(
            [this, &path](core::MessageSink& messages) { return prefs::save_settings_file(fields_, path, messages); },
            saved_ok_line, save_failed_line)) {
        // Reached only on success, so a failed save leaves the former file current.
        current_file_ = path;
        emit settings_file_used(to_qstring(path));
        emit settings_named(shown_name(path), false);
    }
}

void SettingsFileSteps::load_from(const std::string& path) {
    if (run_file_step(
            [this, &path](core::MessageSink& messages) { return prefs::load_settings_file(fields_, path, messages); },
            load_ok_line, load_failed_line)) {
        current_file_ = path;
        emit settings_file_used(to_qstring(path));
        emit settings_named(shown_name(path), false);
    }
}

void SettingsFileSteps::load_preset_file(const QString& name, const std::string& path) {
    if (run_file_step([this, &path](core::MessageSink& messages) { return load_preset(fields_, path, messages); },
                      load_ok_line, load_failed_line)) {
        // current_file_ stays as it was, so a preset does not become the file that "save" writes.
        emit settings_named(name, true);
    }
}

bool SettingsFileSteps::run_file_step(const std::function<bool(core::MessageSink&)>& step, std::string_view worked_line,
                                      std::string_view failed_line) {
    KeptMessages messages(out_);
    if (step(messages)) {
        messages.write(worked_line);
        refs_.outcome_bar->clear_problem();
        return true;
    }
    // Written before the text is taken, so that the bar's text ends with this line too.
    messages.write(failed_line);
    job_.tell_problem(messages.text());
    return false;
}

void SettingsFileSteps::refuse_too_long(const QString& path, std::string_view failed_line) {
    // Every path field holds the same number of bytes.
    KeptMessages messages(out_);
    // Counts encoded bytes, not characters: in UTF-8 "é" counts as two.
    messages.write("the path is too long (" + std::to_string(QFile::encodeName(path).size()) + " bytes, at most " +
                   std::to_string(core::field("srcfile").max_bytes) + ")\n");
    messages.write(failed_line);
    job_.tell_problem(messages.text());
}

}  // namespace kovrel::ui
