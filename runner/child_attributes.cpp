/*
 * Fills one set of spawn attributes on construction and releases it on destruction, so the object
 * must outlive the spawn call that reads it.
 */
#include "runner/child_attributes.h"

#include <csignal>

namespace kovrel::runner {

ChildAttributes::ChildAttributes(ChildGroup group) {
    posix_spawnattr_init(&attributes_);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    flags |= group == ChildGroup::own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes_, flags);
    // Group 0 makes the child's own pid its group id.
    posix_spawnattr_setpgroup(&attributes_, 0);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
}

ChildAttributes::~ChildAttributes() {
    posix_spawnattr_destroy(&attributes_);
}

}  // namespace kovrel::runner
