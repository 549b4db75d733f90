// glibc's pidfd_open. Debian 12's <sys/pidfd.h> (glibc 2.36) declares it without C linkage, so C++ adds it here;
// the headers it includes come first, with their own.
#pragma once

#include <fcntl.h>
#include <signal.h>

extern "C" {
#include <sys/pidfd.h>
}
