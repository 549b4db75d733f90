// The jobs of kovrel-cli batch before any runs: each source's destination from the --dest pattern, what would make
// two jobs spoil each other's files, and the kovrel-cli encode command line that runs one job.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace kovrel::cli {

struct BatchJob {
    std::string source;
    std::string destination;
};

// Why a --dest pattern cannot be used (a "{" that is not one of {dir}, {stem}, {name}); nothing when it can.
std::optional<std::string> pattern_problem(std::string_view pattern);

// The pattern with {dir} (the source's folder, "." for a bare name), {stem} (its name without the last
// extension) and {name} (its whole name) filled in.
std::string destination_for(std::string_view pattern, std::string_view source);

// One job per source, in the order given, each with its destination from the pattern; without --dest (or with
// the pattern it stands for, {dir}/{stem}.avi), core::default_destination of the source.
std::vector<BatchJob> plan_batch(const Options& options);

// One line (with its line feed) for each pair of jobs that would write the same file, for each destination that is
// a source of the batch, and for each source or destination longer than its field holds. Paths are compared as the
// file system resolves them, and files that are there by device and inode, so that a hard link counts too. Empty:
// the batch may start.
std::vector<std::string> batch_refusals(const std::vector<BatchJob>& jobs);

// The arguments after the program's name of the kovrel-cli encode run of one job: the batch's settings file,
// preset, changes and forms, then the job's source and destination.
std::vector<std::string> encode_arguments(const Options& options, const BatchJob& job);

// Why the --print line of `job` cannot be one line of text: a word of it (the source, its destination, a setting)
// holds a control character, a line feed or another, which a reader of lines would take for the end of the line
// or for something else than the name. Names the word and the character. Nothing when the line is safe.
std::optional<std::string> print_line_problem(const Options& options, const BatchJob& job);

// `words` as one line for /bin/sh, each word quoted where it needs to be; no line feed.
std::string shell_line(const std::vector<std::string>& words);

}  // namespace kovrel::cli
