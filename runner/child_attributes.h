// posix_spawn attributes for the children Kovrel starts (the job's shell, the question to the encoder): a process
// group or session of their own, so that a stop reaches all they start, and default signal dispositions with no
// blocked signal, whatever Kovrel's threads ignore or block (an ignored signal would survive the exec).
#pragma once

#include <spawn.h>

namespace kovrel::runner {

enum class ChildGroup { own_group, own_session };

class ChildAttributes {
  public:
    explicit ChildAttributes(ChildGroup group);
    ~ChildAttributes();
    ChildAttributes(const ChildAttributes&) = delete;
    ChildAttributes& operator=(const ChildAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

}  // namespace kovrel::runner
