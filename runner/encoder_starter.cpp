#include "runner/encoder_starter.h"

#include <cstdlib>
#include <system_error>
#include <utility>

namespace kovrel::runner {

namespace {

std::filesystem::path current_directory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : directory;
}

// The user's runtime folder is private to the user and cleared at logout; the temporary folder otherwise.
std::filesystem::path job_folder_base() {
    std::error_code error;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, error)) {
        return runtime;
    }
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temporary;
}

}  // namespace

std::string job_folder_pattern() {
    return (job_folder_base() / "kovrel-job-XXXXXX").string();
}

RunnerEncoderStarter::RunnerEncoderStarter(EncoderProcess& process, const Console& console, core::MessageSink& out)
    : process_(process), console_(console), out_(out), encoder_directory_(current_directory()) {}

RunnerEncoderStarter::~RunnerEncoderStarter() {
    if (!job_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(job_folder_, ignored);
    }
}

void RunnerEncoderStarter::plan_next_job(const core::EncodeSettings& settings,
                                         const std::variant<SplitPlan, std::string>& plan) {
    if (const auto* split = std::get_if<SplitPlan>(&plan)) {
        next_split_ = NextSplit{settings, *split};
        note_.clear();
    } else {
        next_split_.reset();
        note_ = "not split: " + std::get<std::string>(plan);
    }
}

void RunnerEncoderStarter::run_next_job_whole() {
    next_split_.reset();
    note_.clear();
}

std::string RunnerEncoderStarter::job_note() const {
    return chunked_ ? chunked_->summary() : note_;
}

std::optional<core::EncoderStatus> RunnerEncoderStarter::split_progress() {
    return chunked_ ? chunked_->progress() : std::nullopt;
}

std::optional<core::CommandContext> RunnerEncoderStarter::begin_job(core::EncoderForms forms) {
    made_frameno_ = false;
    destination_before_job_.reset();
    chunked_.reset();
    std::optional<NextSplit> split = std::exchange(next_split_, std::nullopt);
    core::CommandContext context{forms, {}};
    if (!core::rules_of(forms).job_folder) {
        return context;
    }
    std::string pattern = job_folder_pattern();
    if (::mkdtemp(pattern.data()) == nullptr) {
        out_.write("cant make the job's folder " + pattern + "\n");
        return std::nullopt;
    }
    job_folder_ = pattern;
    context.job_folder = pattern;
    process_.job_watcher().watch_folder(job_folder_.string());
    watching_files_ = true;
    if (split) {
        core::ChunkJob job{split->settings, split->plan.source.frames,
                           core::chunk_spans(split->plan.source.frames, split->plan.chunks), context,
                           split->plan.source.ffmpeg};
        chunked_ = std::make_unique<ChunkedPasses>(std::move(job));
    }
    return context;
}

bool RunnerEncoderStarter::start_encoder_process(const core::CommandBuffer& command, const core::PassOutput& output) {
    // The encoder gets no directory of its own: it runs in Kovrel's current directory.
    encoder_directory_ = current_directory();
    output_ = output;
    output_before_ = snapshot_file(output.path);
    if (!output.temporary && !destination_before_job_) {
        destination_before_job_ = output_before_;
    }
    // A destination that is the first pass's frameno.avi holds the job's result: it is no longer temporary.
    std::error_code error;
    if (made_frameno_ && !output.temporary &&
        std::filesystem::equivalent(output.path, encoder_directory_ / core::temporary_file_name, error)) {
        made_frameno_ = false;
    }
    watch_temporary_file();
    if (chunked_) {
        if (!chunked_->prepare_next_pass(split_command_, out_)) {
            return false;
        }
        out_.write(std::string(split_command_.view()) + "\n");
        return process_.start(split_command_, console_, out_);
    }
    return process_.start(command, console_, out_);
}

core::PassReport RunnerEncoderStarter::judge(const RunMessage& message) {
    core::PassReport report;
    report.shell_ran = message.result == 1;
    report.exit_status = message.exit_status;
    if (chunked_) {
        // A pass before the last writes only the chunks; the last one the destination too.
        if (const std::optional<std::string> failure = chunked_->finish_pass()) {
            // The script's own exit says only that a part failed; the part's reason says which and why.
            if (report.exit_status <= 128) {
                report.exit_status = 0;
            }
            report.problem = *failure;
            return report;
        }
        if (!chunked_->in_last_pass()) {
            return report;
        }
    }
    const OutputVerdict verdict = judge_output(output_.path, output_before_);
    report.problem = verdict.problem;
    report.output_size = verdict.size;
    note_temporary_file();
    return report;
}

void RunnerEncoderStarter::watch_temporary_file() {
    // The first pass of three with the classic forms writes frameno.avi where the encoder runs; it is the job's
    // once that pass has written it, as note_temporary_file judges.
    std::filesystem::path path;
    TemporaryFileRule rule = TemporaryFileRule::keep;
    if (output_.temporary && job_folder_.empty()) {
        path = encoder_directory_ / output_.path;
        rule = TemporaryFileRule::if_written;
    } else if (made_frameno_) {
        path = encoder_directory_ / core::temporary_file_name;
        rule = TemporaryFileRule::always;
    }
    if (!path.is_absolute()) {
        rule = TemporaryFileRule::keep;  // no current folder: nothing the watcher could find
    }
    if (rule == TemporaryFileRule::keep && !watching_files_) {
        return;  // nothing to take back
    }
    process_.job_watcher().watch_temporary_file(rule == TemporaryFileRule::keep ? std::string() : path.string(), rule,
                                                output_before_);
    watching_files_ = true;
}

void RunnerEncoderStarter::note_temporary_file() {
    // Whatever the first pass of three left of frameno.avi, whole or not, finished or stopped, is the job's own.
    const FileSnapshot after = snapshot_file(output_.path);
    if (output_.temporary && job_folder_.empty() && after.exists && after != output_before_) {
        made_frameno_ = true;
    }
}

std::string RunnerEncoderStarter::discard_partial_destination() {
    if (output_.temporary || !destination_before_job_) {
        return {};  // the stop came before any pass wrote the destination
    }
    if (destination_before_job_->exists) {
        // Not Kovrel's to delete; incomplete only when the job has written to it.
        return snapshot_file(output_.path) == *destination_before_job_ ? std::string() : output_.path;
    }
    std::error_code ignored;
    std::filesystem::remove(output_.path, ignored);
    return {};
}

void RunnerEncoderStarter::end_job() {
    note_temporary_file();
    chunked_.reset();
    note_.clear();
    std::error_code ignored;
    if (!job_folder_.empty()) {
        std::filesystem::remove_all(job_folder_, ignored);
        job_folder_.clear();
    }
    if (made_frameno_) {
        made_frameno_ = false;
        std::filesystem::remove(encoder_directory_ / core::temporary_file_name, ignored);
    }
    if (watching_files_) {
        watching_files_ = false;
        process_.job_watcher().watch_folder({});
        process_.job_watcher().watch_temporary_file({}, TemporaryFileRule::keep);
    }
}

}  // namespace kovrel::runner
