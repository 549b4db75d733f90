/*
 * Keeps the runs in a list that is changed on the GUI thread. A worker stores its hand-over in its
 * Run and posts its id; ended then joins the thread, erases the run and calls the hand-over, and
 * finish does the same without waiting for the event loop.
 */
#include "ui/off_thread.h"

#include <algorithm>
#include <vector>

namespace kovrel::ui {

OffThread::~OffThread() {
    wait();
}

// The worker holds a reference to its Run, which a std::list keeps valid while other runs come and
// go.
OffThread::Run& OffThread::add() {
    Run& run = runs_.emplace_back();
    run.id = ++last_id_;
    return run;
}

void OffThread::tell_end(std::uint64_t id) {
    QMetaObject::invokeMethod(
        &receiver_, [this, id] { ended(id); }, Qt::QueuedConnection);
}

bool OffThread::busy() const {
    return std::any_of(runs_.cbegin(), runs_.cend(), [](const Run& run) { return !run.dropped; });
}

void OffThread::ended(std::uint64_t id) {
    const auto run = std::find_if(runs_.begin(), runs_.end(), [id](const Run& each) { return each.id == id; });
    if (run == runs_.end()) {
        return;  // handed over by finish already
    }
    if (run->thread.joinable()) {
        run->thread.join();  // not after wait
    }
    std::function<void()> hand_over = run->dropped ? nullptr : std::move(run->hand_over);
    // Gone before the hand-over, which may start the next run.
    runs_.erase(run);
    if (hand_over) {
        hand_over();
    }
}

void OffThread::finish() {
    // Ids, not iterators: a hand-over may drop or erase runs, and those it starts are not waited
    // for here.
    std::vector<std::uint64_t> under_way;
    for (const Run& run : runs_) {
        if (!run.dropped) {
            under_way.push_back(run.id);
        }
    }
    for (const std::uint64_t id : under_way) {
        const auto run = std::find_if(runs_.begin(), runs_.end(), [id](const Run& each) { return each.id == id; });
        if (run == runs_.end() || run->dropped) {
            continue;  // an earlier hand-over dropped it
        }
        run->thread.join();
        std::function<void()> hand_over = std::move(run->hand_over);
        runs_.erase(run);
        hand_over();
    }
}

void OffThread::drop() {
    for (Run& run : runs_) {
        // The run stays listed until joined, as destroying a joinable std::thread ends the
        // program.
        run.dropped = true;
    }
}

void OffThread::wait() {
    for (Run& run : runs_) {
        run.dropped = true;
        if (run.thread.joinable()) {
            run.thread.join();
        }
    }
}

}  // namespace kovrel::ui
