#include "prefs/presets.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "prefs/settings_file.h"

// Where the data folder lies from the program's folder, as installed; the build sets it from its install
// folders. "../share" is the common layout, for a build of these sources that does not say.
#ifndef KOVREL_DATA_FROM_PROGRAM
#define KOVREL_DATA_FROM_PROGRAM "../share"
#endif

namespace kovrel::prefs {
namespace {

namespace fs = std::filesystem;

// Passes everything on to the fields but the sets of the fields presets keep.
class KeepingFields final : public core::FieldAccess {
  public:
    explicit KeepingFields(core::FieldAccess& fields) : fields_(fields) {}
    std::string text(const core::FieldInfo& f) const override { return fields_.text(f); }
    int32_t number(const core::FieldInfo& f) const override { return fields_.number(f); }
    void set_text(const core::FieldInfo& f, std::string_view text) override {
        if (!kept_by_presets(f)) {
            fields_.set_text(f, text);
        }
    }
    void set_number(const core::FieldInfo& f, int32_t value) override {
        if (!kept_by_presets(f)) {
            fields_.set_number(f, value);
        }
    }

  private:
    core::FieldAccess& fields_;
};

}  // namespace

std::string shipped_presets_folder(const std::string& program_folder) {
    return (fs::path(program_folder) / KOVREL_DATA_FROM_PROGRAM / "kovrel/presets").lexically_normal().string();
}

std::string shipped_presets_folder() {
    return shipped_presets_folder(platform::program_folder());
}

std::string user_presets_folder() {
    return platform::resolve_path("ENVARC:Kovrel/presets");
}

std::vector<Preset> presets_in(const std::string& folder) {
    std::vector<Preset> presets;
    std::error_code error;
    const std::string_view suffix = preset_suffix;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string file = entry->path().filename().string();
        // A hidden file is no one's preset, and a folder or a file that cannot be read is none either.
        if (file.size() <= suffix.size() || !file.ends_with(suffix) || file.starts_with('.') ||
            !entry->is_regular_file(error) || ::access(entry->path().c_str(), R_OK) != 0) {
            continue;
        }
        presets.push_back({file.substr(0, file.size() - suffix.size()), entry->path().string()});
    }
    std::sort(presets.begin(), presets.end(), [](const Preset& a, const Preset& b) { return a.name < b.name; });
    return presets;
}

std::optional<Preset> find_preset(const std::string& name) {
    for (const std::string& folder : {user_presets_folder(), shipped_presets_folder()}) {
        for (Preset& preset : presets_in(folder)) {
            if (preset.name == name) {
                return std::move(preset);
            }
        }
    }
    return std::nullopt;
}

bool kept_by_presets(const core::FieldInfo& field) {
    // The inout page's settings but the hidden save and load paths, which no one sees.
    return field.page == core::Page::inout && field.name != "save_path" && field.name != "load_path";
}

bool load_preset(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages) {
    KeepingFields keeping(fields);
    return load_settings_file(keeping, path, messages);
}

}  // namespace kovrel::prefs
