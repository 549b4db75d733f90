#include "runner/output_verdict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kovrel::runner {

namespace {

constexpr uint64_t chunk_header_size = 8;  // four-character id, then the little-endian 32-bit size of the data
constexpr uint64_t form_size = 4;          // a RIFF or LIST chunk's data starts with its form type

int64_t nanoseconds(const timespec& time) {
    return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

// Reads exactly `length` bytes at `offset`; false on an error or at the end of the file.
bool read_at(int fd, uint64_t offset, unsigned char* into, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// RIFF's sizes and counts: 32 bits, the least significant byte first.
uint32_t little_endian_32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

struct ChunkHeader {
    unsigned char id[4] = {};
    uint64_t data_size = 0;
    unsigned char form[4] = {};  // only read for top-level chunks

    // Where the next chunk starts: data padded to an even length.
    uint64_t end(uint64_t start) const { return start + chunk_header_size + data_size + (data_size & 1); }
};

bool read_header(int fd, uint64_t at, bool with_form, ChunkHeader& header) {
    unsigned char bytes[chunk_header_size + form_size] = {};
    if (!read_at(fd, at, bytes, with_form ? sizeof bytes : chunk_header_size)) {
        return false;
    }
    std::memcpy(header.id, bytes, 4);
    header.data_size = little_endian_32(bytes + 4);
    std::memcpy(header.form, bytes + chunk_header_size, 4);
    return true;
}

bool is_fourcc(const unsigned char (&code)[4], const char* text) {
    return std::memcmp(code, text, 4) == 0;
}

// The chunks between `at` and `end` follow each other with none overrunning `end`, and the last ends at it.
bool chunks_tile(int fd, uint64_t at, uint64_t end) {
    while (at < end) {
        ChunkHeader header;
        if (at + chunk_header_size > end || !read_header(fd, at, false, header) || header.end(at) > end) {
            return false;
        }
        at = header.end(at);
    }
    return at == end;
}

}  // namespace

std::optional<double> avi_duration_s(const std::string& path) {
    // "RIFF" size "AVI ", "LIST" size "hdrl", "avih" size, then the main header: the microseconds of a frame
    // first, the number of frames 16 bytes on.
    constexpr size_t header_bytes = 32 + 20;
    unsigned char bytes[header_bytes] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    const bool read = read_at(fd, 0, bytes, header_bytes);
    ::close(fd);
    if (!read || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "AVI LIST", 8) != 0 ||
        std::memcmp(bytes + 20, "hdrlavih", 8) != 0) {
        return std::nullopt;
    }
    const uint32_t frame_us = little_endian_32(bytes + 32);
    const uint32_t frames = little_endian_32(bytes + 48);
    if (frame_us == 0 || frames == 0) {
        return std::nullopt;
    }
    return static_cast<double>(frame_us) * frames / 1e6;
}

FileSnapshot snapshot_of(const struct stat& status) {
    FileSnapshot snapshot;
    snapshot.exists = true;
    snapshot.device = status.st_dev;
    snapshot.inode = status.st_ino;
    snapshot.size = static_cast<uint64_t>(status.st_size);
    snapshot.mtime_ns = nanoseconds(status.st_mtim);
    snapshot.ctime_ns = nanoseconds(status.st_ctim);
    return snapshot;
}

FileSnapshot snapshot_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? snapshot_of(status) : FileSnapshot{};
}

bool is_complete_avi(int fd, uint64_t size) {
    // Each step moves on by at least one chunk header, so the walk ends within size / 8 reads.
    uint64_t at = 0;
    bool first = true;
    while (at < size) {
        ChunkHeader header;
        if (at + chunk_header_size + form_size > size || !read_header(fd, at, true, header) ||
            header.data_size < form_size || header.end(at) > size) {
            return false;
        }
        if (!is_fourcc(header.id, "RIFF") || !is_fourcc(header.form, first ? "AVI " : "AVIX")) {
            return false;
        }
        // Only the first RIFF's own chunks are walked: the index and the headers that close a file sit there.
        if (first && !chunks_tile(fd, at + chunk_header_size + form_size, at + chunk_header_size + header.data_size)) {
            return false;
        }
        at = header.end(at);
        first = false;
    }
    return !first;
}

OutputVerdict judge_output(const std::string& path, const FileSnapshot& before, std::string_view named) {
    const std::string name(named.empty() ? std::string_view(path) : named);
    OutputVerdict verdict;
    struct stat status {};
    const bool there = ::stat(path.c_str(), &status) == 0;
    const bool as_it_was = there && before.exists && snapshot_of(status) == before;
    verdict.size = there ? static_cast<uint64_t>(status.st_size) : 0;
    if (!there || (as_it_was && verdict.size == 0)) {
        verdict.problem = name + " was not written";
        return verdict;
    }
    const bool regular = S_ISREG(status.st_mode);
    if (regular && verdict.size == 0) {
        verdict.problem = name + " is empty";
        return verdict;
    }
    if (as_it_was) {
        verdict.problem = name + " was not written by this pass";
        return verdict;
    }
    if (!regular) {
        verdict.problem = name + " is not a regular file";
        return verdict;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        verdict.problem = name + " cannot be read";
        return verdict;
    }
    verdict.written = is_complete_avi(fd, verdict.size);
    if (!verdict.written) {
        // A full disk is the usual cause, and mencoder says nothing of it; name it when it is so.
        struct statvfs space {};
        const bool disk_full = ::fstatvfs(fd, &space) == 0 && space.f_bavail == 0;
        verdict.problem = name + " is cut short (" + std::to_string(verdict.size) + " bytes" +
                          (disk_full ? "; the disk is full)" : ")");
    }
    ::close(fd);
    return verdict;
}

}  // namespace kovrel::runner
