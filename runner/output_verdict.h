// Whether a pass wrote the file it was to write. mencoder can exit 0 without writing its output, or, on a full
// disk, having written only part of it; so its exit code is not enough. Kovrel never passes `-of` to the encoder,
// so every file of an encoder pass is an AVI (RIFF) file, and its chunks show whether it is complete; a mux step's
// file is AVI, MP4 or Matroska, whose boxes or elements show the same.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovrel::runner {

// What a file looked like before a pass, to tell afterwards whether the pass wrote it.
struct FileSnapshot {
    bool exists = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;

    bool operator==(const FileSnapshot&) const = default;
};

// Taken just before the pass starts; a path that cannot be looked at counts as absent.
FileSnapshot snapshot_file(const std::string& path);
// The snapshot of what stat() said of a file (no allocation: safe after a fork).
FileSnapshot snapshot_of(const struct stat& status);

struct OutputVerdict {
    bool written = false;  // the pass wrote a complete AVI file
    std::string problem;   // when not: why, one short phrase naming the file, e.g. "out.avi was not written"
    uint64_t size = 0;     // the file's size after the pass
};

// Judges `path` after the pass, against the snapshot taken before it. The problems, first that applies:
// "PATH was not written" (not there, or an empty file still as it was), "PATH is empty", "PATH was not written by
// this pass", "PATH is not a regular file", "PATH cannot be read", "PATH is cut short (N bytes)" or "PATH is cut
// short (N bytes; the disk is full)". `named` is what the problems call the file, when not `path`: the
// destination that a staged file is to become. `container` (core::container) is the kind of file it is to be.
OutputVerdict judge_output(const std::string& path, const FileSnapshot& before, std::string_view named = {},
                           int32_t container = 0);

// True when the `size` bytes of the open file `fd` are exactly a complete AVI file: top-level chunks that tile
// the file, the first "RIFF" of form "AVI ", any further ones "RIFF" of form "AVIX" (OpenDML), and sub-chunks
// of the first that tile its body. Seeks from chunk header to chunk header; never reads chunk contents.
bool is_complete_avi(int fd, uint64_t size);

// True when the `size` bytes of `fd` are exactly a complete MP4 file: top-level boxes that tile the file, the
// first "ftyp", with a "moov" (written last, when the file is closed) and an "mdat".
bool is_complete_mp4(int fd, uint64_t size);

// True when the `size` bytes of `fd` are exactly a complete Matroska file: the EBML header, then one Segment whose
// size, written when the file is closed, ends it.
bool is_complete_matroska(int fd, uint64_t size);

// How long the AVI file at `path` plays, from its main header (frames and the time of one frame); nothing when the
// header is not where a complete file has it. Reads 52 bytes.
std::optional<double> avi_duration_s(const std::string& path);

}  // namespace kovrel::runner
