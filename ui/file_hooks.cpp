#include "ui/file_hooks.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

#include "core/file_names.h"
#include "ui/file_drops.h"
#include "ui/gadget_fields.h"
#include "ui/gadgets.h"
#include "ui/source_info.h"
#include "ui/window_refs.h"

namespace kovrel::ui {

FileHooks::FileHooks(QWidget& window, const WindowRefs& refs, GadgetFields& fields)
    : refs_(refs), fields_(fields), source_info_(new SourceInfo(this)) {
    // A drop changes the settings: not while a job has them, nor while an encode is on its way.
    auto* drops = new FileDrops(&window, [this] { return settings_usable(refs_); });
    connect(drops, &FileDrops::dropped, this, &FileHooks::file_dropped);
    connect(refs_.srcfile_requester, &FileRequester::picked, this, &FileHooks::source_picked);
    QLabel* info = refs_.source_info_text;
    connect(source_info_, &SourceInfo::described, info, [info](const QString& line) {
        info->setText(line);
        info->show();
    });
    // What the line says is of the file picked: a source set in any other way has none.
    connect(qobject_cast<QLineEdit*>(refs_.gadget("srcfile")), &QLineEdit::textChanged, this, [this, info] {
        source_info_->forget();
        info->hide();
        info->clear();
    });
    // A destination typed or loaded is the user's own: once the field holds anything else, or a settings file has
    // been loaded (which may name the same file), the suggestion is gone.
    connect(qobject_cast<QLineEdit*>(refs_.gadget("destfile")), &QLineEdit::textChanged, this, [this] {
        if (fields_.text(core::field("destfile")) != suggested_destfile_) {
            suggested_destfile_.clear();
        }
    });
    connect(refs_.load_requester, &HiddenPathRequester::acknowledged, this, [this] { suggested_destfile_.clear(); });
}

void FileHooks::source_picked(const QString& path) {
    const core::FieldInfo& destfile = core::field("destfile");
    const std::string destination = fields_.text(destfile);
    const bool suggestion_wanted = destination.empty() || destination == destfile.text_default ||
                                   (!suggested_destfile_.empty() && destination == suggested_destfile_);
    const std::string suggestion = core::default_destination(QFile::encodeName(path).toStdString());
    // A suggestion too long for its field would be cut to name another file.
    if (suggestion_wanted && suggestion.size() <= static_cast<size_t>(destfile.max_bytes)) {
        suggested_destfile_ = suggestion;
        fields_.set_text(destfile, suggestion);
    }
    source_info_->describe(path);
}

void FileHooks::file_dropped(const QString& path, FileKind kind) {
    if (kind == FileKind::settings) {
        refs_.load_requester->take(path);
        return;
    }
    if (refs_.srcfile_requester->take(path)) {
        fields_.set_number(core::field("source_type"), core::source::video_file);
        refs_.main_register->setCurrentIndex(0);  // the inout page: the source, and the destination it suggests
    }
}

}  // namespace kovrel::ui
