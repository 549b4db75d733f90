#include "ui/job_queue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/field_access.h"
#include "platform/paths.h"
#include "prefs/settings_file.h"

namespace kovrel::ui {
namespace {

constexpr size_t name_digits = 4;
constexpr std::string_view name_suffix = ".prefs";

std::string numbered_name(size_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04zu", number);
    return std::string(digits) + std::string(name_suffix);
}

// The number of one of the queue's own files ("0003.prefs": 3), or nothing for any other name.
std::optional<size_t> number_of(const std::string& name) {
    if (name.size() != name_digits + name_suffix.size() || !name.ends_with(name_suffix)) {
        return std::nullopt;
    }
    size_t number = 0;
    for (size_t i = 0; i < name_digits; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<size_t>(name[i] - '0');
    }
    return number;
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

std::string queue_folder() {
    return (platform::data_folder() / "Kovrel" / "queue").string();
}

std::string state_text(const QueuedJob& job) {
    switch (job.state) {
        case QueuedJob::State::waiting:
            return "waiting";
        case QueuedJob::State::running: {
            std::string text = "pass " + std::to_string(job.pass) + " of " + std::to_string(job.count);
            if (job.percent >= 0) {
                text += ", " + std::to_string(job.percent) + "%";
            }
            return text;
        }
        case QueuedJob::State::done:
            return "done";
        case QueuedJob::State::failed:
            return "failed: " + job.reason;
        case QueuedJob::State::stopped:
            return "stopped";
    }
    return {};
}

std::string job_title(const core::EncodeSettings& settings) {
    return file_name_of(settings.srcfile) + " -> " + settings.destfile;
}

JobQueue::JobQueue(std::string folder) : folder_(std::move(folder)) {}

KeptQueue read_kept_queue(const std::string& folder) {
    std::error_code error;
    std::vector<std::pair<size_t, std::filesystem::path>> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (const std::optional<size_t> number = number_of(entry.path().filename().string())) {
            found.emplace_back(*number, entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    KeptQueue kept;
    kept.highest_number = found.empty() ? 0 : found.back().first;
    for (const auto& [number, path] : found) {
        core::EncodeSettings settings;
        core::SettingsAccess access(settings);
        core::StringSink messages;
        if (prefs::load_settings_file(access, path.string(), messages)) {
            kept.jobs.push_back(std::move(settings));
        }
    }
    return kept;
}

void JobQueue::take_kept(KeptQueue kept) {
    jobs_.clear();
    for (core::EncodeSettings& settings : kept.jobs) {
        QueuedJob job;
        job.settings = std::move(settings);
        jobs_.push_back(std::move(job));
    }
    kept_files_ = kept.highest_number;
}

bool JobQueue::add(const core::EncodeSettings& settings) {
    QueuedJob job;
    job.settings = settings;
    jobs_.push_back(std::move(job));
    if (!keep()) {
        jobs_.pop_back();
        keep();
        return false;
    }
    return true;
}

bool JobQueue::remove(size_t index) {
    if (index >= jobs_.size() || jobs_[index].state != QueuedJob::State::waiting) {
        return false;
    }
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
    keep();
    return true;
}

bool JobQueue::move_up(size_t index) {
    if (index == 0 || index >= jobs_.size() || jobs_[index].state != QueuedJob::State::waiting ||
        jobs_[index - 1].state != QueuedJob::State::waiting) {
        return false;
    }
    std::swap(jobs_[index], jobs_[index - 1]);
    keep();
    return true;
}

bool JobQueue::move_down(size_t index) {
    return index + 1 < jobs_.size() && move_up(index + 1);
}

std::optional<size_t> JobQueue::next_waiting() const {
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (jobs_[i].state == QueuedJob::State::waiting) {
            return i;
        }
    }
    return std::nullopt;
}

void JobQueue::start(size_t index) {
    QueuedJob& job = jobs_.at(index);
    job.state = QueuedJob::State::running;
    job.pass = 1;
    job.count = 0;
    job.percent = -1;
}

void JobQueue::reach_pass(size_t index, long pass, int32_t count) {
    QueuedJob& job = jobs_.at(index);
    job.pass = pass;
    job.count = count;
    job.percent = -1;
}

void JobQueue::reach_percent(size_t index, int percent) {
    jobs_.at(index).percent = percent;
}

void JobQueue::end(size_t index, const core::JobOutcome& outcome) {
    QueuedJob& job = jobs_.at(index);
    switch (outcome.kind) {
        case core::JobOutcome::Kind::done:
            job.state = QueuedJob::State::done;
            break;
        case core::JobOutcome::Kind::failed:
        case core::JobOutcome::Kind::refused:
            job.state = QueuedJob::State::failed;
            break;
        case core::JobOutcome::Kind::stopped:
            job.state = QueuedJob::State::stopped;
            break;
    }
    job.reason = outcome.reason;
    keep();
}

void JobQueue::put_back(size_t index) {
    jobs_.at(index).state = QueuedJob::State::waiting;
    keep();
}

void JobQueue::drop_ended() {
    std::erase_if(jobs_, [](const QueuedJob& job) {
        return job.state != QueuedJob::State::waiting && job.state != QueuedJob::State::running;
    });
}

bool JobQueue::keep() {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    bool all_kept = true;
    size_t written = 0;
    for (const QueuedJob& job : jobs_) {
        if (job.state != QueuedJob::State::waiting && job.state != QueuedJob::State::running) {
            continue;
        }
        core::EncodeSettings copy = job.settings;
        core::SettingsAccess access(copy);
        core::StringSink messages;
        ++written;
        all_kept = prefs::save_settings_file(access, folder_ + "/" + numbered_name(written), messages) && all_kept;
    }
    // Only the queue's own numbered files beyond the ones just written go: nothing else in the folder.
    for (size_t number = written + 1; number <= kept_files_; ++number) {
        std::filesystem::remove(folder_ + "/" + numbered_name(number), error);
    }
    kept_files_ = written;
    return all_kept;
}

}  // namespace kovrel::ui
