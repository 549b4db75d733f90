// Work off the GUI thread, the one way the window does it: each run does its work on a thread of its own and hands
// what the work returns to a function on the GUI thread, so the window keeps answering while the encoder starts up
// or a file is read. Every thread is joined, when its result is handed over and at the latest when the OffThread
// goes, so nothing the work or the hand-over refers to may go before it: make it a member of what it works for.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace kovrel::ui {

class OffThread final {
  public:
    OffThread() = default;
    // Waits for every thread; what is still to be handed over is dropped.
    ~OffThread();
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    // Does `work` on a thread of its own; later, on the thread this was made on, `done` gets what it returned,
    // unless the run was dropped first.
    template <typename Work, typename Done>
    void run(Work work, Done done);

    // A run has yet to hand over its result (a dropped one no longer counts).
    bool busy() const;
    // Waits for the runs under way and hands their results over now, in the order they were started.
    void finish();
    // The runs under way hand nothing over; each thread ends in its own time.
    void drop();
    // Waits for every thread; nothing more is handed over.
    void wait();

  private:
    struct Run {
        std::uint64_t id = 0;
        std::thread thread;
        std::function<void()> hand_over;  // set by the run's own thread before it tells of its end
        bool dropped = false;
    };

    Run& add();
    // From the run's own thread: its end, to be taken on the GUI thread.
    void tell_end(std::uint64_t id);
    void ended(std::uint64_t id);

    QObject receiver_;  // on the GUI thread; what is told to it and not yet taken goes with it
    std::list<Run> runs_;
    std::uint64_t last_id_ = 0;
};

template <typename Work, typename Done>
void OffThread::run(Work work, Done done) {
    using Result = std::invoke_result_t<Work&>;
    Run& run = add();
    try {
        run.thread = std::thread([this, &run, work = std::move(work), done = std::move(done)]() mutable {
            auto result = std::make_shared<Result>(work());
            run.hand_over = [done = std::move(done), result] { done(std::move(*result)); };
            tell_end(run.id);
        });
    } catch (...) {
        runs_.pop_back();
        throw;
    }
}

}  // namespace kovrel::ui
