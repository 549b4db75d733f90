// Jobs whose command lines are known byte for byte, shared by the builder's tests and kovrel-cli's: the settings
// (each on top of the built-in values) and, with the classic forms, the line of each pass in pass-plan order.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "core/settings.h"

namespace kovrel::test_support {

// Job settings are built in layers here and paired with the exact encoder lines they must give.
// The jobs that read a file start from this one, so changing either path alters every row of the
// table but the DVD one, which sets its own output. One job may also start from another and
// override a few fields, so an edit to a base carries into the jobs above it. Whoever changes a
// setting must change the expected lines in the same step.
inline core::EncodeSettings video_file_job() {
    core::EncodeSettings s;
    s.srcfile = "Work:in.mpg";
    s.destfile = "Work:out.avi";
    return s;
}

inline core::EncodeSettings single_pass_mp3_job() {
    core::EncodeSettings s = video_file_job();
    s.video_codec = core::codec::mpeg4;
    s.vbitrate_enabled = true;
    s.vbitrate = 800;
    s.audio_codec = core::audio::mp3lame;
    s.mp3_type = core::mp3::cbr;
    s.bitrate = 128;
    return s;
}

// Sets no srcfile: the expected line names the disc with -dvd and -dvd-device, whose values are
// left as built in.
inline core::EncodeSettings dvd_effects_job() {
    core::EncodeSettings s;
    s.source_type = core::source::dvd;
    s.destfile = "Work:out.avi";
    s.video_codec = core::codec::msmpeg4;
    s.vqmin_enabled = true;
    s.vqmin = 2;
    s.vhq_enabled = true;
    s.vhq = 1;
    s.effects_enabled = true;
    // Crop comes out as width:height:x:y, here crop=704:560:8:8, then scale=640:480 and rotate=1
    // in the same -vop list, while sws stands before it as its own option.
    s.crop_width = "704";
    s.crop_height = "560";
    s.crop_x = "8";
    s.crop_y = "8";
    s.scale_x = "640";
    s.scale_y = "480";
    s.sws = 2;
    s.rotate = 1;
    s.audio_codec = core::audio::pcm;
    return s;
}

// The effects are on but a frameno pass writes no video, so no filter shows.
inline core::EncodeSettings frameno_copy_job() {
    // The bitrate and MP3 settings taken over here stay set, yet the expected line has neither
    // -lavcopts nor -lameopts.
    core::EncodeSettings s = single_pass_mp3_job();
    s.video_codec = core::codec::frameno;
    s.audio_codec = core::audio::copy;
    s.effects_enabled = true;
    return s;
}

inline core::EncodeSettings three_pass_mp3_job() {
    core::EncodeSettings s = video_file_job();
    s.video_codec = core::codec::mpeg4;
    // Gives three lines: sound alone into frameno.avi, then vpass=1 and vpass=2, both with -oac
    // copy.
    s.autopass = core::passes::three;
    s.vbitrate_enabled = true;
    s.vbitrate = 1000;
    s.audio_codec = core::audio::mp3lame;
    s.mp3_type = core::mp3::vbr;
    // These three become vbr=2:q=4:aq=2, and only in the first line.
    s.vbr_method = 2;
    s.quality = 4;
    s.algo_quality = 2;
    return s;
}

inline core::EncodeSettings two_pass_pcm_job() {
    core::EncodeSettings s = three_pass_mp3_job();
    s.autopass = core::passes::two;
    // With PCM there is no frameno line, and the VBR settings taken over from the base show
    // nowhere.
    s.audio_codec = core::audio::pcm;
    return s;
}

// The rows fill this by position, so the order of the fields matters.
struct KnownJob {
    std::string name;
    core::EncodeSettings settings;
    std::vector<std::string> commands;  // with the classic forms, one a pass, without a line end
};

// GoogleTest finds this by its name and argument types, and a failing row then shows its name.
inline void PrintTo(const KnownJob& job, std::ostream* out) {
    *out << job.name;
}

// Double and trailing spaces in the lines count. Neighbouring literals join into one string, so a
// comma lost between two passes would merge them into one command.
inline std::vector<KnownJob> known_jobs() {
    return {
        {"single_pass_mp3_job",
         single_pass_mp3_job(),
         {"\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vbitrate=800   -oac "
          "mp3lame -lameopts cbr:br=128:ratio=5:vol=0 "}},
        {"dvd_effects_job",
         dvd_effects_job(),
         {"\"mencoder\" -dvd 1 -dvd-device ide.device:3 -o \"Work:out.avi\"  -ovc lavc -lavcopts "
          "vcodec=msmpeg4:vqmin=2:vhq=1  -sws 2 -vop crop=704:560:8:8,scale=640:480,rotate=1  -oac pcm  "}},
        {"frameno_copy_job",
         frameno_copy_job(),
         {"\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc frameno  -oac copy  "}},
        {"three_pass_mp3_job",
         three_pass_mp3_job(),
         {"\"mencoder\" \"Work:in.mpg\" -o frameno.avi  -ovc frameno  -oac mp3lame -lameopts "
          "vbr=2:q=4:aq=2:ratio=5:vol=0 ",
          "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=1:vbitrate=1000   "
          "-oac copy  ",
          "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=2:vbitrate=1000   "
          "-oac copy  "}},
        {"two_pass_pcm_job",
         two_pass_pcm_job(),
         {"\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=1:vbitrate=1000   "
          "-oac pcm  ",
          "\"mencoder\" \"Work:in.mpg\" -o \"Work:out.avi\"  -ovc lavc -lavcopts vcodec=mpeg4:vpass=2:vbitrate=1000   "
          "-oac pcm  "}},
    };
}

}  // namespace kovrel::test_support
