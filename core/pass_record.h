// What each pass of a job is: its role, the file it is to leave, what it writes before it runs, and how many
// passes the settings ask for. Below the plan of a job (passes.h), so that a split job's scripts can count and
// build their passes without the plan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings.h"

namespace kovrel::core {

// What a pass does within its job.
enum class PassRole {
    single,
    first_of_two,
    second_of_two,
    frameno_of_three,  // writes frameno.avi: the frame numbers and the encoded audio
    second_of_three,
    third_of_three,
    mux,  // a muxed job's last pass: ffmpeg puts the encoder's picture and the source's sound in the container
};

// The file a pass is to leave whole: the destination (or the name it is written under until the job is done), or
// the temporary file of the first pass of three. Empty for a split pass before the last, which leaves only its
// chunks (judged part by part).
// A muxed job's encoder passes leave the picture in the job's folder (temporary too); its mux step leaves the
// destination.
struct PassOutput {
    std::string path;
    bool temporary = false;
    int32_t container = 0;  // core::container: the kind of file it is to be

    bool operator==(const PassOutput&) const = default;
};

// A file the job writes, new, into its own folder just before a pass runs: a split pass's script, and the list of
// chunks the last one joins.
struct PassFile {
    std::string path;
    std::string text;

    bool operator==(const PassFile&) const = default;
};

struct PassRecord {
    long number = 1;    // 1, 2 or 3
    int32_t count = 1;  // the job's number of passes
    PassRole role = PassRole::single;
    std::string command;          // what the pass's shell runs
    std::vector<PassFile> files;  // written before the pass runs
    PassOutput output;

    bool operator==(const PassRecord&) const = default;
};

// Number of passes as shown to the user: the autopass index + 1 (1 for an index out of range); pass_plan holds
// this many.
int32_t pass_count(int32_t autopass);
// The passes of a job, in order, with their roles only.
std::vector<PassRecord> pass_plan(int32_t autopass);
// The passes of the job the settings ask for, with their roles only: the encoder's (picture_autopass), then a
// muxed job's mux step; each counts them all.
std::vector<PassRecord> job_pass_plan(const EncodeSettings& settings);
// The passes_left the builder sees for the pass: 0 single (and the mux step); 3, 2, 1 for the passes of three; 2,
// 1 of two.
int8_t builder_passes_left(const PassRecord& pass);
// "encoding ... pass %ld/%d\n"
std::string progress_text(long pass, int32_t count);

}  // namespace kovrel::core
