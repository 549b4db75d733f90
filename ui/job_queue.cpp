#include "ui/job_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "core/field_access.h"
#include "platform/paths.h"
#include "prefs/settings_file.h"

namespace kovrel::ui {
namespace {

constexpr size_t least_digits = 4;
constexpr size_t most_digits = 18;                               // any count a folder can hold, and no overflow
constexpr size_t highest_name_number = 999'999'999'999'999'999;  // the most that most_digits write
constexpr std::string_view name_suffix = ".prefs";
constexpr const char* lock_name = ".lock";

// "0001.prefs", ..., "9999.prefs", "10000.prefs": as many digits as the number needs, four at least.
std::string numbered_name(size_t number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*zu", static_cast<int>(least_digits), number);
    return std::string(digits) + std::string(name_suffix);
}

// The number of one of the queue's own names ("0003.prefs": 3, "10000.prefs": 10000), or nothing for any other
// name; only the one way numbered_name writes a number counts, so no two names share one.
std::optional<size_t> number_of(const std::string& name) {
    if (!name.ends_with(name_suffix)) {
        return std::nullopt;
    }
    const size_t digits = name.size() - name_suffix.size();
    if (digits < least_digits || digits > most_digits) {
        return std::nullopt;
    }
    size_t number = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<size_t>(name[i] - '0');
    }
    if (numbered_name(number) != name) {
        return std::nullopt;
    }
    return number;
}

std::string file_name_of(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The queue's names in a folder, by number.
std::map<size_t, std::string> numbered_names(const std::string& folder) {
    std::error_code error;
    std::map<size_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (const std::optional<size_t> number = number_of(name)) {
            names.emplace(*number, std::move(name));
        }
    }
    return names;
}

// A regular file of the user's own, by its name and never through a link.
std::optional<KeptFile> own_file(const std::string& path, size_t number) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        return std::nullopt;
    }
    return KeptFile{number, status.st_dev, status.st_ino};
}

bool same_file(const std::optional<KeptFile>& a, const KeptFile& b) {
    return a && a->device == b.device && a->inode == b.inode;
}

// A job read from one of the queue's files: opened without following a link and without waiting, and read only
// when it is a regular file of the user's own holding a whole settings file.
std::optional<QueuedJob> read_job(const std::string& folder, size_t number) {
    const std::string path = folder + "/" + numbered_name(number);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<QueuedJob> job;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
        QueuedJob read;
        core::SettingsAccess access(read.settings);
        core::StringSink messages;
        // The file just opened, not whatever the name may point at by now.
        if (prefs::load_settings_file(access, "/proc/self/fd/" + std::to_string(fd), messages)) {
            read.file = KeptFile{number, status.st_dev, status.st_ino};
            job = std::move(read);
        }
    }
    ::close(fd);
    return job;
}

// The folder's lock, held while the queue is read anew and rewritten, so that two windows sharing the folder
// take turns.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder)
        : fd_(::open((folder + "/" + lock_name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    int fd_;
};

}  // namespace

std::string queue_folder() {
    return (platform::data_folder() / "Kovrel" / "queue").string();
}

std::string state_text(const QueuedJob& job) {
    switch (job.state) {
        case QueuedJob::State::waiting:
            return "waiting";
        case QueuedJob::State::running: {
            if (job.count == 0) {
                return "starting";  // its checks, or the question before its destination is replaced
            }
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
            return job.reason.empty() ? "stopped" : "stopped: " + job.reason;
    }
    return {};
}

std::string job_title(const core::EncodeSettings& settings) {
    return file_name_of(settings.srcfile) + " -> " + settings.destfile;
}

JobQueue::JobQueue(std::string folder) : folder_(std::move(folder)) {}

KeptQueue read_kept_queue(const std::string& folder) {
    KeptQueue kept;
    for (const auto& [number, name] : numbered_names(folder)) {
        kept.highest_number = number;
        if (std::optional<QueuedJob> job = read_job(folder, number)) {
            kept.jobs.push_back(std::move(*job));
        } else {
            kept.not_the_queues.push_back(name);
        }
    }
    return kept;
}

void JobQueue::take_kept(KeptQueue kept) {
    jobs_ = std::move(kept.jobs);
    highest_number_ = kept.highest_number;
    for (const std::string& name : kept.not_the_queues) {
        note(name);
    }
}

std::vector<std::string> JobQueue::take_notices() {
    return std::exchange(notices_, {});
}

void JobQueue::note(const std::string& name) {
    if (std::find(named_.begin(), named_.end(), name) == named_.end()) {
        named_.push_back(name);
        notices_.push_back("the queue leaves \"" + folder_ + "/" + name +
                           "\" as it is, a file it did not write: move it out of the queue's folder\n");
    }
}

void JobQueue::merge_folder() {
    const std::map<size_t, std::string> names = numbered_names(folder_);
    if (!names.empty()) {
        highest_number_ = std::max(highest_number_.value_or(0), names.rbegin()->first);
    }
    // While a job runs, the others keep their places: the runner holds the running job's place.
    const bool one_runs = std::any_of(jobs_.begin(), jobs_.end(),
                                      [](const QueuedJob& job) { return job.state == QueuedJob::State::running; });
    std::erase_if(jobs_, [&](const QueuedJob& job) {
        return !one_runs && job.state == QueuedJob::State::waiting && job.file && !names.contains(job.file->number);
    });
    for (const auto& [number, name] : names) {
        const bool known = std::any_of(jobs_.begin(), jobs_.end(), [&, number = number](const QueuedJob& job) {
            return job.file && job.file->number == number;
        });
        if (known) {
            continue;
        }
        if (std::optional<QueuedJob> job = read_job(folder_, number)) {
            jobs_.push_back(std::move(*job));
        } else {
            note(name);
        }
    }
}

std::vector<std::optional<size_t>> JobQueue::follow_folder() {
    std::vector<std::optional<size_t>> followed(jobs_.size());
    size_t kept = 0;
    for (size_t at = 0; at < jobs_.size(); ++at) {
        QueuedJob& job = jobs_[at];
        bool stays = true;
        bool same = true;
        if (job.state == QueuedJob::State::waiting && job.file) {
            const std::string name = numbered_name(job.file->number);
            const std::string path = folder_ + "/" + name;
            if (!same_file(own_file(path, job.file->number), *job.file)) {
                std::error_code error;
                if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
                    stays = false;  // another window removed or ran it
                } else if (std::optional<QueuedJob> again = read_job(folder_, job.file->number)) {
                    job.settings = std::move(again->settings);  // another window wrote it anew
                    job.file = again->file;
                    same = false;
                } else {
                    note(name);
                    stays = false;
                }
            }
        }
        if (stays) {
            if (same) {
                followed[at] = kept;
            }
            if (kept != at) {
                jobs_[kept] = std::move(job);
            }
            ++kept;
        }
    }
    jobs_.resize(kept);
    return followed;
}

bool JobQueue::write_job(QueuedJob& job) {
    if (job.file &&
        !same_file(own_file(folder_ + "/" + numbered_name(job.file->number), job.file->number), *job.file)) {
        note(numbered_name(job.file->number));
        job.file.reset();
    }
    // The text goes to a new file of the queue's own first, so the name only ever holds a whole job.
    std::string temporary = folder_ + "/.new-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    core::EncodeSettings copy = job.settings;
    core::SettingsAccess access(copy);
    core::StringSink messages;
    bool written = prefs::save_settings_file(access, temporary, messages);
    if (written && job.file) {
        const std::string path = folder_ + "/" + numbered_name(job.file->number);
        written = ::rename(temporary.c_str(), path.c_str()) == 0;
        job.file = written ? own_file(path, job.file->number) : std::nullopt;
    } else if (written) {
        // A new name above every name in the folder; link() never takes the place of what is there.
        written = false;
        for (int tries = 0; tries < 100 && !written; ++tries) {
            const size_t number = highest_number_ ? *highest_number_ + 1 : 1;
            if (number > highest_name_number) {
                break;  // a name the queue would not read back: the job is not kept
            }
            highest_number_ = number;
            const std::string path = folder_ + "/" + numbered_name(number);
            if (::link(temporary.c_str(), path.c_str()) == 0) {
                job.file = own_file(path, number);
                written = true;
            } else if (errno != EEXIST) {
                break;
            }
        }
    }
    ::unlink(temporary.c_str());
    return written && job.file.has_value();
}

void JobQueue::remove_file(QueuedJob& job) {
    if (!job.file) {
        return;
    }
    const std::string name = numbered_name(job.file->number);
    if (same_file(own_file(folder_ + "/" + name, job.file->number), *job.file)) {
        ::unlink((folder_ + "/" + name).c_str());
    } else if (std::filesystem::symlink_status(folder_ + "/" + name).type() != std::filesystem::file_type::not_found) {
        note(name);
    }
    job.file.reset();
}

bool JobQueue::add(const core::EncodeSettings& settings) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const FolderLock lock(folder_);
    follow_folder();
    merge_folder();
    QueuedJob job;
    job.settings = settings;
    if (!write_job(job)) {
        return false;
    }
    jobs_.push_back(std::move(job));
    return true;
}

bool JobQueue::remove(size_t index) {
    if (index >= jobs_.size() || jobs_[index].state == QueuedJob::State::running) {
        return false;
    }
    const FolderLock lock(folder_);
    const std::optional<size_t> at = follow_folder().at(index);
    if (at) {
        remove_file(jobs_[*at]);
        jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    merge_folder();
    return at.has_value();
}

bool JobQueue::move_up(size_t index) {
    if (index == 0 || index >= jobs_.size() || jobs_[index].state != QueuedJob::State::waiting ||
        jobs_[index - 1].state != QueuedJob::State::waiting) {
        return false;
    }
    // The two jobs trade places and keep their files: only the two files are written again.
    const FolderLock lock(folder_);
    const std::vector<std::optional<size_t>> followed = follow_folder();
    const std::optional<size_t> above = followed.at(index - 1);
    const std::optional<size_t> at = followed.at(index);
    if (!above || !at || *at != *above + 1) {
        merge_folder();  // another window took one of the two, or put a job between them: the list shows it
        return false;
    }
    index = *at;
    std::swap(jobs_[index].settings, jobs_[index - 1].settings);
    for (QueuedJob* job : {&jobs_[index - 1], &jobs_[index]}) {
        if (job->file) {
            write_job(*job);
        }
    }
    merge_folder();
    return true;
}

bool JobQueue::move_down(size_t index) {
    return index + 1 < jobs_.size() && move_up(index + 1);
}

bool JobQueue::run_again(size_t index) {
    if (index >= jobs_.size() || jobs_[index].state == QueuedJob::State::waiting ||
        jobs_[index].state == QueuedJob::State::running) {
        return false;
    }
    // Out of the list while the folder is read anew, which may drop jobs before it.
    QueuedJob ended = std::move(jobs_[index]);
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
    QueuedJob again;
    again.settings = ended.settings;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    const FolderLock lock(folder_);
    follow_folder();
    merge_folder();
    // Last: its new name is above every other, and the kept order is the order of the names.
    if (!write_job(again)) {
        jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(std::min(index, jobs_.size())), std::move(ended));
        return false;
    }
    jobs_.push_back(std::move(again));
    return true;
}

std::optional<size_t> JobQueue::running() const {
    for (size_t i = 0; i < jobs_.size(); ++i) {
        if (jobs_[i].state == QueuedJob::State::running) {
            return i;
        }
    }
    return std::nullopt;
}

size_t JobQueue::waiting_count() const {
    return static_cast<size_t>(std::count_if(
        jobs_.begin(), jobs_.end(), [](const QueuedJob& job) { return job.state == QueuedJob::State::waiting; }));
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
    const FolderLock lock(folder_);
    remove_file(job);
}

void JobQueue::put_back(size_t index) {
    QueuedJob& job = jobs_.at(index);
    job.state = QueuedJob::State::waiting;
    if (!job.file) {
        const FolderLock lock(folder_);
        write_job(job);
    }
}

void JobQueue::drop_ended() {
    std::erase_if(jobs_, [](const QueuedJob& job) {
        return job.state != QueuedJob::State::waiting && job.state != QueuedJob::State::running;
    });
}

}  // namespace kovrel::ui
