#include "runner/output_verdict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/settings.h"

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

uint64_t big_endian(const unsigned char* bytes, size_t length) {
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// An EBML variable-length number at `at`: its length from the leading zero bits of its first byte, its value with
// the length's marker bit kept (an element's ID) or taken off (a size). Nothing past the file's end or for a first
// byte of 0; `unknown` is set for a size of all ones, which a writer leaves for a length it does not know yet.
struct EbmlNumber {
    uint64_t value = 0;
    size_t length = 0;
    bool unknown = false;
};

std::optional<EbmlNumber> read_ebml_number(int fd, uint64_t at, uint64_t size, bool keep_marker) {
    unsigned char bytes[8] = {};
    if (at >= size || !read_at(fd, at, bytes, 1) || bytes[0] == 0) {
        return std::nullopt;
    }
    size_t length = 1;
    while ((bytes[0] & (0x80U >> (length - 1))) == 0) {
        ++length;
    }
    if (at + length > size || !read_at(fd, at, bytes, length)) {
        return std::nullopt;
    }
    EbmlNumber number;
    number.length = length;
    number.value = big_endian(bytes, length);
    const uint64_t marker = uint64_t{1} << (7 * length);
    if (!keep_marker) {
        number.value &= marker - 1;
        number.unknown = number.value == marker - 1;
    }
    return number;
}

// The element at `at`: where its data starts and how long it is; nothing when its header is not whole.
struct EbmlElement {
    uint64_t id = 0;
    uint64_t data_at = 0;
    uint64_t data_size = 0;
    bool unknown_size = false;
};

std::optional<EbmlElement> read_ebml_element(int fd, uint64_t at, uint64_t size) {
    const std::optional<EbmlNumber> id = read_ebml_number(fd, at, size, true);
    if (!id || id->length > 4) {
        return std::nullopt;
    }
    const std::optional<EbmlNumber> length = read_ebml_number(fd, at + id->length, size, false);
    if (!length) {
        return std::nullopt;
    }
    return EbmlElement{id->value, at + id->length + length->length, length->value, length->unknown};
}

}  // namespace

bool is_complete_mp4(int fd, uint64_t size) {
    uint64_t at = 0;
    bool has_moov = false;
    bool has_mdat = false;
    while (at < size) {
        unsigned char header[16] = {};
        if (at + 8 > size || !read_at(fd, at, header, 8)) {
            return false;
        }
        uint64_t box_size = big_endian(header, 4);
        uint64_t header_size = 8;
        if (box_size == 1) {
            // The size follows the type in 64 bits.
            if (at + 16 > size || !read_at(fd, at + 8, header + 8, 8)) {
                return false;
            }
            box_size = big_endian(header + 8, 8);
            header_size = 16;
        } else if (box_size == 0) {
            box_size = size - at;  // to the end of the file
        }
        if (box_size < header_size || box_size > size - at) {
            return false;
        }
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (at == 0 && type != "ftyp") {
            return false;
        }
        has_moov = has_moov || type == "moov";
        has_mdat = has_mdat || type == "mdat";
        at += box_size;
    }
    return has_moov && has_mdat;
}

bool is_complete_matroska(int fd, uint64_t size) {
    constexpr uint64_t ebml_id = 0x1A45DFA3;
    constexpr uint64_t segment_id = 0x18538067;
    const std::optional<EbmlElement> header = read_ebml_element(fd, 0, size);
    if (!header || header->id != ebml_id || header->unknown_size || header->data_size > size - header->data_at) {
        return false;
    }
    const std::optional<EbmlElement> segment = read_ebml_element(fd, header->data_at + header->data_size, size);
    return segment && segment->id == segment_id && !segment->unknown_size &&
           segment->data_size == size - segment->data_at;
}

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

OutputVerdict judge_output(const std::string& path, const FileSnapshot& before, std::string_view named,
                           int32_t container) {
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
    switch (container) {
        case core::container::mp4:
            verdict.written = is_complete_mp4(fd, verdict.size);
            break;
        case core::container::mkv:
            verdict.written = is_complete_matroska(fd, verdict.size);
            break;
        default:
            verdict.written = is_complete_avi(fd, verdict.size);
            break;
    }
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
