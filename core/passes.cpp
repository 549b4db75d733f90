/*
 * Plans a job's passes and then steps through them. plan_job checks the facts, completes the
 * command context and fills in the passes' commands and outputs, either as whole encoder runs or
 * as scripts over chunks; a refusal leaves a plan without passes. PassSequencer takes that plan
 * and is driven from outside: start() hands out the first pass, and complete() either hands out
 * the next or ends the job. The context has to be finished before a command is built, because both
 * ways of planning read it.
 */
#include "passes.h"

#include <algorithm>
#include <utility>

#include "file_names.h"
#include "formats_job.h"
#include "shell_quote.h"
#include "source_range.h"

namespace kovrel::core {
namespace {

std::string without_line_feed(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// A command line that cannot be built refuses the whole job, before any pass has run: its line is printed as a
// pass's would be.
void refuse_with_builder_line(JobPlan& plan, const std::string& line) {
    // printed keeps the builder's text with its line feeds, while refusal goes into an outcome
    // line and loses them. With a refusal set, start() ends the job instead of handing out a pass.
    plan.printed = line + "pas ok\n";
    plan.refusal = without_line_feed(line);
    plan.passes.clear();
}

// The settings the passes are built from: the destination under its staged name, when it has one.
EncodeSettings written_settings(const JobPlan& plan) {
    EncodeSettings settings = plan.settings;
    if (!plan.staged_destination.empty()) {
        settings.destfile = plan.staged_destination;
    }
    return settings;
}

// The mux step's command line: the encoder's picture from the job's folder, the sound from the source.
std::string mux_line(const EncodeSettings& settings, const CommandContext& context) {
    MuxInputs inputs;
    inputs.ffmpeg = context.ffmpeg;
    inputs.picture = picture_file_path(context);
    inputs.source = settings.srcfile;
    inputs.sound_offset_s = context.sound_offset_s;
    inputs.output = settings.destfile;
    inputs.sound_input = context.sound_input;
    return mux_command(settings, inputs);
}

// Gives each encoder pass a script of its own, run by sh, and leaves the mux step a plain command.
// The spans are worked out once and shared by the passes.
void plan_split_passes(JobPlan& plan, const SplitCut& cut, const JobFacts& facts) {
    const EncodeSettings settings = written_settings(plan);
    ChunkJob chunks;
    chunks.settings = settings;
    chunks.source = cut.source;
    chunks.spans = chunk_spans(cut.source, cut.chunks, plan.range, facts.picture.decoder_delay_frames);
    chunks.context = plan.context;
    chunks.ffmpeg = cut.ffmpeg;
    chunks.deinterlace = deinterlaces(settings, facts.picture.field_order);
    chunks.subtitles = subtitle_burn(settings, facts.subtitle_codecs);
    plan.chunks = std::move(chunks);
    // The local chunks has been moved from, so the scripts are built from the plan's copy.
    const ChunkJob& job = *plan.chunks;
    for (PassRecord& pass : plan.passes) {
        if (pass.role == PassRole::mux) {
            pass.command = mux_line(settings, plan.context);
            pass.output = {settings.destfile, false, settings.container};
            continue;
        }
        StringSink messages;
        const std::optional<std::string> script = pass_script(job, pass.number, messages);
        if (!script) {
            refuse_with_builder_line(plan, messages.text());
            // The refusal has just cleared the passes this loop walks over, so it must not go
            // round again.
            return;
        }
        const std::string script_path = pass_script_path(job, pass.number);
        pass.command = "sh " + shell_quoted_path(script_path);
        pass.files.push_back({script_path, *script});
        // Only the last chunk pass leaves a file to judge, joined from the chunks in the list.
        // Earlier ones keep an empty output.
        if (pass.number == chunk_pass_count(job)) {
            pass.files.push_back({chunk_list_path(job), chunk_list(job)});
            pass.output = {joined_file(job), is_muxed(settings)};
        }
    }
}

void plan_whole_passes(JobPlan& plan) {
    const EncodeSettings settings = written_settings(plan);
    const PassCommands commands = pass_commands(settings, plan.context);
    if (!commands.failure.empty()) {
        refuse_with_builder_line(plan, commands.failure);
        return;
    }
    const bool muxed = is_muxed(settings);
    for (PassRecord& pass : plan.passes) {
        // Passes are numbered from 1 and lines from 0. Both follow job_pass_plan in the same
        // order, so pass 2 takes the line at index 1.
        pass.command = commands.lines.at(static_cast<size_t>(pass.number - 1));
        if (pass.role == PassRole::frameno_of_three) {
            pass.output = {temporary_file_path(plan.context), true};
        } else if (muxed && pass.role != PassRole::mux) {
            pass.output = {picture_file_path(plan.context), true};
        } else {
            pass.output = {settings.destfile, false, settings.container};
        }
    }
}

// What the file of a job with the formats page set is to hold: the sound of the track asked for, as the job
// writes it, when the source's tracks are known.
std::optional<WantedStreams> wanted_streams(const EncodeSettings& settings, const JobFacts& facts) {
    if (formats_at_defaults(settings)) {
        return std::nullopt;
    }
    WantedStreams wanted;
    wanted.container = settings.container;
    wanted.video_codec = std::string(written_video_codec(settings));
    if (settings.source_type == source::video_file && facts.sound_tracks_known) {
        const auto track = static_cast<size_t>(std::max(settings.audio_track, 1));
        wanted.sound_codec = track <= facts.sound_tracks.size()
                                 ? written_audio_codec(settings, facts.sound_tracks.at(track - 1).codec)
                                 : std::string();
        // Two empty answers differ. Asking for track 2 of a source with one track leaves an empty
        // codec in place; a track that is there but gives no codec name clears the value, so
        // nothing is claimed about the sound.
        if (wanted.sound_codec->empty() && track <= facts.sound_tracks.size()) {
            wanted.sound_codec.reset();  // a copied track whose codec ffprobe did not name
        }
    }
    return wanted;
}

void add_note(std::string& note, const std::string& more) {
    if (!more.empty()) {
        note += (note.empty() ? "" : "; ") + more;
    }
}

}  // namespace

// Builds the passes' lines in order and stops at the first that fails. lines then holds only the
// passes before it, so a caller must look at failure first.
PassCommands pass_commands(const EncodeSettings& settings, const CommandContext& context) {
    PassCommands commands;
    for (const PassRecord& pass : job_pass_plan(settings)) {
        if (pass.role == PassRole::mux) {
            commands.lines.push_back(mux_line(settings, context));
            continue;
        }
        CommandBuffer buffer;
        StringSink line;
        if (!build_command_line(settings, builder_passes_left(pass), context, buffer, line)) {
            commands.failure = line.text();
            break;
        }
        commands.lines.emplace_back(buffer.view());
    }
    return commands;
}

// Completes the context for a video file in one of two ways. Without a picture pipe only the
// subtitle options are set; with one, the decode command carries the range, deinterlacing and
// subtitles, and a range also sets its own sound input.
void add_picture_pieces(const EncodeSettings& settings, const JobFacts& facts, CommandContext& context) {
    if (settings.source_type != source::video_file) {
        return;
    }
    const SubtitleBurn burn = subtitle_burn(settings, facts.subtitle_codecs);
    if (!takes_picture_pipe(settings)) {
        context.subtitle_options = encoder_subtitle_options(burn);
        return;
    }
    PictureDecode decode;
    decode.ffmpeg = context.ffmpeg;
    decode.source = settings.srcfile;
    decode.frames = facts.source_frames.value_or(SourceFrames{});
    decode.picture = facts.picture;
    decode.range = job_range(settings, facts);
    decode.deinterlace = deinterlaces(settings, facts.picture.field_order);
    decode.subtitles = burn;
    context.picture_decode = picture_decode_command(decode);
    // The pipe's first frame is the range's: a subtitle file's times are moved back by as much.
    const double start_s = decode.range ? static_cast<double>(decode.range->first) * frame_seconds(decode.frames) : 0.0;
    // With frames of 0.04 s, a range whose first frame is 250 gives a start of 10 s.
    context.subtitle_options = encoder_subtitle_options(burn, start_s);
    if (decode.range) {
        context.sound_input = range_sound_input(settings.srcfile, decode.frames, *decode.range);
    }
}

std::string staged_destination_path(const std::string& destination, const std::string& job_folder) {
    constexpr size_t unique_length = 6;
    // The folder's last six characters mark the file as this job's; min keeps a shorter path whole
    // where the subtraction would wrap round. Destination /v/a.avi with a job folder ending in
    // Ab12Cd gives /v/a.avi.kovrel-Ab12Cd.part.
    const std::string unique = job_folder.substr(job_folder.size() - std::min(job_folder.size(), unique_length));
    const size_t slash = destination.rfind('/');
    const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
    std::string folder = folder_of(destination);
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder + name + ".kovrel-" + unique + ".part";
}

// The order matters: a refusal returns before anything is built, then the picture pieces and the
// staged name are set, and only then are commands made from them. plan.settings keeps the
// destination the user named; only the copies used for building carry the staged one.
JobPlan plan_job(const EncodeSettings& settings, const JobFacts& facts, const CommandContext& context,
                 const JobSplit& split) {
    JobPlan plan;
    plan.settings = settings;
    plan.context = context;
    plan.passes = job_pass_plan(settings);
    if (!facts.ffmpeg.empty()) {
        plan.context.ffmpeg = facts.ffmpeg;
    }
    plan.context.sound_offset_s = facts.sound_offset_s;
    if (const std::optional<std::string> refusal = job_refusal(settings, facts)) {
        plan.refusal = without_line_feed(*refusal);
        plan.passes.clear();
        return plan;
    }
    add_picture_pieces(settings, facts, plan.context);
    plan.range = job_range(settings, facts);
    if (plan.range && facts.source_frames) {
        add_note(plan.note, range_text(*plan.range, *facts.source_frames));
    }
    // Today's forms run each job in a folder of its own; the classic forms' command lines name the destination.
    if (!context.job_folder.empty()) {
        plan.staged_destination = staged_destination_path(settings.destfile, context.job_folder);
    }
    if (split.cut) {
        plan_split_passes(plan, *split.cut, facts);
    } else {
        plan_whole_passes(plan);
    }
    if (!split.not_split.empty()) {
        add_note(plan.note, "not split: " + split.not_split);
    }
    plan.wanted = wanted_streams(settings, facts);
    add_note(plan.note, checks_note(settings, facts));
    return plan;
}

// The first match wins: no shell, a signal, a failed part, a plain status, then a problem found
// although the status was 0.
std::optional<std::string> pass_failure(const PassReport& report) {
    if (!report.shell_ran) {
        return "the shell did not start";
    }
    // The shell reports an encoder ended by a signal as 128 + its number.
    if (report.exit_status > 128 && report.exit_status < 128 + 65) {
        // Status 137 reads as signal 9. Only 129 to 192 count, for signals 1 to 64; 193 and up
        // fall through to the checks below.
        return "the encoder was ended by signal " + std::to_string(report.exit_status - 128);
    }
    if (!report.part_failure.empty()) {
        return report.part_failure;
    }
    if (report.exit_status != 0) {
        return status_failure("the encoder", StatusSeen::exited, std::to_string(report.exit_status));
    }
    if (!report.problem.empty()) {
        return report.problem;
    }
    return std::nullopt;
}

PassSequencer::PassSequencer(JobPlan plan) : plan_(std::move(plan)) {}

JobStep PassSequencer::start() {
    current_pass_ = 1;
    if (plan_.refusal) {
        // The count comes from the settings, because a refused plan has no passes left to count.
        return ended({JobOutcome::Kind::refused, 1, job_pass_count(plan_.settings), *plan_.refusal, {}, 0, {}});
    }
    // The step points into plan_, so it must not be used after this sequencer is gone.
    return {JobStep::Kind::start_pass, &plan_.passes.front(), {}};
}

JobStep PassSequencer::complete(const PassReport& report) {
    if (std::optional<std::string> failure = pass_failure(report)) {
        return failed(std::move(*failure));
    }
    if (current_pass_ < plan_.count()) {
        ++current_pass_;
        return {JobStep::Kind::start_pass, &plan_.passes.at(static_cast<size_t>(current_pass_ - 1)), {}};
    }
    // plan_.settings still has the user's own destination, so the done line does not show the
    // staged name.
    return ended(
        {JobOutcome::Kind::done, current_pass_, plan_.count(), {}, plan_.settings.destfile, report.output_size, {}});
}

JobStep PassSequencer::not_started(std::string reason) {
    return failed(std::move(reason));
}

JobStep PassSequencer::failed(std::string reason) const {
    return ended({JobOutcome::Kind::failed, current_pass_, plan_.count(), std::move(reason), {}, 0, {}});
}

JobStep PassSequencer::stopped(std::string incomplete, std::string why) {
    return ended(
        {JobOutcome::Kind::stopped, current_pass_, plan_.count(), std::move(why), std::move(incomplete), 0, {}});
}

JobStep PassSequencer::ended(JobOutcome outcome) const {
    // Each ending passes through here, so the plan's note reaches refused, failed and stopped jobs
    // as well as done ones.
    outcome.note = plan_.note;
    return {JobStep::Kind::ended, nullptr, std::move(outcome)};
}

}  // namespace kovrel::core
