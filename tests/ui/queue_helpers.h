// What the queue's window tests share: a stand-in encoder script, the queue page's rows, and the jobs the queue's
// folder keeps.
#pragma once

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <string>

#include "core/field_access.h"
#include "prefs/settings_file.h"
#include "tests/support/stand_in.h"
#include "ui/job_queue.h"
#include "ui/main_window.h"

namespace kovrel::ui::testing {

// A stand-in encoder at `path` that runs `body` and answers as the classic forms.
inline QString write_stand_in(const QString& path, const std::string& body,
                              test_support::StandInOutput output = test_support::StandInOutput::complete_avi) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(
        test_support::stand_in_script(body + "\n", test_support::StandInForms::classic, output)));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline QListWidget* queue_list(MainWindow& window) {
    return window.findChild<QListWidget*>(QStringLiteral("queueList"));
}

// The queue page's rows, as they read.
inline QStringList rows(MainWindow& window) {
    QStringList texts;
    for (int i = 0; i < queue_list(window)->count(); ++i) {
        texts << queue_list(window)->item(i)->text();
    }
    return texts;
}

// The destinations of the jobs kept in the queue's folder, in the order of the files' names.
inline QStringList kept_destinations() {
    QStringList destinations;
    const QDir folder(QString::fromStdString(queue_folder()));
    for (const QString& name : folder.entryList({QStringLiteral("*.prefs")}, QDir::Files, QDir::Name)) {
        core::EncodeSettings settings;
        core::SettingsAccess access(settings);
        core::StringSink messages;
        if (prefs::load_settings_file(access, folder.filePath(name).toStdString(), messages)) {
            destinations << QString::fromStdString(settings.destfile);
        }
    }
    return destinations;
}

}  // namespace kovrel::ui::testing
