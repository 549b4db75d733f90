// The encoder process: one command line run through /bin/sh on a thread of its own, whose end delivers the
// RunMessage to the reply port. The shell gets a process group (or, on a terminal, a session) of its own, so
// stopping a job stops the shell and everything it started; the job watcher ends that group too when Kovrel ends
// without stopping it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/command_line.h"
#include "core/message_sink.h"
#include "runner/console.h"
#include "runner/job_watcher.h"
#include "runner/reply_port.h"

namespace kovrel::runner {

// One per program run, reused for every pass. The encoder process fills it before every start; while the process
// runs only its thread touches it; the main loop reads it after taking it from the reply port.
struct RunMessage {
    ReplyPort* reply_port = nullptr;
    // Written by the encoder process only: 0 as soon as it holds the message, 1 once the shell ran the command.
    int32_t result = 0;
    // The shell's exit status: its exit code, or 128 + the signal that ended it; -1 when it did not start.
    int exit_status = -1;
    // The shell's process group (its pid); 0 when it did not start.
    pid_t shell_pgid = 0;
    const core::CommandBuffer* command = nullptr;
    const Console* console = nullptr;
};

// The encoder process's own port: how it is stopped, and how it starts the shell.
struct ProcessPort {
    int stop_fd = -1;  // readable once the caller asks the job to stop
    int stop_grace_ms = 0;
    std::string shell_path;
    JobWatcher* watcher = nullptr;  // told the shell's group while it runs; none: nobody is
};

// Starts `body` on a new thread held in `thread`; false when no thread could be made.
using ThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;

// The encoder process slot of a program run: its thread and its port, reused for every pass. Each pass's
// completion is `message`, delivered to `port`. Destroy it before the port and the message; a shell still running
// then is stopped first.
class EncoderProcess {
  public:
    static constexpr int default_stop_grace_ms = 3000;

    EncoderProcess(ReplyPort& port, RunMessage& message, int stop_grace_ms = default_stop_grace_ms);
    ~EncoderProcess();
    EncoderProcess(const EncoderProcess&) = delete;
    EncoderProcess& operator=(const EncoderProcess&) = delete;

    // Fills the RunMessage and creates the encoder process; does not wait for the command. True: exactly one
    // completion follows at the reply port. False: "parent: failed to start the subproc!\n" went to `out` and no
    // completion follows. The caller keeps to one process at a time: the previous completion has been taken.
    bool start(const core::CommandBuffer& command, const Console& console, core::MessageSink& out);

    // Asks a running job to stop: SIGTERM to the shell's whole process group, SIGKILL to what is left of it after
    // the grace period. The completion still arrives, once no process of the group runs. Does nothing when idle.
    void stop();

    // Test seams: how the process thread is created, and which shell runs the command.
    void set_thread_starter(ThreadStarter starter) { thread_starter_ = std::move(starter); }
    void set_shell_path(std::string path) { port_.shell_path = std::move(path); }

    // The watcher of this program run's jobs: the running pass's group is registered here; the job's files are
    // the starter's to register.
    JobWatcher& job_watcher() { return watcher_; }

  private:
    ReplyPort& reply_port_;
    RunMessage& message_;
    JobWatcher watcher_;
    ProcessPort port_;
    ThreadStarter thread_starter_;
    std::thread thread_;
};

// The entry of the encoder process. Runs the command with the console as standard input, output and error,
// waits for it, sets `result`, writes its diagnostics to the debug log and delivers the message to its reply
// port. A null message or port is reported on the debug log ("child: oops, ...").
void encoder_process_main(RunMessage* startup_message, const ProcessPort* own_port);

}  // namespace kovrel::runner
