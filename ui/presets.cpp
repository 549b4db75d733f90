/*
 * Stands between the window and the preset functions in prefs: it turns their paths into QString,
 * lists a folder's presets and asks the user for names and consent. Loading, and the choice of
 * fields a preset leaves alone, pass straight through to prefs. Both questions first take an
 * answer set by a test and open a dialog only when there is none.
 */
#include "ui/presets.h"

#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>

#include "prefs/presets.h"
#include "ui/gadgets.h"
#include "ui/test_seams.h"

namespace kovrel::ui {

QString shipped_presets_folder(const QString& program_folder) {
    return to_qstring(prefs::shipped_presets_folder(program_folder.toStdString()));
}

QString shipped_presets_folder() {
    return to_qstring(prefs::shipped_presets_folder());
}

QString user_presets_folder() {
    return to_qstring(prefs::user_presets_folder());
}

QList<Preset> presets_in(const QString& folder) {
    QList<Preset> presets;
    const QDir dir(folder);
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*.prefs")}, QDir::Files | QDir::Readable, QDir::Name | QDir::LocaleAware)) {
        // completeBaseName() cuts off the last suffix only: "tv.720p.prefs" is listed as
        // "tv.720p". A folder that does not exist gives an empty list.
        presets.append({file.completeBaseName(), file.filePath()});
    }
    return presets;
}

bool kept_by_presets(const core::FieldInfo& field) {
    return prefs::kept_by_presets(field);
}

bool load_preset(core::FieldAccess& fields, const std::string& path, core::MessageSink& messages) {
    return prefs::load_preset(fields, path, messages);
}

// The name becomes a single part of the path, so a '/' is refused. Whether the file exists already
// is not looked at here.
std::optional<QString> user_preset_path(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String("..")) {
        return std::nullopt;
    }
    return user_presets_folder() + QLatin1Char('/') + name + QLatin1String(prefs::preset_suffix);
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
    // Only Yes replaces the preset.
    return question.exec() == QMessageBox::Yes;
}

}  // namespace kovrel::ui
