#include "ui/file_drops.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <utility>

namespace kovrel::ui {
namespace {

struct DroppedFile {
    QString path;
    FileKind kind = FileKind::video;
};

bool holds_local_files(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
}

// One local file that is a video or a settings file; several files, a folder or a file of another kind are not.
std::optional<DroppedFile> dropped_file(const QMimeData* data) {
    if (data->urls().size() != 1) {
        return std::nullopt;
    }
    const QString path = data->urls().first().toLocalFile();
    const std::optional<FileKind> kind = kind_of_file(path);
    if (!kind || !QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return DroppedFile{path, *kind};
}

// The window only reads the file: it is never taken as moved, which would have the file manager delete it.
std::optional<Qt::DropAction> reading_action(Qt::DropActions possible) {
    if (possible.testFlag(Qt::CopyAction)) {
        return Qt::CopyAction;
    }
    if (possible.testFlag(Qt::LinkAction)) {
        return Qt::LinkAction;
    }
    return std::nullopt;
}

}  // namespace

FileDrops::FileDrops(QWidget* window, std::function<bool()> open) : QObject(window), open_(std::move(open)) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->acceptDrops()) {
            child->installEventFilter(this);
        }
    }
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    if (!holds_local_files(drop->mimeData())) {
        return QObject::eventFilter(watched, event);  // text, or a web address: a text field takes it as usual
    }
    // Files are the window's: a text field under them must not take their names as text.
    const std::optional<DroppedFile> file = dropped_file(drop->mimeData());
    const std::optional<Qt::DropAction> action = reading_action(drop->possibleActions());
    if (!file || !action || !open_()) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(*action);
    drop->accept();
    if (type == QEvent::Drop) {
        emit dropped(file->path, file->kind);
    }
    return true;
}

}  // namespace kovrel::ui
