// Lays out a small queue folder from the input, as anything may lie in the window's queue folder: numbered names and
// odd ones (leading zeros, long runs of digits, numbers too big for any count), each a settings file, junk, another
// user's file, a link to a file outside the folder, a hard link to it, a FIFO or a folder. Then the queue reads the
// folder, takes what it read, and works on it as the input says (add, remove, move up and down, a job's start and
// end, put back, run again, the files changed behind its back as another window would), and at the end every job ends
// or is taken off. Checks that:
// - nothing outside the queue folder changes: the file a link leads to keeps its bytes and its time, and nothing
//   new appears beside the folder;
// - no run waits on a FIFO (a watchdog ends a run that hangs);
// - the queue reads exactly the regular files of the user's own with a numbered name that hold a whole settings
//   file, in the order of their numbers, and names every other numbered name once as one it leaves alone;
// - every file the queue keeps a job in has a name that a fresh read finds again, holding that job's settings, and
//   while nothing changes behind its back the queue's order is the order of the numbers;
// - the queue never names a file of its own as one it leaves alone, never removes or changes an entry it did not
//   write or read, and leaves no temporary file behind;
// - once every job has ended or been taken off, the folder holds no numbered file the queue wrote or read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "core/field_access.h"
#include "core/field_table.h"
#include "core/job_outcome.h"
#include "core/message_sink.h"
#include "core/settings.h"
#include "prefs/settings_file.h"
#include "ui/job_queue.h"

namespace {

namespace fs = std::filesystem;
using kovrel::core::EncodeSettings;
using kovrel::ui::JobQueue;
using kovrel::ui::KeptQueue;
using kovrel::ui::QueuedJob;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// The input, read from the front; past its end every byte is 0.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    size_t number() { return byte() | static_cast<size_t>(byte()) << 8; }
    // At most `most` bytes, as many as the next byte says.
    std::string text(size_t most) {
        const size_t wanted = byte() % (most + 1);
        const size_t taken = std::min(wanted, size_ - std::min(at_, size_));
        std::string bytes(reinterpret_cast<const char*>(data_ + at_), taken);
        at_ += taken;
        return bytes;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The queue's names as Kovrel writes them: the number in decimal, four digits at least ("0001.prefs",
// "10000.prefs"), and as the queue may read them back: no other leading zero, and at most 18 digits, which every
// count of files fits in.
std::string number_name(size_t number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%04zu", number);
    return std::string(digits) + ".prefs";
}

std::optional<size_t> name_number(std::string_view name) {
    constexpr std::string_view suffix = ".prefs";
    if (!name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, name.size() - suffix.size());
    if (digits.size() < 4 || digits.size() > 18 || (digits.size() > 4 && digits[0] == '0') ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    size_t number = 0;
    for (const char c : digits) {
        number = number * 10 + static_cast<size_t>(c - '0');
    }
    return number;
}

std::string settings_text(EncodeSettings settings) {
    kovrel::core::SettingsAccess access(settings);
    std::string text;
    for (const kovrel::core::FieldInfo* f : kovrel::core::fields_in_file_order()) {
        text += kovrel::core::file_line_text(access, *f) + '\n';
    }
    return text;
}

// The settings these bytes hold when they are a whole settings file, read as the queue reads one.
std::optional<EncodeSettings> loaded(std::string_view bytes) {
    static const int fd = ::memfd_create("kovrel-queue-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        fail("memory file");
    }
    EncodeSettings settings;
    kovrel::core::SettingsAccess access(settings);
    kovrel::core::StringSink messages;
    if (!kovrel::prefs::load_settings_file(access, "/proc/self/fd/" + std::to_string(fd), messages)) {
        return std::nullopt;
    }
    return settings;
}

// Remembered, as the same few contents come back run after run.
bool loads(const std::string& bytes) {
    static std::map<std::string, bool> known;
    if (const auto found = known.find(bytes); found != known.end()) {
        return found->second;
    }
    if (known.size() >= 4096) {
        known.clear();
    }
    return known[bytes] = loaded(bytes).has_value();
}

std::optional<std::string> bytes_of(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
    return bytes;
}

std::optional<struct stat> status_of(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

bool same_time(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A file the queue holds a job in: its number and the file itself.
using Held = std::tuple<size_t, dev_t, ino_t>;

// The watchdog: a run that takes this long waits on something, such as a FIFO opened to wait for a writer.
std::atomic<int64_t> run_started_ms{0};
constexpr int64_t hang_ms = 20000;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watch_runs() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int64_t started = run_started_ms.load();
        if (started != 0 && now_ms() - started > hang_ms) {
            fail("a run has hung: the queue waits on something in its folder, such as a FIFO");
        }
    }
}

// The process's private folder, made once: the queue folder, and beside it what a link in the queue folder may
// lead to, which the queue must never change.
struct Place {
    fs::path root;
    fs::path queue;
    fs::path outside_file;  // a whole settings file: read through a link, it would be a job
    fs::path outside_fifo;  // opened to wait for a writer, it would hold the run
    fs::path outside_folder;
    struct stat file_status {};
    std::string file_bytes;
    std::string settings;  // the default settings file's text
};

const Place& place() {
    static const Place made = [] {
        Place p;
        std::string root = (fs::temp_directory_path() / "kovrel-queue-fuzz-XXXXXX").string();
        if (::mkdtemp(root.data()) == nullptr) {
            fail("cannot make the fuzzer's folder");
        }
        p.root = root;
        p.queue = p.root / "queue";
        p.outside_file = p.root / "outside.prefs";
        p.outside_fifo = p.root / "outside.fifo";
        p.outside_folder = p.root / "outside-folder";
        p.settings = settings_text(EncodeSettings());
        p.file_bytes = p.settings;
        const int fd = ::open(p.outside_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 ||
            ::write(fd, p.file_bytes.data(), p.file_bytes.size()) != static_cast<ssize_t>(p.file_bytes.size())) {
            fail("cannot make the file outside the queue folder");
        }
        ::close(fd);
        if (::mkfifo(p.outside_fifo.c_str(), 0600) != 0 || ::mkdir(p.outside_folder.c_str(), 0700) != 0 ||
            ::lstat(p.outside_file.c_str(), &p.file_status) != 0) {
            fail("cannot make the entries outside the queue folder");
        }
        std::thread(watch_runs).detach();
        return p;
    }();
    // Registered once the place is made, so that it runs before the place is destroyed.
    static const bool removed_at_exit = std::atexit([] {
                                            std::error_code error;
                                            fs::remove_all(place().root, error);
                                        }) == 0;
    (void)removed_at_exit;
    return made;
}

void check_outside(const Place& p) {
    const std::optional<struct stat> file = status_of(p.outside_file);
    if (!file || !S_ISREG(file->st_mode) || file->st_ino != p.file_status.st_ino ||
        file->st_size != p.file_status.st_size || !same_time(*file, p.file_status) ||
        bytes_of(p.outside_file) != p.file_bytes) {
        fail("the file outside the queue folder that a link leads to has changed");
    }
    const std::optional<struct stat> fifo = status_of(p.outside_fifo);
    const std::optional<struct stat> folder = status_of(p.outside_folder);
    if (!fifo || !S_ISFIFO(fifo->st_mode) || !folder || !S_ISDIR(folder->st_mode) || !fs::is_empty(p.outside_folder)) {
        fail("the FIFO or the folder outside the queue folder has changed");
    }
    std::set<std::string> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(p.root)) {
        beside.insert(entry.path().filename().string());
    }
    if (beside != std::set<std::string>{"queue", "outside.prefs", "outside.fifo", "outside-folder"}) {
        fail("something has appeared beside the queue folder");
    }
}

// One entry the fuzzer put in the queue folder, as it was made.
struct Entry {
    std::string name;
    struct stat status {};
    std::string bytes;   // a regular file's
    bool inner = false;  // a folder with a file in it
};

// A settings file, one with a line changed or cut short, or junk.
std::string file_content(Input& in, const Place& p) {
    switch (in.byte() % 4) {
        case 0:
            return p.settings;
        case 1: {
            std::vector<std::string> lines;
            for (size_t at = 0; at < p.settings.size();) {
                const size_t end = p.settings.find('\n', at);
                lines.push_back(p.settings.substr(at, end - at));
                at = end + 1;
            }
            lines[in.byte() % lines.size()] = in.text(24);
            std::string text;
            for (const std::string& line : lines) {
                text += line + '\n';
            }
            return text;
        }
        case 2:
            return p.settings.substr(0, in.number() % p.settings.size());
        default:
            return in.text(255);
    }
}

std::string entry_name(Input& in) {
    switch (in.byte() % 6) {
        case 0:
        case 1:
            return number_name(in.number() % 20001);
        case 2: {  // leading zeros
            return std::string(in.byte() % 6, '0') + std::to_string(in.number()) + ".prefs";
        }
        case 3: {  // a run of digits, up to well past what any count needs
            std::string digits(1 + in.byte() % 26, '0');
            for (char& c : digits) {
                c = static_cast<char>('0' + in.byte() % 10);
            }
            return digits + ".prefs";
        }
        case 4: {
            static const char* const edges[] = {"999999999999999999",
                                                "999999999999999998",
                                                "1000000000000000000",
                                                "18446744073709551615",
                                                "18446744073709551616",
                                                "99999999999999999999",
                                                "0000",
                                                "0000000000000000000",
                                                "9999",
                                                "10000",
                                                "00010000",
                                                "0001000000000000000000"};
            return std::string(edges[in.byte() % std::size(edges)]) + ".prefs";
        }
        default: {
            std::string name = in.text(48);
            std::replace(name.begin(), name.end(), '/', '_');
            std::replace(name.begin(), name.end(), '\0', '_');
            if (name.empty() || name == "." || name == "..") {
                name = "_";
            }
            if (name.starts_with('~')) {  // names of the queue's own making
                static const std::string made[] = {".lock", ".new-000000",
                                                   ".Kovrel-save-" + std::to_string(::getpid()) + "-0"};
                name = made[static_cast<unsigned char>(name.back()) % std::size(made)];
            }
            return name;
        }
    }
}

// Makes one entry in the queue folder; none when the name is taken.
std::optional<Entry> make_entry(Input& in, const Place& p, const std::string& name) {
    const fs::path path = p.queue / name;
    Entry entry;
    entry.name = name;
    const uint8_t kind = in.byte() % 8;
    bool made = false;
    if (kind <= 2) {  // a regular file, of the user's own or, for the root user, another's
        entry.bytes = file_content(in, p);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            made = ::write(fd, entry.bytes.data(), entry.bytes.size()) == static_cast<ssize_t>(entry.bytes.size());
            if (kind == 2 && ::geteuid() == 0) {
                made = made && ::fchown(fd, 65534, 65534) == 0;
            }
            ::close(fd);
        }
    } else if (kind == 3) {
        static const fs::path targets[] = {p.outside_file, "../outside.prefs", p.outside_fifo, p.outside_folder,
                                           p.root / "missing.prefs"};
        made = ::symlink(targets[in.byte() % std::size(targets)].c_str(), path.c_str()) == 0;
    } else if (kind == 4) {
        made = ::link(p.outside_file.c_str(), path.c_str()) == 0;
        entry.bytes = p.file_bytes;
    } else if (kind == 5) {
        made = ::mkfifo(path.c_str(), 0600) == 0;
    } else {
        made = ::mkdir(path.c_str(), 0700) == 0;
        entry.inner = made && in.byte() % 2 == 0 && ::mkfifo((path / "inner").c_str(), 0600) == 0;
    }
    if (!made || ::lstat(path.c_str(), &entry.status) != 0) {
        return std::nullopt;
    }
    return entry;
}

// What a notice names: the file in `the queue leaves "FOLDER/NAME" as it is, ...`.
std::string noticed_name(const std::string& notice, const Place& p) {
    const std::string head = "the queue leaves \"" + p.queue.string() + "/";
    const size_t end = notice.find("\" as it is");
    if (!notice.starts_with(head) || end == std::string::npos || !notice.ends_with("\n")) {
        fail("a notice that names no file of the queue folder: " + notice);
    }
    return notice.substr(head.size(), end - head.size());
}

// One run's account of the folder: what the fuzzer made there and what the queue has held.
struct Account {
    std::vector<Entry> made;
    std::set<std::string> made_names;
    std::set<Held> held;       // every file the queue has kept a job in
    std::set<Held> displaced;  // the queue's files changed behind its back
    std::set<std::string> noticed;
    bool changed_behind = false;
    size_t added = 0;

    void hold(const JobQueue& queue) {
        for (const QueuedJob& job : queue.jobs()) {
            if (job.file) {
                held.insert({job.file->number, job.file->device, job.file->inode});
            }
        }
    }

    // Takes the queue's new notices: each names, once, an entry the fuzzer made that is there, and not one the queue
    // keeps a job in as it stands.
    void take_notices(JobQueue& queue, const Place& p) {
        for (const std::string& notice : queue.take_notices()) {
            const std::string name = noticed_name(notice, p);
            if (!made_names.contains(name)) {
                fail("the queue tells the user to move away a file of its own: " + name);
            }
            if (!noticed.insert(name).second) {
                fail("the queue names a file it leaves alone twice: " + name);
            }
            const std::optional<struct stat> now = status_of(p.queue / name);
            if (!now) {
                fail("the queue tells the user to move away a file that is not there: " + name);
            }
            for (const QueuedJob& job : queue.jobs()) {
                if (job.file && number_name(job.file->number) == name && job.file->inode == now->st_ino &&
                    job.file->device == now->st_dev) {
                    fail("the queue says it leaves " + name + " alone, and queues it");
                }
            }
        }
    }
};

void check_kept(const KeptQueue& kept, const Account& account) {
    std::map<size_t, const Entry*> numbered;
    for (const Entry& entry : account.made) {
        if (const std::optional<size_t> number = name_number(entry.name)) {
            numbered.emplace(*number, &entry);
        }
    }
    const std::optional<size_t> highest =
        numbered.empty() ? std::nullopt : std::optional<size_t>(numbered.rbegin()->first);
    if (kept.highest_number != highest) {
        fail("the highest number read is not the highest numbered name in the folder");
    }
    size_t job = 0;
    std::vector<std::string> others;
    for (const auto& [number, entry] : numbered) {
        const struct stat& status = entry->status;
        if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && loads(entry->bytes)) {
            if (job >= kept.jobs.size() || !kept.jobs[job].file || kept.jobs[job].file->number != number ||
                kept.jobs[job].file->inode != status.st_ino || kept.jobs[job].file->device != status.st_dev) {
                fail("the queue does not read, in its place, the settings file " + entry->name);
            }
            ++job;
        } else {
            others.push_back(entry->name);
        }
    }
    if (job != kept.jobs.size()) {
        fail("the queue reads a job from what is not a settings file of the user's own");
    }
    if (kept.not_the_queues != others) {
        fail("the names the queue leaves alone are not the numbered names it cannot read");
    }
}

// The first field in which two settings differ, with both values, for the report.
std::string first_difference(EncodeSettings a, EncodeSettings b) {
    const kovrel::core::SettingsAccess in_a(a);
    const kovrel::core::SettingsAccess in_b(b);
    for (const kovrel::core::FieldInfo* f : kovrel::core::fields_in_file_order()) {
        const std::string left = kovrel::core::file_line_text(in_a, *f);
        const std::string right = kovrel::core::file_line_text(in_b, *f);
        if (left != right) {
            return std::string(f->name) + " is \"" + left + "\" in the file and \"" + right + "\" in the queue";
        }
    }
    return "no field differs";
}

// Every file the queue keeps a job in is where it says, under a name the queue reads back, and while nothing changed
// behind the queue's back, the numbers follow the queue's order. With `read_back`, a fresh read finds every such
// file again, holding its job's settings.
void check_queue(const JobQueue& queue, const Account& account, const Place& p, bool read_back) {
    const KeptQueue fresh = read_back ? kovrel::ui::read_kept_queue(p.queue.string()) : KeptQueue();
    std::optional<size_t> previous;
    for (const QueuedJob& job : queue.jobs()) {
        if (!job.file || account.displaced.contains({job.file->number, job.file->device, job.file->inode})) {
            continue;
        }
        const std::string name = number_name(job.file->number);
        const std::optional<struct stat> status = status_of(p.queue / name);
        if (!status || !S_ISREG(status->st_mode) || status->st_ino != job.file->inode ||
            status->st_dev != job.file->device) {
            fail("a job's file is not where the queue says it is: " + name);
        }
        if (name_number(name) != job.file->number) {
            fail("the queue keeps a job under a name it does not read back: " + name);
        }
        if (!account.changed_behind && previous && *previous >= job.file->number) {
            fail("the queue's order is not the order of its files' numbers");
        }
        previous = job.file->number;
        if (!read_back) {
            continue;
        }
        const auto found = std::find_if(fresh.jobs.begin(), fresh.jobs.end(), [&](const QueuedJob& read) {
            return read.file && read.file->number == job.file->number && read.file->inode == job.file->inode;
        });
        if (found == fresh.jobs.end()) {
            fail("the queue keeps a job in a file that it does not read back: " + name);
        }
        if (!(found->settings == job.settings)) {
            fail("a job's file does not hold its settings: " + name + ", " +
                 first_difference(found->settings, job.settings));
        }
    }
}

// Changes a job's file behind the queue's back, as another window (or the user) may: its file goes, or another
// takes its place.
void change_behind(Input& in, JobQueue& queue, Account& account, const Place& p) {
    std::vector<const QueuedJob*> kept;
    for (const QueuedJob& job : queue.jobs()) {
        if (job.file) {
            kept.push_back(&job);
        }
    }
    if (kept.empty()) {
        return;
    }
    const QueuedJob& job = *kept[in.byte() % kept.size()];
    const std::string name = number_name(job.file->number);
    const fs::path path = p.queue / name;
    const std::optional<struct stat> before = status_of(path);
    if (!before || before->st_ino != job.file->inode) {
        return;
    }
    // The new entry is made beside the old one and renamed over it, as a window writes a file: made after the old
    // one had gone, it could take the old one's inode number.
    const fs::path beside = p.queue / ".fuzz-replacement";
    Entry entry;
    entry.name = name;
    const uint8_t kind = in.byte() % 4;
    bool made = false;
    if (kind == 0) {  // another window's job
        entry.bytes = p.settings;
        const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        made =
            fd >= 0 && ::write(fd, entry.bytes.data(), entry.bytes.size()) == static_cast<ssize_t>(entry.bytes.size());
        if (fd >= 0) {
            ::close(fd);
        }
    } else if (kind == 1) {
        made = ::symlink(p.outside_file.c_str(), beside.c_str()) == 0;
    } else if (kind == 2) {
        made = ::mkfifo(beside.c_str(), 0600) == 0;
    }
    if (made ? ::rename(beside.c_str(), path.c_str()) != 0 : ::unlink(path.c_str()) != 0) {
        ::unlink(beside.c_str());
        return;
    }
    account.displaced.insert({job.file->number, job.file->device, job.file->inode});
    account.changed_behind = true;
    if (made && ::lstat(path.c_str(), &entry.status) == 0) {
        account.made_names.insert(name);
        account.made.push_back(std::move(entry));
    }
}

EncodeSettings new_settings(Input& in, size_t added) {
    EncodeSettings settings;
    settings.srcfile = "/fuzz/in-" + std::to_string(added) + ".avi";
    settings.destfile = "/fuzz/out-" + std::to_string(added) + ".avi";
    kovrel::core::SettingsAccess access(settings);
    const auto fields = kovrel::core::fields_in_file_order();
    const kovrel::core::FieldInfo& f = *fields[in.byte() % fields.size()];
    kovrel::core::apply_line(access, f, in.text(16));
    // As the settings file holds the value: a text of one space, say, is read back as the empty text.
    kovrel::core::apply_line(access, f, kovrel::core::file_line_text(access, f));
    return settings;
}

void operate(Input& in, JobQueue& queue, Account& account, const Place& p) {
    const size_t count = queue.jobs().size();
    switch (in.byte() % 11) {
        case 0:
        case 1:
            queue.add(new_settings(in, account.added++));
            break;
        case 2:
            queue.remove(in.byte() % (count + 1));
            break;
        case 3:
            queue.move_up(in.byte() % (count + 1));
            break;
        case 4:
            queue.move_down(in.byte() % (count + 1));
            break;
        case 5:
            if (!queue.running() && queue.next_waiting()) {
                queue.start(*queue.next_waiting());
            }
            break;
        case 6:
            if (const std::optional<size_t> at = queue.running()) {
                kovrel::core::JobOutcome outcome;
                outcome.kind = static_cast<kovrel::core::JobOutcome::Kind>(in.byte() % 4);
                outcome.reason = "fuzz";
                queue.end(*at, outcome);
            }
            break;
        case 7:
            if (const std::optional<size_t> at = queue.running()) {
                queue.put_back(*at);
            }
            break;
        case 8:
            queue.drop_ended();
            break;
        case 9:
            change_behind(in, queue, account, p);
            break;
        default:
            queue.run_again(in.byte() % (count + 1));
            break;
    }
}

void check_left(const Account& account, const Place& p) {
    std::map<std::string, const Entry*> made;
    for (const Entry& entry : account.made) {
        made[entry.name] = &entry;  // the last one made under a name is the one there now
    }
    for (const auto& [name, entry] : made) {
        const std::optional<size_t> number = name_number(name);
        if (number && account.held.contains({*number, entry->status.st_dev, entry->status.st_ino})) {
            continue;
        }
        const std::optional<struct stat> now = status_of(p.queue / name);
        if (!now || now->st_ino != entry->status.st_ino ||
            (now->st_mode & S_IFMT) != (entry->status.st_mode & S_IFMT)) {
            fail("the queue removed or replaced what it did not write or read: " + name);
        }
        if (S_ISREG(now->st_mode) && (now->st_size != entry->status.st_size || !same_time(*now, entry->status) ||
                                      bytes_of(p.queue / name) != entry->bytes)) {
            fail("the queue changed a file it did not write or read: " + name);
        }
        if (S_ISDIR(now->st_mode) && entry->inner != fs::exists(fs::symlink_status(p.queue / name / "inner"))) {
            fail("the queue changed a folder in its folder: " + name);
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(p.queue)) {
        const std::string name = entry.path().filename().string();
        const std::optional<struct stat> now = status_of(entry.path());
        const std::optional<size_t> number = name_number(name);
        if (now && S_ISREG(now->st_mode) && number && account.held.contains({*number, now->st_dev, now->st_ino})) {
            fail("every job has ended or been taken off, and the queue has left its file behind: " + name);
        }
        if (!made.contains(name) && name != ".lock" && !number) {
            fail("the queue has left a file behind: " + name);
        }
    }
}

void empty_folder(const Place& p) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(p.queue, error)) {
        fs::remove_all(entry.path(), error);
    }
    fs::create_directory(p.queue, error);
    if (!fs::is_empty(p.queue)) {
        fail("cannot empty the queue folder");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Place& p = place();
    run_started_ms = now_ms();
    empty_folder(p);
    Input in(data, size);
    Account account;
    const size_t entries = in.byte() % 9;
    for (size_t i = 0; i < entries; ++i) {
        const std::string name = entry_name(in);
        if (account.made_names.contains(name)) {
            continue;
        }
        if (std::optional<Entry> entry = make_entry(in, p, name)) {
            account.made_names.insert(name);
            account.made.push_back(std::move(*entry));
        }
    }

    KeptQueue kept = kovrel::ui::read_kept_queue(p.queue.string());
    check_kept(kept, account);
    JobQueue queue(p.queue.string());
    queue.take_kept(std::move(kept));
    account.hold(queue);
    account.take_notices(queue, p);
    check_queue(queue, account, p, true);

    for (int op = 0; op < 24 && !in.empty(); ++op) {
        operate(in, queue, account, p);
        account.hold(queue);
        account.take_notices(queue, p);
        check_queue(queue, account, p, false);
    }
    check_queue(queue, account, p, true);

    if (const std::optional<size_t> at = queue.running()) {
        kovrel::core::JobOutcome stopped;
        stopped.kind = kovrel::core::JobOutcome::Kind::stopped;
        queue.end(*at, stopped);
        account.take_notices(queue, p);
    }
    for (size_t taken = 0; queue.next_waiting(); ++taken) {
        account.hold(queue);
        // A job whose file was written anew behind the queue's back is followed, not removed, the first time.
        if (taken > 1000) {
            fail("a waiting job the queue cannot take off");
        }
        queue.remove(*queue.next_waiting());
        account.take_notices(queue, p);
    }
    account.hold(queue);
    account.take_notices(queue, p);
    check_left(account, p);
    check_outside(p);
    run_started_ms = 0;
    return 0;
}
