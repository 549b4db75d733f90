// The window's part in an encoding job, over the one run every front end shares (runner::JobRun): learning what the
// job's checks need off the GUI thread, the question before a destination is replaced, the busy page with the job's
// progress, and the outcome bar and the desktop's notification at its end.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_outcome.h"
#include "core/message_sink.h"
#include "core/settings.h"
#include "platform/event_flag.h"
#include "runner/job_run.h"
#include "ui/desktop_notifier.h"
#include "ui/off_thread.h"
#include "ui/test_seams.h"

class QWidget;

namespace kovrel::ui {

struct WindowRefs;

// The settings a refusal names, by their field names: the field it tells the user to change, with the check mark of
// a lavc option it names. None for a refusal that names no setting (a file in the working folder).
std::vector<std::string_view> refusal_fields(std::string_view refusal);

// What the bar says when "play" or "open folder" finds nothing on the desktop to open `path` with.
QString cannot_open_text(const QString& path);

// Where the running job's progress text goes: the busy page's text.
class BusyTextSink final : public core::MessageSink {
  public:
    explicit BusyTextSink(const WindowRefs& refs) : refs_(refs) {}
    void write(std::string_view text) override;

  private:
    const WindowRefs& refs_;
};

// The queue's part in the window's jobs, which the queue runner plays: while the queue runs, the passes and the end
// of a job are the queue's to tell.
class QueuedJobs {
  public:
    virtual bool queue_running() const = 0;
    // The user is stopping the running job.
    virtual void job_stopping() = 0;
    virtual void pass_started(long pass, int32_t count) = 0;
    // The queue's job has ended, or was kept from starting.
    virtual void job_ended(const core::JobOutcome& outcome) = 0;

  protected:
    ~QueuedJobs() = default;
};

class WindowJob final : public QObject {
    Q_OBJECT
  public:
    // How many of the encoder's last lines the outcome bar shows for a failed pass.
    static constexpr int failed_lines_shown = 4;

    // `window` is the main window, whose tree `refs` holds; the job's lines go to `out`.
    WindowJob(QWidget& window, const WindowRefs& refs, core::MessageSink& out);
    // Stops a long read of a source at once, and waits for it.
    ~WindowJob() override;
    WindowJob(const WindowJob&) = delete;
    WindowJob& operator=(const WindowJob&) = delete;

    void set_queue(QueuedJobs* queue) { queue_ = queue; }

    // Learns what the job's checks need off the GUI thread (the encoder's forms, the files, the source), then plans
    // the job on it; asks before writing over an existing destination, then starts it. The destination must not
    // be any of `other_sources`. Nothing while a job runs or is on its way.
    void start_job(const core::EncodeSettings& settings, const std::vector<std::string>& other_sources);
    // Stops the running pass's encoder group; the job then ends as stopped (saying `why`, when the user did not
    // ask for the stop).
    void stop_job(std::string why = {});
    // The main loop's completion rule, with the RunMessage taken from the reply port.
    void pass_completed(const runner::RunMessage& message);
    // Shut-down during a pass: stops the encoder's process group, waits for its RunMessage and removes the
    // temporary file as the end of a job does. Does nothing while idle.
    void stop_job_for_exit();

    bool running() const { return run_.running(); }
    // A job runs, or is on its way.
    bool busy() const { return learning_.busy() || run_.running(); }
    // Shut-down has stopped the running job.
    bool exiting() const { return exiting_; }

    // The busy page in place of the settings pages, and back.
    void show_busy_page();
    void show_settings_pages();

    // Shows a problem in the bar in place of anything there, as it was printed.
    void tell_problem(const QString& printed);
    // Hides the bar, and with it the failed job it showed.
    void clear_outcome();
    // Tells the desktop, for a user who is in another window.
    void notify(const QString& summary, const QString& body) const;

  signals:
    // A job ended, or was refused: its outcome line, as printed.
    void outcome_reported(const QString& line);

  private:
    void encode_with(const core::EncodeSettings& settings, const runner::JobInputs& inputs);
    ReplaceAnswer ask_to_replace(const std::string& destination);
    // Shows what the run did: a pass that started, or the job's end.
    void show_run_event(const runner::RunEvent& event);
    void job_ended(const core::JobOutcome& outcome);
    // Hands the file or folder to the desktop, and says so in the bar when nothing there can open it.
    void open_on_desktop(const QString& path);
    // A refusal shown goes once a setting it names changes: the user has done what it asked.
    void follow_settings_for_refusal();
    void setting_changed(std::string_view field_name);
    // Listens for the job watcher's end while a pass runs, and only then.
    void watch_job_watcher(bool on);
    // The job watcher has ended (killed from outside): the job is stopped as by "stop" rather than run unwatched.
    void job_watcher_ended();
    bool queue_running() const { return queue_ != nullptr && queue_->queue_running(); }

    QWidget& window_;
    const WindowRefs& refs_;
    core::MessageSink& out_;
    QueuedJobs* queue_ = nullptr;
    BusyTextSink busy_text_;
    runner::JobRun run_;
    platform::EventFlag closing_;                    // raised once the window goes: a long read of a source stops
    std::string last_file_;                          // the file of the last job that was done
    std::optional<core::JobOutcome> shown_failure_;  // the outcome bar shows this failed job
    QString shown_refusal_;                          // the outcome bar shows this refusal ...
    std::vector<std::string_view> refused_fields_;   // ... which names these settings
    DesktopNotifier notifier_;
    bool exiting_ = false;  // shut-down stops the running job
    // On the watcher's end (the same descriptor for the encoder process's life), made at the first pass.
    std::unique_ptr<QSocketNotifier> watcher_end_;
    OffThread learning_;  // learns what a job's checks need, and reads a source to split
};

}  // namespace kovrel::ui
