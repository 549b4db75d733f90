// Files dropped on the window: one local video or settings file, wherever on the window it lands.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "ui/file_kinds.h"

class QWidget;

namespace kovrel::ui {

class FileDrops final : public QObject {
    Q_OBJECT
  public:
    // Takes drops on `window`, and on each of its widgets that takes drops of its own (a text field would put the
    // file's name into its text), while `open` says the window takes files.
    FileDrops(QWidget* window, std::function<bool()> open);

  signals:
    void dropped(const QString& path, FileKind kind);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<bool()> open_;
};

}  // namespace kovrel::ui
