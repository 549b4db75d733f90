#include "runner/job_run.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <system_error>
#include <utility>
#include <variant>

#include "core/formats_job.h"
#include "platform/event_flag.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "runner/ffprobe.h"
#include "runner/job_facts.h"
#include "runner/split_source.h"

namespace kovrel::runner {

namespace {

std::filesystem::path current_directory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : directory;
}

// A job the sequencer found done that failed after its last pass: at the check of its frames, or at the rename.
void fail_at_the_end(core::JobOutcome& outcome, std::string reason) {
    outcome.kind = core::JobOutcome::Kind::failed;
    outcome.reason = std::move(reason);
    outcome.file.clear();
    outcome.size = 0;
}

// What the outcome adds of the file, before what the plan says of the job.
void add_note_first(core::JobOutcome& outcome, const std::string& note) {
    if (!note.empty()) {
        outcome.note = note + (outcome.note.empty() ? "" : "; " + outcome.note);
    }
}

uint64_t regular_file_size(const std::string& path) {
    struct stat file {};
    return !path.empty() && ::stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)
               ? static_cast<uint64_t>(file.st_size)
               : 0;
}

}  // namespace

JobInputs learn_job(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms,
                    const SplitRequest& split, int cancel_fd, const std::vector<std::string>& other_sources) {
    JobInputs inputs;
    const EncoderInfo encoder = encoder_info(settings.mencoder_exe, forms);
    // A job to split reads its source through beside the other facts; one that is refused is not worth reading it
    // through, and the read is ended.
    std::optional<SourceReadBeside> read;
    if (split.wanted) {
        read.emplace([&](int end_fd) { return learn_split(settings, encoder.forms, split, end_fd); }, cancel_fd);
    }
    inputs.facts = gather_job_facts(settings, encoder, other_sources, cancel_fd);
    if (read && !core::job_refusal(settings, inputs.facts)) {
        inputs.split = read->take();
    }
    return inputs;
}

core::JobSplit learn_split(const core::EncodeSettings& settings, core::EncoderForms forms, const SplitRequest& split,
                           int cancel_fd) {
    core::JobSplit learned;
    if (!split.wanted) {
        return learned;
    }
    const std::variant<SplitPlan, std::string> plan = plan_split(settings, forms, split.chunks, cancel_fd);
    if (const auto* split_plan = std::get_if<SplitPlan>(&plan)) {
        learned.cut = core::SplitCut{split_plan->source.frames, split_plan->chunks, split_plan->source.ffmpeg};
    } else {
        learned.not_split = std::get<std::string>(plan);
    }
    return learned;
}

std::string job_folder_pattern() {
    // The user's runtime folder is private to the user and cleared at logout; the temporary folder otherwise.
    return (platform::runtime_folder() / "kovrel-job-XXXXXX").string();
}

CommandsText commands_text(const core::EncodeSettings& settings, const EncoderInfo& encoder,
                           const core::JobSplit& split) {
    core::JobFacts facts;
    facts.encoder = encoder.state;
    facts.forms = encoder.forms;
    if (std::optional<std::string> refusal = core::encoder_refusal(settings, facts)) {
        return {CommandsText::Kind::refused, {}, std::move(*refusal)};
    }
    core::CommandContext context{encoder.forms, job_folder_pattern(), false};
    if (std::string ffmpeg = resolve_program("ffmpeg"); !ffmpeg.empty()) {
        context.ffmpeg = std::move(ffmpeg);
    }
    // The pipe's lines as the job runs them: cut to the range's frames, deinterlaced as the source needs.
    if (core::takes_picture_pipe(settings) || !settings.subtitle_file.empty()) {
        facts.ffmpeg = context.ffmpeg;
        learn_picture_facts(settings, facts);
        if (std::optional<std::string> refusal = core::picture_refusal(settings, facts)) {
            return {CommandsText::Kind::refused, {}, std::move(*refusal)};
        }
        core::add_picture_pieces(settings, facts, context);
    }
    CommandsText commands;
    if (split.cut) {
        const core::JobPlan plan = core::plan_job(settings, facts, context, split);
        if (plan.refusal) {
            return {CommandsText::Kind::not_built, {}, plan.printed};
        }
        for (const core::PassRecord& pass : plan.passes) {
            commands.lines += "# pass " + std::to_string(pass.number) + " of " + std::to_string(pass.count) + ": " +
                              pass.command + "\n";
            for (const core::PassFile& file : pass.files) {
                commands.lines += "# " + file.path + "\n" + file.text;
            }
        }
        return commands;
    }
    if (!split.not_split.empty()) {
        commands.lines = "# not split: " + split.not_split + "\n";
    }
    const core::PassCommands passes = core::pass_commands(settings, context);
    for (const std::string& line : passes.lines) {
        commands.lines += line + "\n";
    }
    if (!passes.failure.empty()) {
        commands.kind = CommandsText::Kind::not_built;
        commands.failure = passes.failure;
    }
    return commands;
}

// A count of the source's frames on a thread of its own; the flag ends it when the job ends first.
struct JobRun::SourceCount {
    platform::EventFlag cancel;
    std::future<std::optional<core::StreamCount>> frames;
};

JobRun::JobRun(EncoderProcess& process, const Console& console, core::MessageSink& out, core::MessageSink& busy)
    : process_(process), console_(console), out_(out), busy_(busy), encoder_directory_(current_directory()) {}

JobRun::~JobRun() {
    if (source_count_ != nullptr) {
        source_count_->cancel.raise();  // else the count's future waits for ffprobe to read the source through
    }
    remove_job_folder();
}

std::optional<core::JobOutcome> JobRun::prepare(const core::EncodeSettings& settings, const JobInputs& inputs) {
    cancel();
    made_frameno_ = false;
    destination_before_job_.reset();
    core::CommandContext context{inputs.facts.forms, {}};
    if (core::rules_of(inputs.facts.forms).job_folder) {
        std::string pattern = job_folder_pattern();
        if (::mkdtemp(pattern.data()) == nullptr) {
            out_.write("cant make the job's folder " + pattern + "\n");
            return core::JobOutcome{core::JobOutcome::Kind::refused,
                                    1,
                                    core::job_pass_count(settings),
                                    "the job's temporary folder cannot be made",
                                    {},
                                    0,
                                    {}};
        }
        job_folder_ = pattern;
        context.job_folder = pattern;
        process_.job_watcher().watch_folder(job_folder_.string());
        watching_files_ = true;
    }
    sequencer_ = std::make_unique<core::PassSequencer>(core::plan_job(settings, inputs.facts, context, inputs.split));
    out_.write(plan().printed);
    if (plan().refusal) {
        return take(sequencer_->start()).outcome;
    }
    return std::nullopt;
}

void JobRun::cancel() {
    if (sequencer_ != nullptr && !running_) {
        end_job({});
    }
}

RunEvent JobRun::begin() {
    if (!prepared()) {
        return {};
    }
    job_start_ = Clock::now();
    if (plan().chunks) {
        split_ = std::make_unique<SplitPasses>(*plan().chunks);
    }
    count_source_frames();
    if (!stage_destination()) {
        return take(sequencer_->not_started("the file " + plan().staged_destination +
                                            " cannot be made in the destination's folder"));
    }
    return take(sequencer_->start());
}

bool JobRun::stage_destination() {
    const std::string& staged = plan().staged_destination;
    if (staged.empty()) {
        return true;
    }
    // Made new, so that the name is this job's alone; the encoder then writes over its own empty file.
    if (!platform::write_new_file(staged, {}, 0666)) {
        out_.write("cant make " + staged + "\n");
        return false;
    }
    staged_made_ = staged;
    return true;
}

void JobRun::count_source_frames() {
    const core::EncodeSettings& settings = plan().settings;
    // A split job knows its source's frames already; a range's file is to hold the range's.
    if (settings.source_type != core::source::video_file || plan().chunks || plan().range) {
        return;
    }
    source_count_ = std::make_unique<SourceCount>();
    source_count_->frames = std::async(
        std::launch::async,
        [source = settings.srcfile, cancel = source_count_->cancel.fd()] { return count_frames(source, cancel); });
}

core::JobOutcome JobRun::check_frames(core::JobOutcome outcome) {
    const std::string written = staged_made_.empty() ? outcome.file : staged_made_;
    if (plan().chunks || plan().range) {
        // A split job's joined file is read off its chunk headers: ffprobe would read it through, after the join.
        const std::optional<core::StreamCount> output =
            plan().chunks ? count_joined_frames(written) : count_frames(written);
        const std::optional<std::string> failure =
            !output        ? std::nullopt
            : plan().range ? core::range_frames_failure(plan().range->frames, *output)
                           : core::split_frames_failure(plan().chunks->source.frames, *output);
        if (failure) {
            fail_at_the_end(outcome, *failure);
        }
        return outcome;
    }
    if (source_count_ == nullptr) {
        return outcome;
    }
    const std::optional<core::StreamCount> source = source_count_->frames.get();
    source_count_.reset();
    const std::optional<core::StreamCount> output = source ? count_frames(written) : std::nullopt;
    if (const std::optional<std::string> failure =
            output ? core::dropped_frames_failure(*source, *output) : std::nullopt) {
        fail_at_the_end(outcome, *failure);
    } else if (output) {
        add_note_first(outcome, core::frames_note(*source, *output));
    }
    return outcome;
}

core::JobOutcome JobRun::check_streams(core::JobOutcome outcome) {
    if (!plan().wanted) {
        return outcome;
    }
    const std::string written = staged_made_.empty() ? outcome.file : staged_made_;
    const std::optional<core::FileStreams> found = probe_file_streams(written);
    if (!found) {
        return outcome;  // without ffprobe the file is judged by its pass alone
    }
    if (const std::optional<std::string> failure = core::streams_failure(*plan().wanted, *found)) {
        fail_at_the_end(outcome, *failure);
    } else if (plan().wanted->sound_codec && !plan().wanted->sound_codec->empty()) {
        add_note_first(outcome, core::sound_length_note(*found));
    }
    return outcome;
}

core::JobOutcome JobRun::put_destination_in_place(core::JobOutcome outcome) {
    const std::string destination = plan().settings.destfile;
    // A destination written over keeps its mode, as it would had the encoder written it in place.
    struct stat old {};
    if (::stat(destination.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::chmod(staged_made_.c_str(), old.st_mode & 07777);
    }
    std::error_code error;
    std::filesystem::rename(staged_made_, destination, error);
    if (error) {
        // The encoded file is kept: the job's work is not thrown away for a name that could not be taken.
        fail_at_the_end(outcome, "the encoded file could not be renamed to " + destination + " (" + error.message() +
                                     "); it is kept as " + staged_made_);
    }
    staged_made_.clear();
    return outcome;
}

RunEvent JobRun::take(core::JobStep step) {
    if (step.kind == core::JobStep::Kind::start_pass) {
        return start_pass(*step.pass);
    }
    if (step.outcome.kind == core::JobOutcome::Kind::done) {
        step.outcome = check_frames(std::move(step.outcome));
    }
    if (step.outcome.kind == core::JobOutcome::Kind::done) {
        step.outcome = check_streams(std::move(step.outcome));
    }
    if (step.outcome.kind == core::JobOutcome::Kind::done && !staged_made_.empty()) {
        step.outcome = put_destination_in_place(std::move(step.outcome));
    }
    return end_job(std::move(step.outcome));
}

RunEvent JobRun::start_pass(const core::PassRecord& pass) {
    if (pass.number > 1) {
        out_.write("going to do pass " + std::to_string(pass.number) + "\n");
    }
    busy_.write(core::progress_text(pass.number, pass.count));
    out_.write(pass.command + "\n");
    // The encoder gets no directory of its own: it runs in Kovrel's current directory.
    encoder_directory_ = current_directory();
    output_ = pass.output;
    output_before_ = snapshot_file(output_.path);
    if (!output_.temporary && !output_.path.empty() && !destination_before_job_) {
        destination_before_job_ = output_before_;
    }
    // A destination that is the first pass's frameno.avi holds the job's result: it is no longer temporary.
    std::error_code error;
    if (made_frameno_ && !output_.temporary && !output_.path.empty() &&
        std::filesystem::equivalent(output_.path, encoder_directory_ / core::temporary_file_name, error)) {
        made_frameno_ = false;
    }
    watch_temporary_file();
    if (!buffer_.set(pass.command) || (split_ && !split_->begin_pass(pass, out_)) ||
        !process_.start(buffer_, console_, out_)) {
        out_.write("run failed\n");
        out_.write("pas ok\n");
        return take(sequencer_->not_started("the encoder process could not be started"));
    }
    running_ = true;
    pass_ = pass.number;
    count_ = pass.count;
    pass_start_ = Clock::now();
    reader_.reset();
    time_left_.reset();
    seen_serial_ = 0;
    split_status_.reset();
    split_serial_ = 0;
    out_.write("ok\n");
    return {RunEvent::Kind::pass_started, pass.number, pass.count, {}};
}

RunEvent JobRun::complete(const RunMessage& message) {
    if (!running_) {
        return {};
    }
    running_ = false;
    if (std::exchange(stopping_, false)) {
        return take(sequencer_->stopped(discard_partial_destination(), std::exchange(stop_reason_, {})));
    }
    return take(sequencer_->complete(judge(message)));
}

void JobRun::stop(std::string why) {
    if (running_ && !stopping_) {
        stopping_ = true;
        stop_reason_ = std::move(why);
        process_.stop();  // its completion comes back as usual
    }
}

core::PassReport JobRun::judge(const RunMessage& message) {
    core::PassReport report;
    report.shell_ran = message.result == 1;
    report.exit_status = message.exit_status;
    if (split_) {
        if (const std::optional<std::string> failure = split_->finish_pass()) {
            report.part_failure = *failure;
            return report;
        }
        if (output_.path.empty()) {
            return report;  // a pass before the last writes only the chunks
        }
    }
    const bool staged = !staged_made_.empty() && !output_.temporary;
    const OutputVerdict verdict = judge_output(output_.path, output_before_,
                                               staged ? plan().settings.destfile : std::string(), output_.container);
    report.problem = verdict.problem;
    report.output_size = verdict.size;
    note_temporary_file();
    return report;
}

void JobRun::feed_output(std::string_view bytes) {
    if (running_) {
        reader_.feed(bytes);
    }
}

RunProgress JobRun::progress() {
    const Clock::time_point now = Clock::now();
    RunProgress progress;
    if (!running_) {
        return progress;
    }
    progress.pass = pass_;
    progress.count = count_;
    progress.split = split_ != nullptr;
    if (split_) {
        // The chunks' logs are read as the progress is asked for.
        if (std::optional<core::EncoderStatus> status = split_->progress(); status && status != split_status_) {
            split_status_ = status;
            ++split_serial_;
        }
        progress.status = split_status_;
        progress.serial = split_serial_;
    } else {
        progress.status = reader_.latest();
        progress.serial = reader_.serial();
    }
    if (progress.status && progress.serial != seen_serial_) {
        seen_serial_ = progress.serial;
        time_left_.add(now - pass_start_, *progress.status);
    }
    progress.pass_left = time_left_.remaining(now - pass_start_);
    progress.elapsed = now - job_start_;
    progress.pass_elapsed = now - pass_start_;
    progress.output = output_.path;
    progress.written = regular_file_size(output_.path);
    return progress;
}

void JobRun::watch_temporary_file() {
    // The first pass of three with the classic forms writes frameno.avi where the encoder runs; it is the job's
    // once that pass has written it, as note_temporary_file judges.
    std::filesystem::path path;
    TemporaryFileRule rule = TemporaryFileRule::keep;
    if (!staged_made_.empty()) {
        // Until it is renamed, the staged destination is the job's own, whatever the pass has written of it.
        path = encoder_directory_ / staged_made_;
        rule = TemporaryFileRule::always;
    } else if (output_.temporary && job_folder_.empty()) {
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

void JobRun::note_temporary_file() {
    // Whatever the first pass of three left of frameno.avi, whole or not, finished or stopped, is the job's own.
    const FileSnapshot after = snapshot_file(output_.path);
    if (output_.temporary && job_folder_.empty() && after.exists && after != output_before_) {
        made_frameno_ = true;
    }
}

std::string JobRun::discard_partial_destination() {
    note_temporary_file();
    if (!staged_made_.empty() || output_.temporary || output_.path.empty() || !destination_before_job_) {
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

RunEvent JobRun::end_job(core::JobOutcome outcome) {
    if (split_) {
        outcome.note = split_->summary() + (outcome.note.empty() ? "" : "; " + outcome.note);
    }
    note_temporary_file();
    if (source_count_ != nullptr) {
        source_count_->cancel.raise();
        source_count_->frames.wait();
        source_count_.reset();
    }
    split_.reset();
    remove_job_folder();
    if (!staged_made_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(staged_made_, ignored);
        staged_made_.clear();
    }
    if (made_frameno_) {
        made_frameno_ = false;
        std::error_code ignored;
        std::filesystem::remove(encoder_directory_ / core::temporary_file_name, ignored);
    }
    if (watching_files_) {
        watching_files_ = false;
        process_.job_watcher().watch_folder({});
        process_.job_watcher().watch_temporary_file({}, TemporaryFileRule::keep);
    }
    sequencer_.reset();
    running_ = false;
    stopping_ = false;
    pass_ = 0;
    count_ = 0;
    output_ = {};
    return {RunEvent::Kind::ended, outcome.pass, outcome.count, std::move(outcome)};
}

void JobRun::remove_job_folder() {
    if (!job_folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(job_folder_, ignored);
        job_folder_.clear();
    }
}

}  // namespace kovrel::runner
