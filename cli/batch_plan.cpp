/*
 * Turns the batch's options into one source and destination pair per job, finds the pairs that
 * must not run, and writes a job as the argument words or shell line of a single encode. A
 * destination comes from the --dest pattern or, without one, from the source and the container in
 * the loaded settings. The refusal check takes the whole list at once, since a clash may lie
 * between two jobs. The functions keep no state between calls, and problems come back as text for
 * the caller to show.
 */
#include "cli/batch_plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "core/encoder_forms.h"
#include "core/field_table.h"
#include "core/file_names.h"
#include "core/message_sink.h"
#include "core/settings.h"
#include "core/shell_quote.h"

namespace kovrel::cli {
namespace {

namespace fs = std::filesystem;

// Each entry starts with '{', which pattern_problem relies on when it looks only at braces. None
// is the beginning of another, so their order does not matter.
constexpr std::string_view placeholders[] = {"{dir}", "{stem}", "{name}"};

// For /v/film.avi, {stem} gives film and {name} gives film.avi. {name} is the fall-through case,
// so a placeholder added to the table without a branch here would give the file name.
std::string placeholder_value(std::string_view placeholder, const fs::path& source) {
    if (placeholder == "{dir}") {
        return core::folder_of(source.string());
    }
    return placeholder == "{stem}" ? source.stem().string() : source.filename().string();
}

// Two names of one file compare equal, whether or not the file is there yet.
std::string resolved(const std::string& path) {
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and only tidies the
    // rest, which lets a destination not yet written be compared.
    const fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? fs::path(path).lexically_normal().string() : full.string();
}

// A file that is there, as the file system knows it whatever its name (a hard link is another name of it).
std::optional<std::pair<dev_t, ino_t>> file_id(const std::string& path) {
    struct stat status {};
    // stat follows symbolic links, so a link yields the identity of its target. Any failure, not
    // just a missing file, counts as having no identity.
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::pair(status.st_dev, status.st_ino);
}

// A job's source and destination go into fields of so many bytes: a longer path is refused before any job runs,
// never cut, since the job would read or write another file.
std::optional<std::string> length_refusal(const BatchJob& job) {
    const core::FieldInfo& source = core::field("srcfile");
    const core::FieldInfo& destination = core::field("destfile");
    // The limit is inclusive and counts bytes, not characters: a path of exactly max_bytes passes.
    if (job.source.size() > static_cast<size_t>(source.max_bytes)) {
        return "the source " + job.source + " is " + std::to_string(job.source.size()) + " bytes, longer than the " +
               std::to_string(source.max_bytes) + " bytes srcfile holds: use a shorter path\n";
    }
    if (job.destination.size() > static_cast<size_t>(destination.max_bytes)) {
        return "the destination of " + job.source + " is " + std::to_string(job.destination.size()) +
               " bytes, longer than the " + std::to_string(destination.max_bytes) +
               " bytes destfile holds: use a shorter --dest PATTERN\n";
    }
    return std::nullopt;
}

// The first control character of `text` by name, for a message; nothing when it holds none.
std::optional<std::string> control_character(std::string_view text) {
    for (const char c : text) {
        // Plain char may be signed. Without the cast, the bytes of UTF-8 text from 0x80 up could
        // turn negative, pass for control characters and index hex out of range.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            continue;
        }
        switch (byte) {
            case '\n':
                return "a line feed";
            case '\r':
                return "a carriage return";
            case '\t':
                return "a tab";
            default:
                constexpr std::string_view hex = "0123456789abcdef";
                // The high half of the byte picks the first digit and the low half the second:
                // 0x1b gives 1 and b.
                return std::string("the control character 0x") + hex[byte >> 4] + hex[byte & 0xf];
        }
    }
    return std::nullopt;
}

// `text` with its control characters as \n, \r, \t or \xNN, so that a message naming it stays one line.
std::string visible(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
        } else if (byte == '\n' || byte == '\r' || byte == '\t') {
            shown += byte == '\n' ? "\\n" : byte == '\r' ? "\\r" : "\\t";
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            shown += std::string("\\x") + hex[byte >> 4] + hex[byte & 0xf];
        }
    }
    return shown;
}

}  // namespace

// Every '{' must open a known placeholder, so a literal one cannot be part of a pattern:
// {stem}.avi passes, {ext} does not. A lone '}' is accepted. Unlike the batch refusals, the text
// returned has no line feed at its end.
std::optional<std::string> pattern_problem(std::string_view pattern) {
    if (pattern.empty()) {
        return "--dest needs a PATTERN";
    }
    for (size_t at = pattern.find('{'); at != std::string_view::npos; at = pattern.find('{', at + 1)) {
        bool known = false;
        for (const std::string_view placeholder : placeholders) {
            known = known || pattern.substr(at).starts_with(placeholder);
        }
        if (!known) {
            return "--dest knows only {dir}, {stem} and {name}";
        }
    }
    return std::nullopt;
}

// Goes through the pattern once, from left to right: out/{stem}.mkv with /v/a.avi gives out/a.mkv.
// Text put in for a placeholder is not searched again, so a source whose own name contains {dir}
// keeps it literally.
std::string destination_for(std::string_view pattern, std::string_view source) {
    const fs::path path(source);
    std::string destination;
    size_t at = 0;
    while (at < pattern.size()) {
        bool replaced = false;
        for (const std::string_view placeholder : placeholders) {
            if (pattern.substr(at).starts_with(placeholder)) {
                destination += placeholder_value(placeholder, path);
                at += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            destination += pattern[at++];
        }
    }
    return destination;
}

std::vector<BatchJob> plan_batch(const Options& options) {
    // The destination takes the extension of the container the batch's settings ask for; settings that cannot be
    // loaded are refused by each job, which loads them again.
    core::EncodeSettings settings;
    core::StringSink ignored;
    // When loading fails, avi stands in, so there is still one job per source. With a --dest
    // pattern the container plays no part, and the extension is whatever the pattern gives.
    const int32_t container = load_settings(options, settings, ignored) ? settings.container : core::container::avi;
    std::vector<BatchJob> jobs;
    for (const std::string& source : options.sources) {
        jobs.push_back({source, options.dest_pattern ? destination_for(*options.dest_pattern, source)
                                                     : core::default_destination(source, container)});
    }
    return jobs;
}

// Sources are all gathered before any destination is checked, so a job that would write over a
// later job's source is found too. The maps hold pointers into `jobs`, and comparing those tells a
// job's clash with itself from one with another job.
std::vector<std::string> batch_refusals(const std::vector<BatchJob>& jobs) {
    std::vector<std::string> refusals;
    std::map<std::string, const BatchJob*> sources;
    std::map<std::pair<dev_t, ino_t>, const BatchJob*> source_files;
    for (const BatchJob& job : jobs) {
        // try_emplace keeps the first job for a source listed twice. The repetition is not refused
        // in itself, only through the destinations the two jobs share.
        sources.try_emplace(resolved(job.source), &job);
        if (const auto id = file_id(job.source)) {
            source_files.try_emplace(*id, &job);
        }
    }
    std::map<std::string, const BatchJob*> destinations;
    std::map<std::pair<dev_t, ino_t>, const BatchJob*> destination_files;
    for (const BatchJob& job : jobs) {
        if (std::optional<std::string> refusal = length_refusal(job)) {
            refusals.push_back(std::move(*refusal));
            // A job refused for length does not claim its destination, so no later job is reported
            // as clashing with it. Its source still counts, from the loop above.
            continue;
        }
        const std::string destination = resolved(job.destination);
        const std::optional<std::pair<dev_t, ino_t>> id = file_id(job.destination);
        if (const auto source = sources.find(destination); source != sources.end()) {
            refusals.push_back(source->second == &job
                                   ? job.source + " would be written over: it is its own destination\n"
                                   : job.destination + ", the destination of " + job.source + ", is the source " +
                                         source->second->source + "\n");
        } else if (const auto file = id ? source_files.find(*id) : source_files.end(); file != source_files.end()) {
            // Another name of a source's file, which the names alone do not show: a hard link.
            refusals.push_back(file->second == &job
                                   ? job.source + " would be written over: its destination " + job.destination +
                                         " is another name of the same file\n"
                                   : job.destination + ", the destination of " + job.source +
                                         ", is another name of the source " + file->second->source + "\n");
        }
        // The first job to name a destination owns it, and try_emplace hands back that owner. If
        // a.avi and b.avi both go to out.avi, a.avi is entered, b.avi gets a.avi back, and the two
        // are reported together. A job can be refused here as well as for a source clash.
        const BatchJob* first = destinations.try_emplace(destination, &job).first->second;
        // Only a destination with a new name that already exists needs the second look, which
        // finds two names of one existing file. Skipping it after a name clash keeps that clash to
        // one refusal.
        if (first == &job && id) {
            first = destination_files.try_emplace(*id, &job).first->second;
        }
        if (first != &job) {
            refusals.push_back(first->source + " and " + job.source + " would both write " + job.destination + "\n");
        }
    }
    return refusals;
}

// The words are left unquoted, one argument each; shell_line does the quoting. The job's own
// srcfile and destfile come after the shared --set changes.
std::vector<std::string> encode_arguments(const Options& options, const BatchJob& job) {
    std::vector<std::string> words = {"encode"};
    if (options.settings_file) {
        words.insert(words.end(), {"-f", *options.settings_file});
    }
    if (options.preset) {
        words.insert(words.end(), {"--preset", *options.preset});
    }
    for (const auto& [name, value] : options.changes) {
        words.insert(words.end(), {"--set", name + "=" + value});
    }
    if (options.chunks) {
        // chunks_auto is a marker and not a count, so it goes out as the word auto.
        words.insert(words.end(), {"--chunks", *options.chunks == chunks_auto ? std::string("auto")
                                                                              : std::to_string(*options.chunks)});
    }
    if (options.forms) {
        words.insert(words.end(), {"--forms", std::string(core::forms_name(*options.forms))});
    }
    words.insert(words.end(), {"--set", "srcfile=" + job.source, "--set", "destfile=" + job.destination});
    return words;
}

std::optional<std::string> print_line_problem(const Options& options, const BatchJob& job) {
    const auto problem = [](const std::string& what, std::string_view text) -> std::optional<std::string> {
        if (const std::optional<std::string> character = control_character(text)) {
            return what + " " + visible(text) + " holds " + *character +
                   ", which would break its --print line: use --print0";
        }
        return std::nullopt;
    };
    // The two paths are checked ahead of the words, although they recur in them, so that the
    // message can say which path is at fault. What the loop below can still find comes from the
    // shared options, such as a preset or a --set value.
    if (std::optional<std::string> found = problem("the source", job.source)) {
        return found;
    }
    if (std::optional<std::string> found = problem("the destination of " + visible(job.source), job.destination)) {
        return found;
    }
    for (const std::string& word : encode_arguments(options, job)) {
        if (std::optional<std::string> found = problem("the argument", word)) {
            return found;
        }
    }
    return std::nullopt;
}

std::string shell_line(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // The line is empty only before the first word, so no space leads or trails. No line feed
        // is added either.
        line += line.empty() ? "" : " ";
        line += core::shell_word(word);
    }
    return line;
}

}  // namespace kovrel::cli
