// judge_output_probe PATH: prints Kovrel's verdict on PATH as the output of a pass that found it absent, for a
// test that must judge a file where only a child process can see it (inside a mount namespace).
#include <cstdio>

#include "runner/output_verdict.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: judge_output_probe PATH\n");
        return 2;
    }
    const kovrel::runner::OutputVerdict verdict = kovrel::runner::judge_output(argv[1], {});
    std::printf("%s\n", verdict.written ? "written" : verdict.problem.c_str());
    return verdict.written ? 0 : 1;
}
