#include "prefs/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/field_table.h"
#include "platform/paths.h"

namespace kovrel::prefs {
namespace {

constexpr std::string_view open_failed_message = "failed to open save file\n";
constexpr std::string_view short_write_message = "file not fully saved ?\n";
constexpr std::string_view bad_file_message = "bad file\n";

// The reader takes at most this many bytes of a file.
constexpr size_t read_limit = 5007;

std::string settings_text(const core::FieldAccess& fields) {
    std::string text;
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        text += core::file_line_text(fields, *f);
        text += '\n';
    }
    return text;
}

// Splits like strtok with the separator "\n": leading line feeds are skipped and a run of them is one separator.
class LineTokens {
  public:
    explicit LineTokens(std::string_view text) : rest_(text) {}
    bool next(std::string_view& token) {
        const size_t start = rest_.find_first_not_of('\n');
        if (start == std::string_view::npos) {
            rest_ = {};
            return false;
        }
        rest_.remove_prefix(start);
        const size_t end = rest_.find('\n');
        token = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        return true;
    }

  private:
    std::string_view rest_;
};

// Reads what `fd` (opened without waiting) holds, up to the read limit, and returns how much; -1 on an error.
// A pipe or FIFO that has a writer is read to its end however many writes deliver it: the writer is there on
// purpose, as in "kovrel-cli show -f /dev/stdin < pipe". One with no writer has ended already, and a device or
// anything else is taken as far as it has data now, so that neither can hold the program.
ssize_t read_settings_text(int fd, std::array<char, read_limit>& buffer) {
    struct stat info {};
    const bool pipe = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
    size_t count = 0;
    while (count < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + count, buffer.size() - count);
        if (got > 0) {
            count += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN && pipe) {
            // No data yet, but a writer: from here on, wait for it.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                continue;
            }
        }
        if (got < 0 && errno != EAGAIN && count == 0) {
            return -1;
        }
        break;  // the end, or nothing more for now from what is not a pipe
    }
    return static_cast<ssize_t>(count);
}

bool write_all(int fd, std::string_view text) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    return written >= 0 && static_cast<size_t>(written) == text.size();
}

// The file a save replaces: an existing path with its links followed, so a linked settings file stays linked.
std::filesystem::path replaced_file(const std::string& path) {
    std::error_code missing;
    const std::filesystem::path real = std::filesystem::canonical(path, missing);
    return missing ? std::filesystem::path(path) : real;
}

// Creates a new file in `folder`, with the mode an ordinary new file gets (umask applied). Its name is short and
// fixed apart from the process id, and taken relative to the folder, so that it fits wherever the target's own
// name and path fit; a leftover of an earlier save under the same name is skipped.
int create_temporary_in(int folder, std::string& temporary) {
    constexpr int attempts = 100;
    const std::string prefix = ".Kovrel-save-" + std::to_string(::getpid()) + "-";
    for (int i = 0; i < attempts; ++i) {
        temporary = prefix + std::to_string(i);
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives the new file what the old one had: its owner and group where the process may (root saving a user's file;
// anyone else keeps a file of their own, as before), then its mode, which a change of owner may have cut.
void take_over_owner_and_mode(int fd, const struct stat& old_file) {
    ::fchown(fd, old_file.st_uid, old_file.st_gid);
    ::fchmod(fd, old_file.st_mode & 07777);
}

// Makes a rename in `folder` durable; a failure here no longer endangers either file.
void sync_folder(int folder) {
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
        ::fsync(readable);
        ::close(readable);
    }
}

// A device, a pipe or anything else that is not a plain file is written in place: there is nothing to keep.
bool save_in_place(const std::filesystem::path& target, std::string_view text, core::MessageSink& messages) {
    // Without waiting: a FIFO no one reads would otherwise hold the program forever at the open; this way the open
    // fails at once. Once open, writes wait as usual for a reader that is there.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const int flags = fd < 0 ? -1 : ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        messages.write(open_failed_message);
        return false;
    }
    const bool complete = write_all(fd, text);
    ::close(fd);
    if (!complete) {
        messages.write(short_write_message);
    }
    return complete;
}

// The whole text goes to a new file in the same folder, which then replaces the old one in a single rename,
// so a failed save leaves the previous file as it was. Every name is taken relative to the folder.
bool save_by_rename(const std::filesystem::path& target, std::string_view text, core::MessageSink& messages) {
    const std::filesystem::path folder_path = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    const int folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        messages.write(open_failed_message);
        return false;
    }
    struct stat old_file {};
    const bool replacing = ::fstatat(folder, name.c_str(), &old_file, 0) == 0;
    const bool protected_file = replacing && ::faccessat(folder, name.c_str(), W_OK, 0) != 0;
    std::string temporary;
    const int fd = protected_file ? -1 : create_temporary_in(folder, temporary);  // a protected file stays so
    if (fd < 0) {
        ::close(folder);
        messages.write(open_failed_message);
        return false;
    }
    if (replacing) {
        take_over_owner_and_mode(fd, old_file);
    }
    const bool complete = write_all(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    const bool renamed = complete && closed && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (renamed) {
        sync_folder(folder);
    } else {
        ::unlinkat(folder, temporary.c_str(), 0);
        messages.write(short_write_message);
    }
    ::close(folder);
    return renamed;
}

}  // namespace

bool save_settings_file(const core::FieldAccess& fields, const std::string& path, core::MessageSink& messages) {
    const std::string text = settings_text(fields);
    const std::string resolved = platform::resolve_path(path);
    if (!platform::prepare_folder_for(resolved)) {
        messages.write(open_failed_message);
        return false;
    }
    const std::filesystem::path target = replaced_file(resolved);
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return save_in_place(target, text, messages);
    }
    return save_by_rename(target, text, messages);
}

bool load_settings_file(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages) {
    const std::string resolved = platform::resolve_path(path);
    // Without waiting: a FIFO no one writes to would otherwise hold the program forever at the open. Nor does a
    // terminal become the controlling terminal of a program that has none.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO) {
            messages.write(bad_file_message);  // there, but nothing to read from: a socket, a device with no driver
        }
        return false;
    }
    std::array<char, read_limit> buffer{};
    const ssize_t count = read_settings_text(fd, buffer);
    ::close(fd);

    // The bytes read are a C text: a NUL byte ends it, as it ends the tokenizer's view; a read error is empty.
    std::string_view text;
    if (count > 0) {
        text = std::string_view(buffer.data(), static_cast<size_t>(count));
        text = text.substr(0, text.find('\0'));
    }
    LineTokens tokens(text);
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        std::string_view line;
        if (!tokens.next(line)) {
            messages.write(bad_file_message);
            return false;
        }
        core::apply_line(fields, *f, line);
    }
    return true;
}

}  // namespace kovrel::prefs
