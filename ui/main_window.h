// The main window (mainwinclass): four settings pages and the busy page, its rules, its commands, and its part in
// an encoding job. It holds the settings in its gadgets and offers them through FieldAccess.
#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/field_access.h"
#include "core/job_outcome.h"
#include "core/message_sink.h"
#include "runner/job_run.h"
#include "ui/desktop_notifier.h"
#include "ui/file_kinds.h"
#include "ui/job_queue.h"
#include "ui/window_refs.h"

class QUrl;
class QVBoxLayout;

namespace kovrel::ui {

class EncoderCheck;
class QueuePage;
class SourceInfo;

// What the close button does while a job runs.
enum class CloseAnswer { stop_and_quit, keep_encoding };
// What "encode" does with a destination that is already there.
enum class ReplaceAnswer { replace, keep };

// The window's title and the QSettings group ("window ID") under which its place and size are kept.
inline constexpr const char* window_title = "Kovrel";
inline constexpr const char* window_id = "GRAB";

// Where the running job's progress text goes: the busy page's text.
class BusyTextSink final : public core::MessageSink {
  public:
    explicit BusyTextSink(const WindowRefs& refs) : refs_(refs) {}
    void write(std::string_view text) override;

  private:
    const WindowRefs& refs_;
};

class MainWindow final : public QWidget, public core::FieldAccess {
    Q_OBJECT
  public:
    // The creation method. Without a context: "learn mui!\n" and no window. A window the platform refuses:
    // "mainwinobj not ok\n" and no window. Otherwise the window after its set-up, which loads the default
    // settings file. `context` must hold the reply port, RunMessage and encoder process.
    static std::unique_ptr<MainWindow> create(AppContext* context, core::MessageSink& out);
    ~MainWindow() override;

    // MUIM_Mainwin_Update: the rules that keep the window in step with its four choices, each connected
    // straight to its choice's signal. A value outside the choice's entries changes nothing.
    void rule_source_type(int32_t value);
    void rule_video_codec(int32_t value);
    void rule_audio_codec(int32_t value);
    void rule_mp3_type(int32_t value);

    // The main loop's completion rule, with the RunMessage taken from the reply port.
    void pass_completed(const runner::RunMessage& message);
    // Shut-down during a pass: stops the encoder's process group, waits for its RunMessage and removes the
    // temporary file as the end of a job does. Does nothing while idle.
    void stop_job_for_exit();
    // Shut-down's first step: keeps the window's place and size under "GRAB" and closes it.
    void close_window();

    const WindowRefs& refs() const { return refs_; }

    // FieldAccess on the gadgets: a set keeps the field's limits and sets off the same notifications as the
    // user's change, which have run when the set returns.
    std::string text(const core::FieldInfo& f) const override;
    int32_t number(const core::FieldInfo& f) const override;
    void set_text(const core::FieldInfo& f, std::string_view text) override;
    void set_number(const core::FieldInfo& f, int32_t value) override;

    // The settings the pages hold.
    core::EncodeSettings current_settings() const;
    // The busy page in place of the settings pages, and back.
    void show_busy_page();
    void show_settings_pages();

    // Test seam: the answer the next close during a job gets instead of asking (std::nullopt: ask).
    static void set_next_close_answer(std::optional<CloseAnswer> answer);
    // Test seam: the answer the next "replace?" gets instead of asking (std::nullopt: ask).
    static void set_next_replace_answer(std::optional<ReplaceAnswer> answer);
    // Test seam: what opens a folder or plays a file (the desktop's default handler otherwise).
    static void set_url_opener(std::function<void(const QUrl&)> opener);
    // Test seam: what takes the desktop notifications (summary, body); the session bus's service otherwise.
    static void set_notification_taker(std::function<void(const QString&, const QString&)> taker);

    // The stop button: stops the running pass's encoder group; the job then ends as stopped.
    void stop_job();

    // Writes the settings to, or loads them from, the settings file at `path`, as the buttons do; when that worked,
    // settings_file_used reports the path.
    void save_to(const std::string& path);
    void load_from(const std::string& path);
    // Runs a save or a load and prints the line for its result. A failure is told in the bar as printed; a success
    // lets a problem shown there go. True when it worked.
    bool run_file_step(const std::function<bool(core::MessageSink&)>& step, std::string_view worked_line,
                       std::string_view failed_line);

    // The queue: "add to queue" keeps a copy of the current settings as a waiting job; running it encodes each
    // waiting job's own settings as "encode" does, one job after another, while the pages keep the user's.
    void add_to_queue();
    void run_queue();
    const JobQueue& queue() const { return queue_; }
    bool queue_running() const { return queued_job_.has_value(); }

    // How many of the encoder's last lines the outcome bar shows for a failed pass.
    static constexpr int failed_lines_shown = 4;

  signals:
    // The close button was pressed (and, during a job, the user chose to stop it): the main loop ends.
    void close_requested();
    // A job ended, or was refused: its outcome line, as printed.
    void outcome_reported(const QString& line);
    // A run of the queue has ended: its outcome line.
    void queue_ended(const QString& line);
    // A settings file was loaded from, or saved to, `path` (as typed: "ENVARC:Kovrel.prefs" for the default).
    void settings_file_used(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    MainWindow(AppContext& context, core::MessageSink& out);

    void build_tree();
    // The bar that says when the encoder program cannot be found or run, above everything else.
    void add_encoder_check(QVBoxLayout* root);
    void set_up();
    void install_notifications();
    void restore_place();
    CloseAnswer ask_about_running_job();

    // "encode" (MUIM_Mainwin_Command's first command): the job of the settings the pages hold.
    void start_encode();
    // Learns what the job's checks need off the GUI thread (the encoder's forms, the files, the source), then
    // plans the job on it.
    void start_job(const core::EncodeSettings& settings, const std::vector<std::string>& other_sources);
    // Plans the job; asks before writing over an existing destination, then starts it.
    void encode_with(const core::EncodeSettings& settings, const runner::JobInputs& inputs);
    ReplaceAnswer ask_to_replace(const std::string& destination);
    // Shows what the run did: a pass that started, or the job's end.
    void show_run_event(const runner::RunEvent& event);
    void job_ended(const core::JobOutcome& outcome);
    // Tells the desktop, for a user who is in another window.
    void notify(const QString& summary, const QString& body) const;
    // Shows a problem in the bar in place of anything there, as it was printed.
    void tell_problem(const QString& printed);

    // Files: drops on the window, the destination a picked source suggests, and the line of what it holds.
    void install_file_hooks();
    void source_picked(const QString& path);
    void file_dropped(const QString& path, FileKind kind);

    // The queue's page, its next job, and its end; the user's own settings go back into the pages at the end.
    void add_queue_page();
    // Reads the kept queue off the GUI thread; taking it waits for the reading when it has not come yet.
    void read_kept_queue_later();
    void take_kept_queue();
    void run_next_queued();
    void queued_job_ended(const core::JobOutcome& outcome);
    void end_queue();

    WindowRefs refs_;
    core::MessageSink& out_;
    BusyTextSink busy_text_;
    runner::JobRun run_;
    // learns what a job's checks need, and reads a source to split; joined before the window goes
    std::thread learning_;
    int closing_fd_ = -1;                            // readable once the window goes: a long read of a source stops
    std::string last_file_;                          // the file of the last job that was done
    std::optional<core::JobOutcome> shown_failure_;  // the outcome bar shows this failed job
    DesktopNotifier notifier_;
    EncoderCheck* encoder_check_ = nullptr;
    SourceInfo* source_info_ = nullptr;
    JobQueue queue_;
    QueuePage* queue_page_ = nullptr;
    std::thread queue_reading_;  // reads the kept queue into kept_queue_; joined before the window goes
    KeptQueue kept_queue_;
    bool kept_queue_taken_ = false;
    std::optional<size_t> queued_job_;  // the queue runs: the job it runs now
    bool queue_stopped_ = false;        // the user stopped a queued job: no more are started
    bool exiting_ = false;              // shut-down stops the running job
    std::string suggested_destfile_;    // the destination last suggested, while the destination still holds it
};

// For each lavc option whose check mark is off, disables the option's gadget; it never enables anything.
void disable_unchecked_options(const WindowRefs& refs);

}  // namespace kovrel::ui
