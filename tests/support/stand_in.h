// Stand-in encoder scripts for the tests: they answer Kovrel's question about their forms the way mencoder of
// either kind does, and write a small complete AVI file where a pass that worked writes its output.
#pragma once

#include <string>

namespace kovrel::test_support {

// The forms a stand-in claims when Kovrel asks which ones it takes ("-vop help").
enum class StandInForms { classic, current };

// What a stand-in does with the file after its -o.
enum class StandInOutput { complete_avi, none };

// A small complete AVI file as a shell command writes it: a RIFF chunk of form "AVI " and nothing in it.
inline constexpr const char* write_empty_avi = "printf 'RIFF\\004\\000\\000\\000AVI '";

// The whole script: the answer to the forms question (without running `body`), the output, then `body`.
inline std::string stand_in_script(const std::string& body, StandInForms forms = StandInForms::classic,
                                   StandInOutput output = StandInOutput::complete_avi) {
    std::string script = "#!/bin/sh\nif [ \"$*\" = \"-vop help\" ]; then\n";
    script += forms == StandInForms::current ? "    echo \"-vop has been removed, use -vf instead.\"\n"
                                             : "    echo \"Available video filters:\"\n";
    script += "    exit 0\nfi\n";
    if (output == StandInOutput::complete_avi) {
        script += "out=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; done\n";
        script += std::string("[ -n \"$out\" ] && ") + write_empty_avi + " > \"$out\"\n";
    }
    return script + body;
}

}  // namespace kovrel::test_support
