// How Kovrel starts every child process: a job's shell, and the questions to the encoder and to ffprobe. The child
// gets a process group or a session of its own, so that a stop reaches all it starts; every signal at its default
// disposition and none blocked, whatever Kovrel's threads ignore or block (an ignored signal would survive the
// exec); and of Kovrel's descriptors only the ones named here, as its standard input, output and error.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kovrel::runner {

enum class ChildGroup { own_group, own_session };

class ChildSpawn {
  public:
    // `argv`: the program, then its arguments. A program without a '/' is looked up in PATH.
    explicit ChildSpawn(std::vector<std::string> argv);

    // The file to run, when argv[0] is to say something else (a shell run as "sh").
    ChildSpawn& program(std::string path);
    ChildSpawn& group(ChildGroup group);
    // The folder the child starts in; Kovrel's current folder unless set.
    ChildSpawn& folder(std::string path);
    // The child's descriptor `child_fd` opened on `path` with `flags`. In a session of its own, a terminal opened
    // so (without O_NOCTTY) becomes the child's controlling terminal.
    ChildSpawn& open(int child_fd, std::string path, int flags);
    // The child's descriptor `child_fd` a copy of `fd`: one of Kovrel's, or one the child was given before.
    ChildSpawn& copy(int child_fd, int fd);
    // The child's environment, "NAME=value" each; Kovrel's own unless set.
    ChildSpawn& environment(std::vector<std::string> variables);

    // Starts the child as set up so far. Its pid, or 0 when it could not be started (the program is not there or
    // cannot run, the folder is missing).
    pid_t start() const;

  private:
    struct Descriptor {
        int child_fd = -1;
        int fd = -1;       // copied, when no path
        std::string path;  // opened with flags
        int flags = 0;
    };

    std::vector<std::string> argv_;
    std::string program_;
    ChildGroup group_ = ChildGroup::own_group;
    std::string folder_;
    std::vector<Descriptor> descriptors_;  // in the order they are given
    std::vector<std::string> environment_;
    bool own_environment_ = false;
};

}  // namespace kovrel::runner
