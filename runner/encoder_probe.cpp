#include "runner/encoder_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "runner/captured_run.h"

namespace kovrel::runner {
namespace {

// What today's encoder says to the old filter option; an old one lists its filters instead.
constexpr std::string_view current_answer = "-vop has been removed";
constexpr size_t kept_output_bytes = 64 * 1024;
constexpr size_t cache_entries = 64;
// The cache is Kovrel's own small file; anything much bigger is not worth reading on the GUI thread.
constexpr size_t cache_read_limit_bytes = 1024 * 1024;
// The search path of Debian's /bin/sh when PATH is unset.
constexpr const char* shell_default_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

struct Found {
    core::EncoderFound state = core::EncoderFound::not_found;
    std::string path;  // absolute, unless not_found
};

// What identifies one build of a program: a new install changes its modification time or its size.
struct Stamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    int64_t size = 0;
    bool operator==(const Stamp&) const = default;
};

struct Learned {
    Stamp stamp;
    core::EncoderForms forms = core::EncoderForms::classic;
};

struct CacheEntry {
    std::string path;
    Learned learned;
};

std::mutex memory_mutex;
std::unordered_map<std::string, Learned>& memory() {
    static std::unordered_map<std::string, Learned> learned;
    return learned;
}

// One writer of the cache file at a time within this process, so that two learns do not drop each other's line.
std::mutex cache_write_mutex;

std::string current_folder() {
    std::error_code ignored;
    return std::filesystem::current_path(ignored).string();
}

// Joined onto the current folder, without "." parts or doubled slashes. ".." stays: after a symbolic link it
// does not mean the folder above in the path.
std::string absolute_path(const std::string& path) {
    const std::string joined = path.starts_with('/') ? path : current_folder() + "/" + path;
    std::string clean;
    size_t start = 0;
    while (start < joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string_view part(joined.data() + start, end - start);
        if (!part.empty() && part != ".") {
            clean += '/';
            clean += part;
        }
        start = end + 1;
    }
    return clean.empty() ? "/" : clean;
}

// What the shell would make of `path`: run it, say it is not there, or say it cannot run it.
core::EncoderFound state_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? core::EncoderFound::not_found : core::EncoderFound::cannot_run;
    }
    return S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0 ? core::EncoderFound::runs
                                                                      : core::EncoderFound::cannot_run;
}

Found find_program(const std::string& program) {
    if (program.empty()) {
        return {};
    }
    if (program.find('/') != std::string::npos) {
        const core::EncoderFound state = state_of(program);
        return {state, state == core::EncoderFound::not_found ? "" : absolute_path(program)};
    }
    const char* path_variable = std::getenv("PATH");
    const std::string_view search = path_variable != nullptr ? path_variable : shell_default_path;
    // Like the shell, a later executable wins over an earlier file that cannot run.
    Found unrunnable;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(search.find(':', start), search.size());
        const std::string_view entry = search.substr(start, end - start);
        const std::string candidate = entry.empty() ? program : std::string(entry) + "/" + program;
        const core::EncoderFound state = state_of(candidate);
        if (state == core::EncoderFound::runs) {
            return {state, absolute_path(candidate)};
        }
        if (state == core::EncoderFound::cannot_run && unrunnable.state == core::EncoderFound::not_found) {
            unrunnable = {state, absolute_path(candidate)};
        }
        if (end == search.size()) {
            return unrunnable;
        }
        start = end + 1;
    }
}

std::optional<Stamp> stamp_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Stamp{info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_size};
}

// The cache's folder: Kovrel's in the user's cache folder.
std::string cache_folder() {
    return (platform::cache_folder() / "Kovrel").string();
}

std::string cache_file() {
    return cache_folder() + "/encoders";
}

bool parse_number(std::string_view text, int64_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "<forms> <seconds>.<nanoseconds, 9 digits> <size> <path>"; the path is the rest of the line, spaces and all.
std::optional<CacheEntry> parse_line(std::string_view line) {
    const size_t forms_end = line.find(' ');
    const size_t stamp_end = line.find(' ', forms_end == std::string_view::npos ? line.size() : forms_end + 1);
    const size_t size_end = line.find(' ', stamp_end == std::string_view::npos ? line.size() : stamp_end + 1);
    if (size_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<core::EncoderForms> forms = core::forms_named(line.substr(0, forms_end));
    const std::string_view stamp = line.substr(forms_end + 1, stamp_end - forms_end - 1);
    const size_t dot = stamp.find('.');
    CacheEntry entry;
    entry.path = std::string(line.substr(size_end + 1));
    Stamp& parsed = entry.learned.stamp;
    if (!forms || dot == std::string_view::npos || stamp.size() - dot - 1 != 9 || stamp.substr(dot + 1)[0] == '-' ||
        !parse_number(stamp.substr(0, dot), parsed.seconds) ||
        !parse_number(stamp.substr(dot + 1), parsed.nanoseconds) ||
        !parse_number(line.substr(stamp_end + 1, size_end - stamp_end - 1), parsed.size) || parsed.size < 0 ||
        !entry.path.starts_with('/')) {
        return std::nullopt;
    }
    entry.learned.forms = *forms;
    return entry;
}

std::string format_line(const CacheEntry& entry) {
    char stamp[64] = {};
    std::snprintf(stamp, sizeof stamp, " %lld.%09lld %lld ", static_cast<long long>(entry.learned.stamp.seconds),
                  static_cast<long long>(entry.learned.stamp.nanoseconds),
                  static_cast<long long>(entry.learned.stamp.size));
    return std::string(core::forms_name(entry.learned.forms)) + stamp + entry.path + "\n";
}

// The cache file's text when it is a regular file Kovrel can read: a FIFO, a device or a symbolic link by its name
// is not Kovrel's cache, so it is neither read (it could stall or steer the answer) nor replaced.
std::optional<std::string> read_regular_cache(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace();
        std::array<char, 16384> chunk{};
        while (text->size() < cache_read_limit_bytes) {
            const ssize_t got = ::read(fd, chunk.data(), std::min(chunk.size(), cache_read_limit_bytes - text->size()));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            text->append(chunk.data(), static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return text;
}

// True when nothing is by the cache's name, or a regular file: the only cases in which Kovrel writes it.
bool cache_replaceable(const std::string& file) {
    struct stat info {};
    return ::lstat(file.c_str(), &info) == 0 ? S_ISREG(info.st_mode) : errno == ENOENT;
}

// The entries of the cache file, oldest first; none when it cannot be read. Only whole lines count: a line cut
// short is not trusted.
std::vector<CacheEntry> read_cache(const std::string& file) {
    std::vector<CacheEntry> entries;
    const std::string text = read_regular_cache(file).value_or("");
    for (size_t start = 0, end = 0; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        if (std::optional<CacheEntry> entry = parse_line(std::string_view(text).substr(start, end - start))) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

// Replaces the program's line, newest last. The file is renamed over, so a reader sees the old file or the new
// one, never half of one. Failures leave things as they were: the cache is an aid, never a job's concern.
void record_on_disk(const CacheEntry& learned) {
    if (learned.path.find('\n') != std::string::npos) {
        return;
    }
    const std::lock_guard lock(cache_write_mutex);
    if (!platform::make_private_folders(cache_folder())) {
        return;
    }
    const std::string file = cache_file();
    if (!cache_replaceable(file)) {
        return;
    }
    std::vector<CacheEntry> entries = read_cache(file);
    std::erase_if(entries, [&](const CacheEntry& entry) { return entry.path == learned.path; });
    entries.push_back(learned);
    const size_t dropped = entries.size() > cache_entries ? entries.size() - cache_entries : 0;
    std::string text;
    for (auto entry = entries.begin() + static_cast<std::ptrdiff_t>(dropped); entry != entries.end(); ++entry) {
        text += format_line(*entry);
    }
    platform::replace_file(file, text, 0600);
}

void record_in_memory(const std::string& path, const Learned& learned) {
    const std::lock_guard lock(memory_mutex);
    memory()[path] = learned;
}

std::optional<core::EncoderForms> recalled(const std::string& path, const Stamp& stamp) {
    {
        const std::lock_guard lock(memory_mutex);
        const auto found = memory().find(path);
        if (found != memory().end() && found->second.stamp == stamp) {
            return found->second.forms;
        }
    }
    for (const CacheEntry& entry : read_cache(cache_file())) {
        if (entry.path == path && entry.learned.stamp == stamp) {
            record_in_memory(path, entry.learned);
            return entry.learned.forms;
        }
    }
    return std::nullopt;
}

// Runs "PATH -vop help" through /bin/sh, as a job's command line runs: a file without a "#!" line is then run
// by the shell, as it would be in a job. The forms it answers in; nullopt when it could not run or did not end
// within the limit.
std::optional<core::EncoderForms> ask(const std::string& path, int time_limit_ms) {
    const CapturedRun run =
        run_captured({"/bin/sh", "-c", "exec \"$0\" -vop help", path}, time_limit_ms, kept_output_bytes);
    if (!run.ended) {
        return std::nullopt;
    }
    // 126 and 127 are the shell's own "cannot execute" and "not found".
    if (WIFEXITED(run.wait_status) && (WEXITSTATUS(run.wait_status) == 126 || WEXITSTATUS(run.wait_status) == 127)) {
        return std::nullopt;
    }
    // Whatever else ran gets the classic forms, as Kovrel always wrote them: wrappers and stand-ins that do not
    // answer the question included.
    return run.output.find(current_answer) != std::string::npos ? core::EncoderForms::current
                                                                : core::EncoderForms::classic;
}

}  // namespace

std::string resolve_program(const std::string& program) {
    Found found = find_program(program);
    return found.state == core::EncoderFound::runs ? std::move(found.path) : std::string();
}

std::optional<EncoderInfo> known_encoder(const std::string& program) {
    Found found = find_program(program);
    if (found.state != core::EncoderFound::runs) {
        return EncoderInfo{found.state, core::EncoderForms::classic, std::move(found.path)};
    }
    const std::optional<Stamp> stamp = stamp_of(found.path);
    if (!stamp) {
        return EncoderInfo{core::EncoderFound::not_found, core::EncoderForms::classic, ""};  // gone since
    }
    const std::optional<core::EncoderForms> forms = recalled(found.path, *stamp);
    if (!forms) {
        return std::nullopt;
    }
    return EncoderInfo{core::EncoderFound::runs, *forms, std::move(found.path)};
}

EncoderInfo learn_encoder(const std::string& program, int time_limit_ms) {
    Found found = find_program(program);
    if (found.state != core::EncoderFound::runs) {
        return EncoderInfo{found.state, core::EncoderForms::classic, std::move(found.path)};
    }
    // Taken before the ask: a program replaced meanwhile then no longer matches what is recorded.
    const std::optional<Stamp> stamp = stamp_of(found.path);
    const std::optional<core::EncoderForms> forms = ask(found.path, time_limit_ms);
    if (!forms) {
        return EncoderInfo{core::EncoderFound::cannot_run, core::EncoderForms::classic, std::move(found.path)};
    }
    if (stamp) {
        const CacheEntry entry{found.path, Learned{*stamp, *forms}};
        record_in_memory(entry.path, entry.learned);
        record_on_disk(entry);
    }
    return EncoderInfo{core::EncoderFound::runs, *forms, std::move(found.path)};
}

}  // namespace kovrel::runner
