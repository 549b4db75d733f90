#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/encode.h"
#include "cli/job_log.h"
#include "core/encoder_status.h"
#include "core/field_access.h"
#include "core/field_table.h"
#include "core/job_outcome.h"
#include "platform/debug_log.h"
#include "platform/event_flag.h"
#include "platform/files.h"
#include "platform/signal_pipe.h"
#include "runner/encoder_process.h"
#include "runner/job_facts.h"
#include "runner/job_run.h"
#include "runner/poll_retrying.h"
#include "runner/pty/pty.h"
#include "runner/reply_port.h"
#include "runner/split_source.h"

namespace kovrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often a terminal's lines are redrawn at most; also how often a split job's progress is read, since its
// chunks write theirs to files rather than to the job's console.
constexpr std::chrono::milliseconds redraw_every{250};
// A job's progress shows on a plain line each time its pass gets this many percent further.
constexpr int plain_step_percent = 10;
// The size of the terminal each job's encoder runs on.
constexpr runner::TerminalSize console_size{24, 80};

std::string clock_text(Clock::duration duration) {
    return core::clock_text(std::chrono::duration_cast<std::chrono::seconds>(duration));
}

struct JobResult {
    enum class State { waiting, running, done, failed, stopped };
    State state = State::waiting;
    std::string reason;                   // failed: why; stopped: why, when not by a stop signal
    uint64_t size = 0;                    // done: the destination's size
    std::optional<Clock::duration> took;  // from its start to its end; none for a job that never started
    std::string log;                      // the job's log, when it is left beside the destination
};

// A job's time in the table, to a tenth of a second: a job of a small source takes less than one.
std::string took_text(std::optional<Clock::duration> took) {
    if (!took) {
        return "-";
    }
    const auto tenths = std::chrono::duration_cast<std::chrono::duration<long long, std::deci>>(*took).count();
    return core::clock_text(std::chrono::seconds(tenths / 10)) + "." + std::to_string(tenths % 10);
}

std::string log_path(const BatchJob& job) {
    return log_path_of(job.destination);
}

// The job's settings: the batch's, with the job's source and destination set as --set sets them. A path its
// field cannot hold as it stands is refused, never cut: the job would read or write another file.
std::optional<std::string> set_paths(core::EncodeSettings& settings, const BatchJob& job) {
    core::SettingsAccess access(settings);
    const auto put = [&access](std::string_view name, const std::string& path, const std::string& what,
                               std::string_view shorter) -> std::optional<std::string> {
        const core::FieldInfo& f = core::field(name);
        access.set_text(f, path);
        if (access.text(f) == path) {
            return std::nullopt;
        }
        if (path.size() > static_cast<size_t>(f.max_bytes)) {
            return what + " is " + std::to_string(path.size()) + " bytes, longer than the " +
                   std::to_string(f.max_bytes) + " bytes " + std::string(name) + " holds: use " + std::string(shorter);
        }
        return what + " holds a line feed, which " + std::string(name) + " cannot: rename it";
    };
    if (std::optional<std::string> refusal = put("srcfile", job.source, "the source " + job.source, "a shorter path")) {
        return refusal;
    }
    return put("destfile", job.destination, "the destination " + job.destination, "a shorter --dest PATTERN");
}

// Learns a job's inputs on a thread of its own (the encoder's start-up, ffprobe, a split job's source read
// through), so that meanwhile the running jobs' consoles are read and their progress shown. One job at a time.
class Learner {
  public:
    ~Learner() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool ok() const { return ready_.fd() >= 0; }
    bool busy() const { return busy_; }
    // Readable once the inputs are learned.
    int fd() const { return ready_.fd(); }

    void start(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms,
               const runner::SplitRequest& split, int cancel_fd, std::vector<std::string> other_sources) {
        busy_ = true;
        const auto body = [this, settings, forms, split, cancel_fd, others = std::move(other_sources)] {
            inputs_ = runner::learn_job(settings, forms, split, cancel_fd, others);
            ready_.raise();
        };
        try {
            thread_ = std::thread(body);
        } catch (const std::system_error&) {
            body();  // no thread to be had: the batch waits for the job meanwhile
        }
    }

    runner::JobInputs take() {
        if (thread_.joinable()) {
            thread_.join();
        }
        ready_.clear();
        busy_ = false;
        return std::move(inputs_);
    }

  private:
    const platform::EventFlag ready_;
    std::thread thread_;
    bool busy_ = false;
    runner::JobInputs inputs_;  // the thread's until it is joined
};

// A job from its start to its end. Never moved: while a pass runs, its encoder process's thread reads the
// message, the console and the run's command line.
struct RunningJob {
    RunningJob(size_t job_index, core::EncodeSettings job_settings, int log_fd, bool log_is_new,
               std::unique_ptr<runner::Pty> terminal, runner::ReplyPort& port)
        : index(job_index),
          settings(std::move(job_settings)),
          made_log(log_is_new),
          log(log_fd),
          pty(std::move(terminal)),
          console{pty->slave_path()},
          process(port, message),
          run(process, console, log, log) {}

    const size_t index;
    const core::EncodeSettings settings;
    const bool made_log;  // the log was not there before: the batch may remove it
    const Clock::time_point started = Clock::now();
    JobLog log;
    const std::unique_ptr<runner::Pty> pty;
    runner::RunMessage message;
    const runner::Console console;
    runner::EncoderProcess process;  // after what its thread uses, so that it ends first
    runner::JobRun run;
    bool console_open = true;      // false once its pty cannot be read any more
    runner::RunProgress progress;  // as last read
    int shown_percent = 0;         // of the pass, on the last plain line
};

using JobIterator = std::list<RunningJob>::iterator;

class Batch {
  public:
    Batch(const Options& options, const core::EncodeSettings& settings, std::vector<BatchJob> jobs, long at_once,
          runner::ReplyPort& port, core::MessageSink& err)
        : options_(options),
          settings_(settings),
          jobs_(std::move(jobs)),
          results_(jobs_.size()),
          err_(err),
          at_once_(at_once),
          terminal_(::isatty(STDERR_FILENO) == 1),
          split_{options.chunks && *options.chunks != 1,
                 options.chunks && *options.chunks != chunks_auto ? options.chunks : std::nullopt},
          port_(port) {}

    ~Batch() {
        stop_.raise();  // a source being read through ends at once
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    bool ok() const { return learner_.ok() && stop_.fd() >= 0; }
    int run(platform::SignalPipe& stop_signals);
    void print_table(core::MessageSink& out) const;

  private:
    // False: the job could not start for want of descriptors or processes while others run; it waits again.
    bool start_job(size_t index);
    void fail_to_start(size_t index, const std::string& reason);
    void learned();
    void take_event(JobIterator job, const runner::RunEvent& event);
    void complete(const runner::RunMessage* message);
    void stop(int number);
    void watcher_ended(RunningJob& job);
    void read_console(RunningJob& job);
    void finish_job(JobIterator job, const core::JobOutcome& outcome);
    std::vector<std::string> other_sources(size_t index) const;
    void show_progress(bool force);
    void say(const std::string& line);  // a line that stays, above the terminal's progress lines
    std::string job_line(const RunningJob& job) const;
    std::string total_line() const;
    std::optional<Clock::duration> time_left(Clock::time_point now) const;
    void erase_progress();

    const Options& options_;
    const core::EncodeSettings& settings_;
    const std::vector<BatchJob> jobs_;
    std::vector<JobResult> results_;
    core::MessageSink& err_;
    const long at_once_;
    const bool terminal_;
    const runner::SplitRequest split_;
    runner::ReplyPort& port_;
    const platform::EventFlag stop_;  // readable once the batch is stopped; the learner's thread watches it
    std::list<RunningJob> running_;
    Learner learner_;
    std::optional<JobIterator> learning_;  // the job whose inputs the learner learns
    size_t next_ = 0;
    bool short_ = false;       // a job waits for descriptors or processes that a running job's end frees
    bool said_short_ = false;  // the batch said so, once
    int stopped_by_ = 0;
    int drawn_lines_ = 0;  // progress lines on the terminal now
    Clock::time_point drawn_at_{};
};

std::vector<std::string> Batch::other_sources(size_t index) const {
    std::vector<std::string> sources;
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (i != index) {
            sources.push_back(jobs_[i].source);
        }
    }
    return sources;
}

void Batch::fail_to_start(size_t index, const std::string& reason) {
    results_[index] = {JobResult::State::failed, reason, 0, std::nullopt, {}};
    say(jobs_[index].source + ": " + reason);
}

// The machine, or the batch's limits, are short of descriptors or processes for now: a job that ends frees some.
bool short_for_now(int error) {
    return error == EMFILE || error == ENFILE || error == EAGAIN;
}

// Whether `count` more descriptors could be had now, beside those of `fd`'s process. A running job needs a few
// for a while at its pass's start and end (the shell's start, judging its file, ffprobe): a job starts only while
// that many are left for each, so that none of them fails for want of one.
bool descriptors_left(int fd, size_t count) {
    std::vector<int> taken;
    bool left = true;
    while (left && taken.size() < count) {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        left = copy >= 0 || !short_for_now(errno);
        if (copy >= 0) {
            taken.push_back(copy);
        }
    }
    for (const int copy : taken) {
        ::close(copy);
    }
    return left;
}

// Descriptors kept free for each running job's passes, and for the batch itself.
constexpr size_t spare_a_job = 6;
constexpr size_t spare_for_batch = 8;

bool Batch::start_job(size_t index) {
    const BatchJob& plan = jobs_[index];
    if (!running_.empty() && !descriptors_left(stop_.fd(), spare_for_batch + spare_a_job * (running_.size() + 1))) {
        return false;
    }
    core::EncodeSettings settings = settings_;
    if (const std::optional<std::string> refusal = set_paths(settings, plan)) {
        fail_to_start(index, *refusal);
        return true;
    }
    const std::string log = log_path(plan);
    const JobLogOpening opened = open_job_log(log);
    if (opened.not_regular) {
        fail_to_start(index, "the log " + log + " is not a regular file: move it away or choose another --dest");
        return true;
    }
    const int log_fd = opened.fd;
    const bool made_log = opened.made;
    if (log_fd < 0) {
        const int error = opened.error;
        if (short_for_now(error) && !running_.empty()) {
            return false;
        }
        fail_to_start(index, "cannot write the log " + log + ": " + std::strerror(error));
        return true;
    }
    const auto give_back = [&] {
        if (made_log) {
            ::unlink(log.c_str());
        }
    };
    std::unique_ptr<runner::Pty> pty = runner::Pty::open();
    if (pty == nullptr) {
        const int error = errno;
        ::close(log_fd);
        give_back();
        if (short_for_now(error) && !running_.empty()) {
            return false;
        }
        fail_to_start(index, std::string("cannot read the job's output: ") + std::strerror(error));
        return true;
    }
    keep_line_ends(*pty);
    pty->set_size(console_size);
    running_.emplace_back(index, std::move(settings), log_fd, made_log, std::move(pty), port_);
    const JobIterator job = std::prev(running_.end());
    // The watcher's process and socket now, while the job can still go back to waiting; one that cannot start for
    // another reason leaves the job to run unwatched, as it would anyway.
    if (!job->process.job_watcher().start() && short_for_now(errno) && running_.size() > 1) {
        running_.erase(job);
        give_back();
        return false;
    }
    results_[index].state = JobResult::State::running;
    learning_ = job;
    learner_.start(job->settings, options_.forms, split_, stop_.fd(), other_sources(index));
    return true;
}

void Batch::learned() {
    runner::JobInputs inputs = learner_.take();
    inputs.facts.front_end = core::FrontEnd::cli;
    const JobIterator job = *std::exchange(learning_, std::nullopt);
    if (stopped_by_ != 0) {
        // Stopped before it began: nothing of it ran.
        const size_t index = job->index;
        const bool made_log = job->made_log;
        running_.erase(job);
        results_[index].state = JobResult::State::waiting;
        if (made_log) {
            ::unlink(log_path(jobs_[index]).c_str());
        }
        return;
    }
    if (inputs.split.cut) {
        job->log.write("kovrel-cli: split into " + std::to_string(inputs.split.cut->chunks) + " chunks\n");
    }
    if (const std::optional<core::JobOutcome> refusal = job->run.prepare(job->settings, inputs)) {
        finish_job(job, *refusal);
        return;
    }
    take_event(job, job->run.begin());
}

void Batch::take_event(JobIterator job, const runner::RunEvent& event) {
    if (event.kind == runner::RunEvent::Kind::ended) {
        finish_job(job, event.outcome);
    } else if (event.kind == runner::RunEvent::Kind::pass_started) {
        job->progress = job->run.progress();
        job->shown_percent = 0;
        if (!terminal_) {
            err_.write(job_line(*job) + "\n");  // every pass begun shows, however short
        }
    }
}

void Batch::complete(const runner::RunMessage* message) {
    const auto job = std::find_if(running_.begin(), running_.end(),
                                  [message](const RunningJob& running) { return &running.message == message; });
    if (job == running_.end()) {
        return;
    }
    read_console(*job);  // what the pass wrote before it ended
    take_event(job, job->run.complete(job->message));
}

void Batch::stop(int number) {
    if (number == 0 || stopped_by_ != 0) {
        return;
    }
    stopped_by_ = number;
    stop_.raise();
    for (RunningJob& job : running_) {
        job.run.stop();  // each ends as stopped when its completion comes
    }
}

// Killed from outside: nothing would clean up after this job if the batch ended now, so it is stopped as a stop
// signal would stop it. The other jobs' watchers are their own, and they run on.
void Batch::watcher_ended(RunningJob& job) {
    job.run.stop(runner::watcher_ended_reason);
}

// The job watcher's end while the job's pass runs, until the job is stopping: a stopping job need not hear of it.
int watcher_fd(RunningJob& job) {
    return job.run.running() && !job.run.stopping() ? job.process.job_watcher().ended_fd() : -1;
}

void Batch::read_console(RunningJob& job) {
    char chunk[4096];
    while (job.console_open) {
        const runner::ReadResult got = job.pty->read(chunk, sizeof chunk);
        if (got.status != runner::ReadStatus::data) {
            job.console_open = got.status != runner::ReadStatus::failed;
            return;
        }
        const std::string_view bytes(chunk, got.bytes);
        job.log.write(bytes);
        job.run.feed_output(bytes);
    }
}

void Batch::finish_job(JobIterator job, const core::JobOutcome& outcome) {
    const BatchJob& plan = jobs_[job->index];
    JobResult& result = results_[job->index];
    result.took = Clock::now() - job->started;
    const std::string line = core::outcome_line(outcome);
    switch (outcome.kind) {
        case core::JobOutcome::Kind::done:
            result.state = JobResult::State::done;
            result.size = outcome.size;
            break;
        case core::JobOutcome::Kind::stopped:
            result.state = JobResult::State::stopped;
            result.reason = outcome.reason;
            break;
        case core::JobOutcome::Kind::failed:
        case core::JobOutcome::Kind::refused:
            result.state = JobResult::State::failed;
            result.reason = line;
            break;
    }
    job->log.write("kovrel-cli: " + line + "\n");
    const bool remove_log = result.state == JobResult::State::done && job->made_log && !options_.keep_logs;
    if (!remove_log) {
        result.log = log_path(plan);
    }
    running_.erase(job);
    short_ = false;
    if (remove_log) {
        ::unlink(log_path(plan).c_str());
    }
    say(plan.source + ": " + line);
}

std::string Batch::job_line(const RunningJob& job) const {
    std::string line = jobs_[job.index].source + ": ";
    const runner::RunProgress& progress = job.progress;
    if (progress.pass == 0) {
        return line + "starting";
    }
    line += "pass " + std::to_string(progress.pass) + " of " + std::to_string(progress.count);
    if (progress.status) {
        line += ", " + std::to_string(std::clamp(progress.status->percent, 0, 100)) + "%";
    }
    if (progress.pass_left) {
        line += ", " + clock_text(*progress.pass_left) + " left";
    }
    return line;
}

std::string Batch::total_line() const {
    size_t done = 0;
    size_t failed = 0;
    size_t stopped = 0;
    for (const JobResult& result : results_) {
        done += result.state == JobResult::State::done ? 1 : 0;
        failed += result.state == JobResult::State::failed ? 1 : 0;
        stopped += result.state == JobResult::State::stopped ? 1 : 0;
    }
    // A job stopped while the batch runs on is not one left to do.
    std::string line = "batch: " + std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
                       (stopped > 0 ? std::to_string(stopped) + " stopped, " : "") +
                       std::to_string(results_.size() - done - failed - stopped) + " left";
    if (const std::optional<Clock::duration> left = time_left(Clock::now()); left && !running_.empty()) {
        line += ", about " + clock_text(*left) + " to go";
    }
    return line;
}

// A job takes as long as the jobs done took on average; before any is done, as long as the running ones are
// expected to take. A running job's passes to come are taken to last as long as its current one will.
std::optional<Clock::duration> Batch::time_left(Clock::time_point now) const {
    Clock::duration done_total{};
    size_t done = 0;
    for (const JobResult& result : results_) {
        if (result.state == JobResult::State::done) {
            done_total += result.took.value_or(Clock::duration{});
            ++done;
        }
    }
    std::vector<std::optional<Clock::duration>> running_left;
    Clock::duration running_total{};
    size_t running_known = 0;
    for (const RunningJob& job : running_) {
        const runner::RunProgress& progress = job.progress;
        std::optional<Clock::duration> left;
        if (progress.pass != 0 && progress.pass_left) {
            const Clock::duration pass_length = progress.pass_elapsed + *progress.pass_left;
            left = *progress.pass_left + std::max(0L, progress.count - progress.pass) * pass_length;
            running_total += (now - job.started) + *left;
            ++running_known;
        }
        running_left.push_back(left);
    }
    std::optional<Clock::duration> typical;
    if (done > 0) {
        typical = done_total / static_cast<Clock::duration::rep>(done);
    } else if (running_known > 0) {
        typical = running_total / static_cast<Clock::duration::rep>(running_known);
    }
    return core::batch_time_left(running_left, jobs_.size() - next_, typical, at_once_);
}

void Batch::erase_progress() {
    if (drawn_lines_ > 0) {
        err_.write("\r\x1b[" + std::to_string(drawn_lines_) + "A\x1b[J");
        drawn_lines_ = 0;
    }
}

void Batch::say(const std::string& line) {
    if (terminal_) {
        erase_progress();
        err_.write(line + "\n");
        show_progress(true);
    } else {
        err_.write(line + "\n" + total_line() + "\n");
    }
}

void Batch::show_progress(bool force) {
    for (RunningJob& job : running_) {
        job.progress = job.run.progress();
    }
    const Clock::time_point now = Clock::now();
    if (!terminal_) {
        for (RunningJob& job : running_) {
            const int percent = job.progress.status ? std::clamp(job.progress.status->percent, 0, 100) : 0;
            if (job.progress.pass != 0 && percent >= job.shown_percent + plain_step_percent) {
                job.shown_percent = percent - percent % plain_step_percent;
                err_.write(job_line(job) + "\n");
            }
        }
        return;
    }
    if (!force && now - drawn_at_ < redraw_every) {
        return;
    }
    winsize size{};
    const size_t width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 79;
    std::string lines;
    int count = 0;
    for (const RunningJob& job : running_) {
        lines += job_line(job).substr(0, width) + "\n";
        ++count;
    }
    lines += total_line().substr(0, width) + "\n";
    erase_progress();
    err_.write(lines);
    drawn_lines_ = count + 1;
    drawn_at_ = now;
}

int Batch::run(platform::SignalPipe& stop_signals) {
    while (!running_.empty() || (stopped_by_ == 0 && next_ < jobs_.size())) {
        while (stopped_by_ == 0 && !learner_.busy() && !short_ && static_cast<long>(running_.size()) < at_once_ &&
               next_ < jobs_.size()) {
            if (!start_job(next_)) {
                short_ = true;  // until a running job ends
                if (!said_short_) {
                    say("kovrel-cli: short of file descriptors: fewer jobs at once");
                    said_short_ = true;
                }
                break;
            }
            ++next_;
        }
        if (running_.empty()) {
            continue;
        }
        show_progress(false);
        // Each running job's console and its watcher's end come last, in the order of the running jobs.
        std::vector<pollfd> watch = {
            {stop_signals.fd(), POLLIN, 0}, {port_.fd(), POLLIN, 0}, {learner_.busy() ? learner_.fd() : -1, POLLIN, 0}};
        bool split = false;
        for (RunningJob& job : running_) {
            watch.push_back({job.console_open ? job.pty->master_fd() : -1, POLLIN, 0});
            watch.push_back({watcher_fd(job), POLLIN, 0});
            split = split || job.progress.split;
        }
        const int timeout_ms = terminal_ || split ? static_cast<int>(redraw_every.count()) : -1;
        if (runner::poll_retrying(watch.data(), watch.size(), timeout_ms) < 0) {
            err_.write("kovrel-cli: cannot wait for the jobs\n");
            return exit_failed;  // each job's encoder is stopped as the job goes
        }
        // Before the completions, which end jobs: until then the running jobs are those polled.
        size_t at = watch.size() - 2 * running_.size();
        for (RunningJob& job : running_) {
            if ((watch[at++].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_console(job);
            }
            if ((watch[at++].revents & POLLIN) != 0) {
                watcher_ended(job);
            }
        }
        if ((watch[1].revents & POLLIN) != 0) {
            while (const runner::RunMessage* message = port_.get_msg()) {
                complete(message);
            }
        }
        if ((watch[0].revents & POLLIN) != 0) {
            stop(stop_signals.take());
        }
        if ((watch[2].revents & POLLIN) != 0) {
            learned();
        }
    }
    if (terminal_) {
        erase_progress();
    }
    if (stopped_by_ != 0) {
        return exit_signalled_base + stopped_by_;
    }
    const bool all_done = std::all_of(results_.begin(), results_.end(),
                                      [](const JobResult& r) { return r.state == JobResult::State::done; });
    return all_done ? exit_ok : exit_failed;
}

void Batch::print_table(core::MessageSink& out) const {
    size_t source_width = std::string_view("source").size();
    size_t log_width = std::string_view("log").size();
    for (size_t i = 0; i < jobs_.size(); ++i) {
        source_width = std::max(source_width, jobs_[i].source.size());
        log_width = std::max(log_width, results_[i].log.size());
    }
    const auto pad_left = [](const std::string& text, size_t width) {
        return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
    };
    // The outcome comes last, as it is free text; the log before it, where there is one.
    const auto row = [&](const std::string& source, const std::string& size, const std::string& time,
                         const std::string& log, const std::string& outcome) {
        std::string line = source + std::string(source_width - source.size() + 2, ' ');
        line += pad_left(size, 10) + "  " + pad_left(time, 9) + "  ";
        line += log + std::string(log_width - log.size() + 2, ' ') + outcome + "\n";
        out.write(line);
    };
    row("source", "size", "time", "log", "outcome");
    for (size_t i = 0; i < jobs_.size(); ++i) {
        const JobResult& result = results_[i];
        const std::string log = result.log.empty() ? "-" : result.log;
        switch (result.state) {
            case JobResult::State::done:
                row(jobs_[i].source, core::size_text(result.size), took_text(result.took), log, "done");
                break;
            case JobResult::State::failed:
                row(jobs_[i].source, "-", took_text(result.took), log, "failed: " + result.reason);
                break;
            case JobResult::State::stopped:
                row(jobs_[i].source, "-", took_text(result.took), log,
                    result.reason.empty() ? "stopped" : "stopped: " + result.reason);
                break;
            case JobResult::State::waiting:
                row(jobs_[i].source, "-", "-", "-", "not started");
                break;
            case JobResult::State::running:  // when the batch could no longer wait for it
                row(jobs_[i].source, "-", "-", log, "not waited for");
                break;
        }
    }
}

// How many jobs may run at once. The classic forms keep a three-pass job's frameno.avi in the folder the encoder
// runs in, the same for every job of the batch: such jobs run one after another.
long jobs_at_once(const Options& options, const core::EncodeSettings& settings, core::MessageSink& err) {
    const long wanted = options.jobs_at_once > 0 ? options.jobs_at_once : runner::available_cores();
    if (wanted > 1 && settings.autopass == core::passes::three &&
        runner::encoder_info(settings.mencoder_exe, options.forms).forms == core::EncoderForms::classic) {
        err.write(
            "kovrel-cli: three-pass jobs for this encoder share frameno.avi in the current folder: they run one "
            "at a time\n");
        return 1;
    }
    return wanted;
}

}  // namespace

int run_batch(const Options& options, const core::EncodeSettings& settings, core::MessageSink& out,
              core::MessageSink& err) {
    const std::vector<BatchJob> jobs = plan_batch(options);
    if (const std::vector<std::string> refusals = batch_refusals(jobs); !refusals.empty()) {
        for (const std::string& refusal : refusals) {
            err.write("kovrel-cli: " + refusal);
        }
        err.write("kovrel-cli: the batch was refused: no job was started\n");
        return exit_failed;
    }
    if (options.print_only) {
        // A line feed in a name would end its line early for the reader of lines, which would run the rest as a
        // command of its own: such a batch prints nothing, and --print0 prints it safely.
        if (!options.print_nul) {
            bool refused = false;
            for (const BatchJob& job : jobs) {
                if (const std::optional<std::string> problem = print_line_problem(options, job)) {
                    err.write("kovrel-cli: " + *problem + "\n");
                    refused = true;
                }
            }
            if (refused) {
                err.write("kovrel-cli: the batch was refused: no line was printed\n");
                return exit_failed;
            }
        }
        for (const BatchJob& job : jobs) {
            std::vector<std::string> words = encode_arguments(options, job);
            words.insert(words.begin(), "kovrel-cli");
            std::string line = shell_line(words);
            line += options.print_nul ? '\0' : '\n';
            out.write(line);
        }
        return exit_ok;
    }
    const std::unique_ptr<platform::SignalPipe> stop_signals = platform::SignalPipe::install_stop_signals();
    const std::unique_ptr<runner::ReplyPort> port = runner::ReplyPort::create();
    if (stop_signals == nullptr || port == nullptr) {
        err.write("kovrel-cli: cannot wait for the jobs\n");
        return exit_failed;
    }
    Batch batch(options, settings, jobs, jobs_at_once(options, settings, err), *port, err);
    if (!batch.ok()) {
        err.write("kovrel-cli: cannot wait for the jobs\n");
        return exit_failed;
    }
    // Standard error is the batch's display: each job's log holds its command lines and what its encoder said.
    platform::set_debug_log_fd(-1);
    const int exit_code = batch.run(*stop_signals);
    platform::set_debug_log_fd(STDERR_FILENO);
    batch.print_table(out);
    return exit_code;
}

}  // namespace kovrel::cli
