#include "ui/file_hooks.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <utility>

#include "core/file_names.h"
#include "ui/file_drops.h"
#include "ui/gadget_fields.h"
#include "ui/gadgets.h"
#include "ui/outcome_bar.h"
#include "ui/source_info.h"
#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

// What an assistive tool calls the line, before what it tells.
QString source_line_name() {
    return QObject::tr("what the source holds");
}

}  // namespace

QString destination_kept_text(const QString& destination) {
    return QObject::tr("destination kept: %1 \u2014 you named it yourself").arg(destination);
}

QString destination_kept_for_container_text(const QString& destination, int32_t container) {
    const QString extension = to_qstring(core::container_extension(container));
    return QObject::tr(
               "destination kept: %1 \u2014 you named it yourself; the container is %2 now: name the "
               "destination with %3 at its end to match it")
        .arg(destination, extension.mid(1), extension);
}

FileHooks::FileHooks(QWidget& window, const WindowRefs& refs, GadgetFields& fields)
    : refs_(refs),
      fields_(fields),
      source_(qobject_cast<QLineEdit*>(refs.gadget("srcfile"))),
      source_info_(new SourceInfo(this)),
      typing_pause_(new QTimer(this)),
      settled_source_(fields.text(core::field("srcfile"))),
      container_(fields.number(core::field("container"))) {
    // A drop changes the settings: not while a job has them, nor while an encode is on its way.
    auto* drops = new FileDrops(&window, [this] { return settings_usable(refs_); });
    connect(drops, &FileDrops::dropped, this, &FileHooks::file_dropped);
    connect(refs_.srcfile_requester, &FileRequester::picked, this, &FileHooks::source_picked);
    connect(source_info_, &SourceInfo::described, this, &FileHooks::show_source_line);
    connect(source_, &QLineEdit::textChanged, this, &FileHooks::source_changed);
    typing_pause_->setSingleShot(true);
    typing_pause_->setInterval(typing_pause_ms);
    connect(typing_pause_, &QTimer::timeout, this, &FileHooks::source_typed);
    connect(source_, &QLineEdit::editingFinished, this, &FileHooks::source_typed);
    // A destination typed or loaded is the user's own: once the field holds anything else, or a settings file has
    // been loaded (which may name the same file), the suggestion is gone.
    connect(qobject_cast<QLineEdit*>(refs_.gadget("destfile")), &QLineEdit::textChanged, this, [this] {
        if (fields_.text(core::field("destfile")) != suggested_destfile_) {
            suggested_destfile_.clear();
        }
    });
    connect(refs_.load_requester, &HiddenPathRequester::acknowledged, this, [this] { suggested_destfile_.clear(); });
    // Queued: a load or a preset that sets the container has set all it sets, and said what it did, before the
    // destination follows and the bar tells of it.
    connect(qobject_cast<QComboBox*>(refs_.gadget("container")), &QComboBox::currentIndexChanged, this,
            &FileHooks::container_changed, Qt::QueuedConnection);
    describe_source();  // the source the window starts with
}

void FileHooks::describe_source() {
    const std::string source = fields_.text(core::field("srcfile"));
    if (source == described_source_) {
        return;  // its line is shown, or on its way
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(source));
    if (QFileInfo(path).isFile()) {
        described_source_ = source;
        source_info_->describe(path);
    }
}

void FileHooks::source_changed() {
    // What the line says is of the file taken: the field holds another path now.
    source_info_->forget();
    described_source_.clear();
    forget_source_line();
    if (source_->isModified()) {
        typing_pause_->start();  // typed or pasted: taken once it names a file and the typing rests
        return;
    }
    // Set by a pick, a drop, a load or a preset: the source it holds is settled, and the line tells what it holds.
    typing_pause_->stop();
    source_before_set_ = settled_source_;
    settled_source_ = fields_.text(core::field("srcfile"));
    set_before_pick_ = true;
    describe_source();
}

void FileHooks::source_picked(const QString& path) {
    // The same path picked again sets nothing: then the source before it is the one it already was.
    const std::string previous = std::exchange(set_before_pick_, false) ? source_before_set_ : settled_source_;
    take_source(path, previous);
}

void FileHooks::source_typed() {
    typing_pause_->stop();
    const std::string typed = fields_.text(core::field("srcfile"));
    if (typed == settled_source_) {
        return;  // nothing new: the pick itself, or a path taken at the pause already
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(typed));
    if (!QFileInfo(path).isFile()) {
        return;
    }
    const std::string previous = std::exchange(settled_source_, typed);
    take_source(path, previous);
}

void FileHooks::take_source(const QString& path, const std::string& previous) {
    const core::FieldInfo& destfile = core::field("destfile");
    const std::string destination = fields_.text(destfile);
    const int32_t container = fields_.number(core::field("container"));
    const std::string suggestion = core::default_destination(QFile::encodeName(path).toStdString(), container);
    // Kovrel's own suggestion, or a name that came from the source before, goes with the source it was for.
    const bool suggestion_wanted = destination.empty() || destination == destfile.text_default ||
                                   (!suggested_destfile_.empty() && destination == suggested_destfile_) ||
                                   (!previous.empty() && destination == core::default_destination(previous, container));
    if (suggestion_wanted) {
        // A suggestion too long for its field would be cut to name another file.
        if (suggestion.size() <= static_cast<size_t>(destfile.max_bytes)) {
            suggested_destfile_ = suggestion;
            fields_.set_text(destfile, suggestion);
        }
    } else if (destination != suggestion) {
        // Said, so that a new source does not go unnoticed into an old name.
        refs_.outcome_bar->show_problem(destination_kept_text(to_qstring(destination)));
    }
    describe_source();
}

void FileHooks::container_changed() {
    const int32_t container = fields_.number(core::field("container"));
    const int32_t before = std::exchange(container_, container);
    if (container == before) {
        return;  // a change undone before it was followed
    }
    const core::FieldInfo& destfile = core::field("destfile");
    const std::string destination = fields_.text(destfile);
    if (destination.empty() || destination == destfile.text_default) {
        return;  // none named yet: the source suggests one when it is picked
    }
    // Kovrel's own suggestion, or the name the source gets for the container before, follows the container.
    const bool ours = (!suggested_destfile_.empty() && destination == suggested_destfile_) ||
                      (!settled_source_.empty() && destination == core::default_destination(settled_source_, before));
    if (ours) {
        const std::string suggestion = core::default_destination(settled_source_, container);
        if (suggestion.size() <= static_cast<size_t>(destfile.max_bytes)) {
            suggested_destfile_ = suggestion;
            fields_.set_text(destfile, suggestion);
        }
        return;
    }
    if (!core::names_container(destination, container)) {
        refs_.outcome_bar->show_problem(destination_kept_for_container_text(to_qstring(destination), container));
    }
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

void FileHooks::show_source_line(const QString& line) {
    QLabel* info = refs_.source_info_text;
    info->setText(line);
    // An assistive tool reads the line by its name: the name carries what it shows.
    info->setAccessibleName(source_line_name() + QStringLiteral(": ") + line);
    info->setAccessibleDescription(line);
    info->show();
}

void FileHooks::forget_source_line() {
    QLabel* info = refs_.source_info_text;
    info->hide();
    info->clear();
    info->setAccessibleName(source_line_name());
    info->setAccessibleDescription(QString());
}

}  // namespace kovrel::ui
