#include "cli/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/encode.h"
#include "core/encoder_status.h"
#include "core/job_outcome.h"
#include "platform/signal_pipe.h"
#include "runner/job_facts.h"
#include "runner/pidfd.h"
#include "runner/poll_retrying.h"
#include "runner/split_source.h"

namespace kovrel::cli {
namespace {

using Clock = std::chrono::steady_clock;

// How often a terminal's lines are redrawn at most.
constexpr std::chrono::milliseconds redraw_every{250};
// A job's progress shows on a plain line each time its pass gets this many percent further.
constexpr int plain_step_percent = 10;
// The longest line of a job's output looked at for its pass and its messages; the rest of a longer one is skipped.
constexpr size_t max_line_bytes = 1024;

std::string clock_text(Clock::duration duration) {
    return core::clock_text(std::chrono::duration_cast<std::chrono::seconds>(duration));
}

struct JobResult {
    enum class State { waiting, running, done, failed, stopped };
    State state = State::waiting;
    std::string reason;  // failed: why
    uint64_t size = 0;   // done: the destination's size
    Clock::duration took{};
};

// A job while its kovrel-cli encode runs.
struct RunningJob {
    size_t index = 0;
    pid_t pid = 0;
    int pidfd = -1;
    int output_fd = -1;  // the child's standard output and error; -1 once read to its end
    int log_fd = -1;
    bool made_log = false;  // the log was not there before: the batch may remove it
    Clock::time_point started{};
    Clock::time_point pass_started{};
    long pass = 0;  // 0 until the child names its first pass
    int count = 0;
    core::EncoderStatusReader status;
    uint64_t status_seen = 0;
    core::TimeLeft time_left;
    std::string line;
    bool skipping_line = false;
    std::string last_message;  // the child's last "kovrel-cli: " line, without that start
    int shown_percent = 0;     // of the pass, on the last plain line
};

std::string log_path(const BatchJob& job) {
    return job.destination + ".log";
}

class Batch {
  public:
    Batch(const Options& options, std::vector<BatchJob> jobs, long at_once, core::MessageSink& err)
        : options_(options),
          jobs_(std::move(jobs)),
          results_(jobs_.size()),
          err_(err),
          at_once_(at_once),
          terminal_(::isatty(STDERR_FILENO) == 1) {}

    ~Batch() {
        for (RunningJob& job : running_) {
            close_job_files(job);
        }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    int run(platform::SignalPipe& stop_signals);
    void print_table(core::MessageSink& out) const;

  private:
    void start_job(size_t index);
    bool spawn_child(RunningJob& job, const std::vector<std::string>& arguments, int output_write_fd);
    void read_output(RunningJob& job);
    void take_line(RunningJob& job);
    void finish_job(std::list<RunningJob>::iterator job);
    void close_job_files(RunningJob& job);
    void show_progress(bool force);
    void say(const std::string& line);  // a line that stays, above the terminal's progress lines
    std::string job_line(const RunningJob& job, Clock::time_point now) const;
    std::string total_line() const;
    std::optional<Clock::duration> time_left(Clock::time_point now) const;
    void erase_progress();

    const Options& options_;
    const std::vector<BatchJob> jobs_;
    std::vector<JobResult> results_;
    core::MessageSink& err_;
    const long at_once_;
    const bool terminal_;
    std::list<RunningJob> running_;
    size_t next_ = 0;
    int stopped_by_ = 0;
    int drawn_lines_ = 0;  // progress lines on the terminal now
    Clock::time_point drawn_at_{};
};

void Batch::start_job(size_t index) {
    const BatchJob& plan = jobs_[index];
    JobResult& result = results_[index];
    RunningJob job;
    job.index = index;
    job.started = Clock::now();
    // A log that was there before is added to and kept: Kovrel removes only what it made.
    const std::string log = log_path(plan);
    job.log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    job.made_log = job.log_fd >= 0;
    if (job.log_fd < 0 && errno == EEXIST) {
        job.log_fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    int output[2] = {-1, -1};
    if (job.log_fd < 0) {
        result = {JobResult::State::failed, "cannot write the log " + log, 0, {}};
    } else if (::pipe2(output, O_CLOEXEC) != 0) {
        result = {JobResult::State::failed, "cannot read the job's output", 0, {}};
    } else if (!spawn_child(job, encode_arguments(options_, plan), output[1])) {
        result = {JobResult::State::failed, "kovrel-cli encode did not start", 0, {}};
    }
    if (output[1] >= 0) {
        ::close(output[1]);
    }
    job.output_fd = output[0];
    if (result.state == JobResult::State::failed) {
        close_job_files(job);
        say(plan.source + ": " + result.reason);
        return;
    }
    ::fcntl(job.output_fd, F_SETFL, O_NONBLOCK);
    result.state = JobResult::State::running;
    running_.push_back(std::move(job));
}

bool Batch::spawn_child(RunningJob& job, const std::vector<std::string>& arguments, int output_write_fd) {
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), "kovrel-cli");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t batch = ::getpid();
    // fork rather than posix_spawn, for the death signal; the batch has no other thread, and the child calls only
    // what is safe after a fork.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // However the batch ends, its jobs end too, each stopping its encoder and removing its files.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != batch) {
            ::_exit(exit_failed);
        }
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(output_write_fd, STDOUT_FILENO) < 0 ||
            ::dup2(output_write_fd, STDERR_FILENO) < 0) {
            ::_exit(exit_failed);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(exit_failed);
    }
    job.pid = pid;
    job.pidfd = ::pidfd_open(pid, 0);
    if (job.pidfd < 0) {
        ::kill(pid, SIGTERM);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    return true;
}

void Batch::read_output(RunningJob& job) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(job.output_fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0 || errno != EAGAIN) {
                ::close(job.output_fd);
                job.output_fd = -1;
            }
            return;
        }
        const std::string_view bytes(chunk, static_cast<size_t>(got));
        // A full disk for the log does not stop the job: its outcome still shows at the end.
        for (std::string_view rest = bytes; !rest.empty();) {
            const ssize_t written = ::write(job.log_fd, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                break;
            }
            rest.remove_prefix(static_cast<size_t>(written));
        }
        job.status.feed(bytes);
        if (job.status.serial() != job.status_seen && job.status.latest()) {
            job.status_seen = job.status.serial();
            job.time_left.add(Clock::now() - job.pass_started, *job.status.latest());
        }
        for (const char c : bytes) {
            if (c == '\n' || c == '\r') {
                take_line(job);
            } else if (job.line.size() < max_line_bytes) {
                job.line += c;
            } else {
                job.skipping_line = true;
            }
        }
    }
}

void Batch::take_line(RunningJob& job) {
    const std::string line = std::exchange(job.line, std::string());
    if (std::exchange(job.skipping_line, false)) {
        return;
    }
    long pass = 0;
    int count = 0;
    char end = '\0';
    constexpr std::string_view own = "kovrel-cli: ";
    if (std::sscanf(line.c_str(), "encoding ... pass %ld/%d%c", &pass, &count, &end) == 2) {
        job.pass = pass;
        job.count = count;
        job.pass_started = Clock::now();
        job.status.reset();
        job.status_seen = 0;
        job.time_left.reset();
        job.shown_percent = 0;
        if (!terminal_) {
            err_.write(job_line(job, job.pass_started) + "\n");  // every pass begun shows, however short
        }
    } else if (line.starts_with(own)) {
        job.last_message = line.substr(own.size());
    }
}

void Batch::close_job_files(RunningJob& job) {
    for (int* fd : {&job.pidfd, &job.output_fd, &job.log_fd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void Batch::finish_job(std::list<RunningJob>::iterator it) {
    RunningJob& job = *it;
    while (job.output_fd >= 0) {
        read_output(job);
        if (job.output_fd >= 0) {
            break;  // a process the encoder left holds the output open: what it writes now is not the job's
        }
    }
    if (!job.line.empty()) {
        take_line(job);
    }
    int status = 0;
    while (::waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const BatchJob& plan = jobs_[job.index];
    JobResult& result = results_[job.index];
    result.took = Clock::now() - job.started;
    struct stat destination {};
    const bool exited_ok = WIFEXITED(status) && WEXITSTATUS(status) == exit_ok;
    if (exited_ok && ::stat(plan.destination.c_str(), &destination) == 0) {
        result.state = JobResult::State::done;
        result.size = static_cast<uint64_t>(destination.st_size);
    } else if (stopped_by_ != 0) {
        result.state = JobResult::State::stopped;
    } else {
        result.state = JobResult::State::failed;
        result.reason = exited_ok ? plan.destination + " was not written" : job.last_message;
        if (result.reason.empty()) {
            result.reason = "kovrel-cli encode ended without saying why";
        }
    }
    close_job_files(job);
    if (result.state == JobResult::State::done && job.made_log && !options_.keep_logs) {
        ::unlink(log_path(plan).c_str());
    }
    std::string outcome = result.state == JobResult::State::stopped ? "stopped" : result.reason;
    if (result.state == JobResult::State::done) {
        core::JobOutcome done;
        done.file = plan.destination;
        done.size = result.size;
        outcome = core::outcome_line(done);
    }
    running_.erase(it);
    say(plan.source + ": " + outcome);
}

std::string Batch::job_line(const RunningJob& job, Clock::time_point now) const {
    std::string line = jobs_[job.index].source + ": ";
    if (job.pass == 0) {
        return line + "starting";
    }
    line += "pass " + std::to_string(job.pass) + " of " + std::to_string(job.count);
    if (const std::optional<core::EncoderStatus> status = job.status.latest()) {
        line += ", " + std::to_string(std::clamp(status->percent, 0, 100)) + "%";
    }
    if (const auto left = job.time_left.remaining(now - job.pass_started)) {
        line += ", " + clock_text(*left) + " left";
    }
    return line;
}

std::string Batch::total_line() const {
    size_t done = 0;
    size_t failed = 0;
    for (const JobResult& result : results_) {
        done += result.state == JobResult::State::done ? 1 : 0;
        failed += result.state == JobResult::State::failed ? 1 : 0;
    }
    std::string line = "batch: " + std::to_string(done) + " done, " + std::to_string(failed) + " failed, " +
                       std::to_string(results_.size() - done - failed) + " left";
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
            done_total += result.took;
            ++done;
        }
    }
    std::vector<std::optional<Clock::duration>> running_left;
    Clock::duration running_total{};
    size_t running_known = 0;
    for (const RunningJob& job : running_) {
        std::optional<Clock::duration> left;
        if (job.pass != 0) {
            if (const auto pass_left = job.time_left.remaining(now - job.pass_started)) {
                const Clock::duration pass_length = (now - job.pass_started) + *pass_left;
                left = *pass_left + std::max(0L, job.count - job.pass) * pass_length;
                running_total += (now - job.started) + *left;
                ++running_known;
            }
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
    const Clock::time_point now = Clock::now();
    if (!terminal_) {
        for (RunningJob& job : running_) {
            const int percent = job.status.latest() ? std::clamp(job.status.latest()->percent, 0, 100) : 0;
            if (job.pass != 0 && percent >= job.shown_percent + plain_step_percent) {
                job.shown_percent = percent - percent % plain_step_percent;
                err_.write(job_line(job, now) + "\n");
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
        lines += job_line(job, now).substr(0, width) + "\n";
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
        while (stopped_by_ == 0 && static_cast<long>(running_.size()) < at_once_ && next_ < jobs_.size()) {
            start_job(next_++);
        }
        if (running_.empty()) {
            continue;
        }
        show_progress(false);
        std::vector<pollfd> watch = {{stop_signals.fd(), POLLIN, 0}};
        for (const RunningJob& job : running_) {
            watch.push_back({job.pidfd, POLLIN, 0});
            watch.push_back({job.output_fd, POLLIN, 0});  // -1 once read to its end: poll passes it by
        }
        const int timeout_ms = terminal_ ? static_cast<int>(redraw_every.count()) : -1;
        if (runner::poll_retrying(watch.data(), watch.size(), timeout_ms) < 0) {
            err_.write("kovrel-cli: cannot wait for the jobs\n");
            return exit_failed;  // the jobs end with the batch, by their death signal
        }
        if ((watch[0].revents & POLLIN) != 0) {
            if (const int number = stop_signals.take(); number != 0 && stopped_by_ == 0) {
                stopped_by_ = number;
                // A Ctrl-C on the terminal reached the jobs already; a signal sent to the batch alone did not.
                for (const RunningJob& job : running_) {
                    ::kill(job.pid, stopped_by_);
                }
            }
        }
        size_t at = 1;
        for (auto job = running_.begin(); job != running_.end(); at += 2) {
            if ((watch[at + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_output(*job);
            }
            if ((watch[at].revents & POLLIN) != 0) {
                finish_job(job++);
            } else {
                ++job;
            }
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
    for (const BatchJob& job : jobs_) {
        source_width = std::max(source_width, job.source.size());
    }
    const auto row = [&](const std::string& source, const std::string& size, const std::string& time,
                         const std::string& outcome) {
        std::string line = source + std::string(source_width - source.size() + 2, ' ');
        line += std::string(size.size() < 10 ? 10 - size.size() : 0, ' ') + size + "  ";
        line += std::string(time.size() < 8 ? 8 - time.size() : 0, ' ') + time + "  " + outcome + "\n";
        out.write(line);
    };
    row("source", "size", "time", "outcome");
    for (size_t i = 0; i < jobs_.size(); ++i) {
        const JobResult& result = results_[i];
        switch (result.state) {
            case JobResult::State::done:
                row(jobs_[i].source, core::size_text(result.size), clock_text(result.took), "done");
                break;
            case JobResult::State::failed:
                row(jobs_[i].source, "-", clock_text(result.took), "failed: " + result.reason);
                break;
            case JobResult::State::stopped:
                row(jobs_[i].source, "-", clock_text(result.took), "stopped");
                break;
            case JobResult::State::waiting:
                row(jobs_[i].source, "-", "-", "not started");
                break;
            case JobResult::State::running:  // when the batch could no longer wait for it
                row(jobs_[i].source, "-", "-", "not waited for");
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
        for (const BatchJob& job : jobs) {
            std::vector<std::string> words = encode_arguments(options, job);
            words.insert(words.begin(), "kovrel-cli");
            out.write(shell_line(words) + "\n");
        }
        return exit_ok;
    }
    const std::unique_ptr<platform::SignalPipe> stop_signals =
        platform::SignalPipe::install({{SIGINT}, {SIGHUP}, {SIGTERM}});
    if (stop_signals == nullptr) {
        err.write("kovrel-cli: cannot wait for the jobs\n");
        return exit_failed;
    }
    Batch batch(options, jobs, jobs_at_once(options, settings, err), err);
    const int exit_code = batch.run(*stop_signals);
    batch.print_table(out);
    return exit_code;
}

}  // namespace kovrel::cli
