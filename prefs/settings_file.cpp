#include "prefs/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/field_table.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace kovrel::prefs {
namespace {

constexpr std::string_view open_failed_message = "failed to open save file\n";
constexpr std::string_view short_write_message = "file not fully saved ?\n";
constexpr std::string_view bad_file_message = "bad file\n";

constexpr std::string_view section_header = "[formats]";

// The 80 lines are read from at most this many bytes of a file, as they always were.
constexpr size_t lines_limit = 5007;
// The first read goes as far as a section's first line could reach; only a file whose section has begun is read
// on, so that a writer who keeps a pipe open after a file of 80 lines never holds the reader.
constexpr size_t first_read_limit = lines_limit + section_header.size() + 1;
// The section is read from at most this many bytes more.
constexpr size_t section_limit = 2048;
constexpr size_t read_limit = lines_limit + section_limit;

std::string section_line(const core::FieldAccess& fields, const core::FieldInfo& f) {
    return std::string(f.name) + "=" + core::value_text(fields, f) + "\n";
}

// Splits like strtok with the separator "\n": leading line feeds are skipped and a run of them is one separator.
class LineTokens {
  public:
    explicit LineTokens(std::string_view text) : rest_(text) {}
    std::string_view rest() const { return rest_; }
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

// Reads what `fd` (opened without waiting) holds into `buffer` from `count` on, up to `limit`, and returns how much
// the buffer holds then; -1 on an error before anything was read. A pipe or FIFO that has a writer is read to its
// end however many writes deliver it: the writer is there on purpose, as in "kovrel-cli show -f /dev/stdin < pipe".
// One with no writer has ended already, and a device or anything else is taken as far as it has data now, so that
// neither can hold the program.
ssize_t read_settings_text(int fd, std::array<char, read_limit>& buffer, size_t count, size_t limit) {
    struct stat info {};
    const bool pipe = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
    const size_t start = count;
    while (count < limit) {
        const ssize_t got = ::read(fd, buffer.data() + count, limit - count);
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
        if (got < 0 && errno != EAGAIN && count == start) {
            return start == 0 ? -1 : static_cast<ssize_t>(count);
        }
        break;  // the end, or nothing more for now from what is not a pipe
    }
    return static_cast<ssize_t>(count);
}

// The file a save replaces: an existing path with its links followed, so a linked settings file stays linked.
std::filesystem::path replaced_file(const std::string& path) {
    std::error_code missing;
    const std::filesystem::path real = std::filesystem::canonical(path, missing);
    return missing ? std::filesystem::path(path) : real;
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
    const bool complete = platform::write_all(fd, text);
    ::close(fd);
    if (!complete) {
        messages.write(short_write_message);
    }
    return complete;
}

// The whole text goes to a new file in the same folder, which then replaces the old one in a single rename,
// so a failed save leaves the previous file as it was.
bool save_by_rename(const std::filesystem::path& target, std::string_view text, core::MessageSink& messages) {
    switch (platform::replace_file(target, text, 0666)) {
        case platform::Replaced::done:
            return true;
        case platform::Replaced::not_opened:
            messages.write(open_failed_message);
            return false;
        case platform::Replaced::not_written:
            messages.write(short_write_message);
            return false;
    }
    return false;
}

// Where the 80 lines of `text` end (all of it when they do not).
size_t end_of_lines(std::string_view text) {
    LineTokens tokens(text);
    std::string_view line;
    int lines = 0;
    while (lines < core::field_count && tokens.next(line)) {
        ++lines;
    }
    return text.size() - tokens.rest().size();
}

// Whether `read`, the bytes read so far, holds the section's first line after the 80 lines in `lines`.
bool section_begins(std::string_view lines, std::string_view read) {
    std::string_view rest = read.substr(end_of_lines(lines));
    rest.remove_prefix(std::min(rest.find_first_not_of('\n'), rest.size()));
    return rest.starts_with(section_header);
}

// The section's first line; a file that went through an editor of CR LF lines keeps a carriage return on it.
bool is_section_header(std::string_view line) {
    return line == section_header || (line.ends_with('\r') && line.substr(0, line.size() - 1) == section_header);
}

// The formats fields from the section after line 80: each one the file names, the others their built-in values.
void apply_section(core::FieldAccess& fields, std::string_view rest) {
    for (const core::FieldInfo& f : core::formats_fields()) {
        core::set_default(fields, f);
    }
    LineTokens tokens(rest);
    std::string_view line;
    if (!tokens.next(line) || !is_section_header(line)) {
        return;
    }
    while (tokens.next(line)) {
        const size_t equals = line.find('=');
        const core::FieldInfo* f = core::find_field(line.substr(0, equals));
        if (equals == std::string_view::npos || f == nullptr || !core::is_formats_field(*f)) {
            continue;
        }
        const std::string_view value = line.substr(equals + 1);
        if (f->kind == core::FieldKind::text) {
            fields.set_text(*f, value);
        } else {
            fields.set_number(*f, core::text_to_number(value));
        }
    }
}

}  // namespace

std::string settings_text(const core::FieldAccess& fields) {
    std::string text;
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        text += core::file_line_text(fields, *f);
        text += '\n';
    }
    const auto formats = core::formats_fields();
    if (std::any_of(formats.begin(), formats.end(),
                    [&](const core::FieldInfo& f) { return !core::holds_default(fields, f); })) {
        text += section_header;
        text += '\n';
        for (const core::FieldInfo& f : formats) {
            text += section_line(fields, f);
        }
    }
    return text;
}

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
    ssize_t count = read_settings_text(fd, buffer, 0, first_read_limit);
    if (count == static_cast<ssize_t>(first_read_limit) &&
        section_begins(std::string_view(buffer.data(), lines_limit), std::string_view(buffer.data(), count))) {
        count = read_settings_text(fd, buffer, first_read_limit, read_limit);
    }
    ::close(fd);

    // The bytes read are a C text: a NUL byte ends it, as it ends the tokenizer's view; a read error is empty.
    std::string_view text;
    if (count > 0) {
        text = std::string_view(buffer.data(), static_cast<size_t>(count));
        text = text.substr(0, text.find('\0'));
    }
    LineTokens tokens(text.substr(0, lines_limit));
    for (const core::FieldInfo* f : core::fields_in_file_order()) {
        std::string_view line;
        if (!tokens.next(line)) {
            messages.write(bad_file_message);
            return false;
        }
        core::apply_line(fields, *f, line);
    }
    apply_section(fields, text.substr(end_of_lines(text.substr(0, lines_limit))));
    return true;
}

}  // namespace kovrel::prefs
