#include "ui/presets.h"

#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>

#include "platform/paths.h"
#include "prefs/settings_file.h"
#include "ui/gadgets.h"
#include "ui/test_seams.h"

namespace kovrel::ui {
namespace {

constexpr const char* preset_suffix = ".prefs";

// Passes everything on to the window's fields but the sets of the fields presets keep.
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

QString shipped_presets_folder(const QString& program_folder) {
    return QDir::cleanPath(program_folder + QStringLiteral("/" KOVREL_DATA_FROM_PROGRAM "/kovrel/presets"));
}

QString shipped_presets_folder() {
    return shipped_presets_folder(to_qstring(platform::program_folder()));
}

QString user_presets_folder() {
    return to_qstring(platform::resolve_path("ENVARC:Kovrel/presets"));
}

QList<Preset> presets_in(const QString& folder) {
    QList<Preset> presets;
    const QDir dir(folder);
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*.prefs")}, QDir::Files | QDir::Readable, QDir::Name | QDir::LocaleAware)) {
        presets.append({file.completeBaseName(), file.filePath()});
    }
    return presets;
}

bool kept_by_presets(const core::FieldInfo& field) {
    // The inout page's settings but the hidden save and load paths, which no one sees.
    return field.page == core::Page::inout && field.name != "save_path" && field.name != "load_path";
}

bool load_preset(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages) {
    KeepingFields keeping(fields);
    return prefs::load_settings_file(keeping, path, messages);
}

std::optional<QString> user_preset_path(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        return std::nullopt;
    }
    return user_presets_folder() + QLatin1Char('/') + name + QLatin1String(preset_suffix);
}

QString ask_preset_name(QWidget* parent) {
    if (std::optional<QString> name = take_preset_name()) {
        return *name;
    }
    return QInputDialog::getText(parent, QObject::tr("save as preset"), QObject::tr("Name of the preset:")).trimmed();
}

bool ask_to_replace_preset(QWidget* parent, const QString& name) {
    if (const std::optional<bool> replace = take_preset_replace_answer()) {
        return *replace;
    }
    QMessageBox question(QMessageBox::Question, QObject::tr("save as preset"),
                         QObject::tr("A preset named %1 already exists. Replace it?").arg(name),
                         QMessageBox::Yes | QMessageBox::No, parent);
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

}  // namespace kovrel::ui
