// Feeds arbitrary bytes to load_settings_file through a memory file, then checks that the settings keep every
// invariant and that what was loaded comes back unchanged from its own settings-file text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/field_access.h"
#include "core/field_table.h"
#include "core/message_sink.h"
#include "core/settings.h"
#include "prefs/settings_file.h"
#include "tests/support/settings_invariants.h"

namespace {

using kovrel::core::EncodeSettings;

// An anonymous in-memory file that is reached by a path, since the loader takes a path and not
// bytes. The path is built from the descriptor, so fd_ has to be declared, and thus initialised,
// before path_.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("kovrel-settings", MFD_CLOEXEC)), path_("/proc/self/fd/" + std::to_string(fd_)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
    }
    // Replaces the whole content. Truncating first matters because the file is reused: 10 bytes
    // written over 50 would otherwise leave 40 old ones behind. Empty input passes, as writing 0
    // bytes returns 0.
    void hold(std::string_view bytes) const {
        if (::ftruncate(fd_, 0) != 0 ||
            ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            std::perror("memory file");
            std::abort();
        }
    }
    const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

struct Loaded {
    bool complete = false;
    EncodeSettings settings;
};

// Overwrites the file's previous content. The access object refers to loaded.settings, so the
// loader fills the result directly, and what was read before a failure is kept too.
Loaded load(const MemoryFile& file, std::string_view bytes) {
    file.hold(bytes);
    Loaded loaded;
    kovrel::core::SettingsAccess access(loaded.settings);
    kovrel::core::StringSink messages;
    loaded.complete = kovrel::prefs::load_settings_file(access, file.path(), messages);
    // The memory file always opens, so the one possible message is the short file's.
    const std::string_view expected = loaded.complete ? "" : "bad file\n";
    if (messages.text() != expected) {
        std::fprintf(stderr, "unexpected messages: \"%s\"\n", messages.text().c_str());
        std::abort();
    }
    return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once and reused by every run in the process.
    static const MemoryFile file;
    Loaded first = load(file, std::string_view(reinterpret_cast<const char*>(data), size));
    // Checked even when the first load was incomplete.
    const std::string broken = kovrel::test_support::invariant_violation(first.settings);
    if (!broken.empty()) {
        std::fprintf(stderr, "field %s breaks an invariant\n", broken.c_str());
        std::abort();
    }
    // The text is built in full before load() overwrites the file, and it lives until the call
    // returns.
    const Loaded again = load(file, kovrel::prefs::settings_text(kovrel::core::SettingsAccess(first.settings)));
    // Only the second load must be complete: arbitrary input may be cut short, but text written
    // from settings may not.
    if (!again.complete || !(again.settings == first.settings)) {
        std::fprintf(stderr, "the loaded settings do not survive a save and load\n");
        std::abort();
    }
    return 0;
}
