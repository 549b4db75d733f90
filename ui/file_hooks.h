// The window's files: drops on the window, the destination a picked source suggests, and the line under the source
// of what it holds.
#pragma once

#include <QObject>
#include <QString>
#include <string>

#include "ui/file_kinds.h"

class QWidget;

namespace kovrel::ui {

class GadgetFields;
class SourceInfo;
struct WindowRefs;

class FileHooks final : public QObject {
    Q_OBJECT
  public:
    // Takes drops on `window`, whose tree `refs` holds, into `fields`.
    FileHooks(QWidget& window, const WindowRefs& refs, GadgetFields& fields);

  private:
    void source_picked(const QString& path);
    void file_dropped(const QString& path, FileKind kind);

    const WindowRefs& refs_;
    GadgetFields& fields_;
    SourceInfo* source_info_ = nullptr;
    std::string suggested_destfile_;  // the destination last suggested, while the destination still holds it
};

}  // namespace kovrel::ui
