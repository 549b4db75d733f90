/*
 * Gathers a child's setup through chained setters that only store what they are given; start()
 * turns it into one posix_spawnp call. The attributes carry the process group or session and the
 * signal state. The file actions run in the child in the order they are added: the folder, the
 * descriptors, then the closing of the rest. start() changes no member, so one object can start
 * several children.
 */
#include "runner/child_spawn.h"

#include <spawn.h>
#include <unistd.h>

#include <csignal>
#include <utility>

extern char** environ;

namespace kovrel::runner {
namespace {

// The C form of a list of strings, ended by a null pointer; the strings stay the caller's.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    // These point into `strings`, which must stay alive and unchanged until the spawn call
    // returns.
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

class Attributes {
  public:
    explicit Attributes(ChildGroup group) {
        posix_spawnattr_init(&attributes_);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        flags |= group == ChildGroup::own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setflags(&attributes_, flags);
        posix_spawnattr_setpgroup(&attributes_, 0);
        sigset_t signals;
        // An empty mask leaves no signal blocked; the full set below puts the signals back to
        // their default action.
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes_, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes_, &signals);
    }
    ~Attributes() { posix_spawnattr_destroy(&attributes_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

class FileActions {
  public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

}  // namespace

ChildSpawn::ChildSpawn(std::vector<std::string> argv) : argv_(std::move(argv)) {}

ChildSpawn& ChildSpawn::program(std::string path) {
    program_ = std::move(path);
    return *this;
}

ChildSpawn& ChildSpawn::group(ChildGroup group) {
    group_ = group;
    return *this;
}

ChildSpawn& ChildSpawn::folder(std::string path) {
    folder_ = std::move(path);
    return *this;
}

ChildSpawn& ChildSpawn::open(int child_fd, std::string path, int flags) {
    descriptors_.push_back({child_fd, -1, std::move(path), flags});
    return *this;
}

// The empty path is how start() tells a copy from an open.
ChildSpawn& ChildSpawn::copy(int child_fd, int fd) {
    descriptors_.push_back({child_fd, fd, {}, 0});
    return *this;
}

ChildSpawn& ChildSpawn::environment(std::vector<std::string> variables) {
    environment_ = std::move(variables);
    // A flag, not a test for emptiness, so an empty list gives the child an empty environment
    // instead of Kovrel's.
    own_environment_ = true;
    return *this;
}

pid_t ChildSpawn::start() const {
    if (argv_.empty()) {
        return 0;
    }
    const Attributes attributes(group_);
    FileActions actions;
    // Added first, so relative paths opened below, and a relative program path with a '/', are
    // looked up from this folder.
    if (!folder_.empty()) {
        posix_spawn_file_actions_addchdir_np(actions.get(), folder_.c_str());
    }
    // Order matters: with 1 set up first, copy(2, 1) sends errors where output goes. The copies
    // must also precede the closing below, which takes away their sources above 2.
    for (const Descriptor& descriptor : descriptors_) {
        if (descriptor.path.empty()) {
            posix_spawn_file_actions_adddup2(actions.get(), descriptor.fd, descriptor.child_fd);
        } else {
            posix_spawn_file_actions_addopen(actions.get(), descriptor.child_fd, descriptor.path.c_str(),
                                             descriptor.flags, 0);
        }
    }
    // Kovrel's own descriptors (a pty's master, the reply port, other children's pipes) are no business of the
    // child, whichever thread made them without O_CLOEXEC.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

    // argv wants writable char pointers, which a const method cannot take from its members, hence
    // the copies.
    std::vector<std::string> words = argv_;
    const std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> variables = environment_;
    const std::vector<char*> own_environment = pointers_to(variables);
    char* const* const environment = own_environment_ ? own_environment.data() : environ;
    const std::string& program = program_.empty() ? argv_.front() : program_;
    pid_t pid = 0;
    // The result is an error number, with 0 for success; errno is not used.
    if (::posix_spawnp(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environment) != 0) {
        return 0;
    }
    return pid;
}

}  // namespace kovrel::runner
