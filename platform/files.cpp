#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

namespace kovrel::platform {
namespace {

// Creates a new file in `folder` with `mode` (umask applied). Its name is short and fixed apart from the process
// id, and taken relative to the folder, so that it fits wherever the target's own name and path fit; a leftover of
// an earlier replacement under the same name, or one another thread is writing, is skipped.
int create_temporary_in(int folder, mode_t mode, std::string& temporary) {
    constexpr int attempts = 100;
    const std::string prefix = ".Kovrel-save-" + std::to_string(::getpid()) + "-";
    for (int i = 0; i < attempts; ++i) {
        temporary = prefix + std::to_string(i);
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// Gives the new file what the old one had: its owner and group where the process may (root saving a user's file;
// anyone else keeps a file of their own, as before), then its mode, which a change of owner may have cut.
void take_over_owner_and_mode(int fd, const struct stat& old_file) {
    [[maybe_unused]] const int owned = ::fchown(fd, old_file.st_uid, old_file.st_gid);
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

}  // namespace

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::optional<std::string> read_file(const std::string& path, size_t limit, uint64_t from) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    if (from > 0 && ::lseek(fd, static_cast<off_t>(from), SEEK_SET) < 0) {
        ::close(fd);
        return text;
    }
    std::array<char, 16384> chunk{};
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, chunk.data(), std::min(chunk.size(), limit - text.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;  // the end, an error, or nothing more for now from a FIFO or a device
        }
        text.append(chunk.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

bool make_private_folders(const std::filesystem::path& folder) {
    // The missing ones, from `folder` up to the first that is there; then made from the top down.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path at = folder; at.has_relative_path(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            break;
        }
        missing.push_back(at);
    }
    return std::all_of(missing.rbegin(), missing.rend(), [](const std::filesystem::path& at) {
        return ::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST;
    });
}

bool write_new_file(const std::string& path, std::string_view text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, text);
    return ::close(fd) == 0 && written;
}

Replaced replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode) {
    const std::filesystem::path folder_path = path.has_parent_path() ? path.parent_path() : ".";
    const std::string name = path.filename().string();
    // Every name is taken relative to the folder: the same folder throughout, whatever is renamed meanwhile.
    const int folder = ::open(folder_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return Replaced::not_opened;
    }
    struct stat old_file {};
    const bool replacing = ::fstatat(folder, name.c_str(), &old_file, 0) == 0;
    const bool protected_file = replacing && ::faccessat(folder, name.c_str(), W_OK, 0) != 0;
    std::string temporary;
    const int fd = protected_file ? -1 : create_temporary_in(folder, mode, temporary);  // a protected file stays so
    if (fd < 0) {
        ::close(folder);
        return Replaced::not_opened;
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
    }
    ::close(folder);
    return renamed ? Replaced::done : Replaced::not_written;
}

}  // namespace kovrel::platform
