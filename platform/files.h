// Kovrel's ways with files: every write carried through to its end, reads that are bounded and never wait, the
// folders Kovrel makes kept private, and files replaced whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kovrel::platform {

// Writes all of `bytes` to `fd`, carrying on after a short write or an interrupting signal; false at the first
// write that fails or writes nothing (what came before it is written). Only write(2): safe from any thread, in a
// signal handler and in a child right after fork.
bool write_all(int fd, std::string_view bytes);

// At most `limit` bytes of the file at `path`, from byte `from` on; nullopt when it cannot be opened. Opened
// without waiting, so a FIFO or a device gives only what it holds now and never holds the caller (nor does a
// terminal become the controlling terminal). Reading from past the start needs a file that can seek.
std::optional<std::string> read_file(const std::string& path, size_t limit, uint64_t from = 0);

// Makes `folder` and each missing folder above it, private to the user (0700) as the base-directory rules ask.
// False when one cannot be made; a file that is there by a folder's name is left for the caller's use of the
// folder to fail on.
bool make_private_folders(const std::filesystem::path& folder);

// Writes `text` to a file that must be new: nothing of that name may be there, not even a link. `mode` before the
// umask. False when it cannot be made or written whole (a file cut short is left: it is the caller's own).
bool write_new_file(const std::string& path, std::string_view text, mode_t mode = 0600);

enum class Replaced { done, not_opened, not_written };

// Replaces the file at `path` with one that holds `text`, so that a reader sees the old file or the new one and
// never half of one: the text goes to a new file in the same folder, is synced, and the new file is renamed over
// the old. A replaced file keeps its owner (where the process may give it) and its mode; a new one gets `mode`
// before the umask. An existing file the user may not write is not replaced. not_opened: the folder or the
// temporary file could not be opened (or the file is protected so); not_written: the text could not be written
// whole or the rename failed. Either way the old file is as it was and no temporary file is left.
Replaced replace_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

}  // namespace kovrel::platform
