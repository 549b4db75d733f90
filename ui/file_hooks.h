// The window's files: drops on the window, the destination a new source or container suggests, and the line under
// the source of what it holds.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>

#include "ui/file_kinds.h"

class QLineEdit;
class QTimer;
class QWidget;

namespace kovrel::ui {

class GadgetFields;
class SourceInfo;
struct WindowRefs;

// What the bar says when a new source leaves the destination as the user named it.
QString destination_kept_text(const QString& destination);
// What it says when a new container leaves it so, under a name that is not of that container's kind.
QString destination_kept_for_container_text(const QString& destination, int32_t container);

class FileHooks final : public QObject {
    Q_OBJECT
  public:
    // How long typing in the source may rest before a path that names a file is taken as the source.
    static constexpr int typing_pause_ms = 700;

    // Takes drops on `window`, whose tree `refs` holds, into `fields`.
    FileHooks(QWidget& window, const WindowRefs& refs, GadgetFields& fields);

  private:
    void source_changed();
    void source_picked(const QString& path);
    // Typing has finished or rested: a path that names a file is taken as a picked one is.
    void source_typed();
    // `path` is the new source, `previous` the one before it: the destination follows when it is Kovrel's own or
    // named after the previous source, and the line tells what the new one holds.
    void take_source(const QString& path, const std::string& previous);
    // The container has changed: a destination Kovrel suggested takes its extension; one the user named stays, and
    // the bar says so when its name is of another kind.
    void container_changed();
    void file_dropped(const QString& path, FileKind kind);
    // Reads the source the field holds, when it names a file not read already, for the line under it.
    void describe_source();
    void show_source_line(const QString& line);
    void forget_source_line();

    const WindowRefs& refs_;
    GadgetFields& fields_;
    QLineEdit* source_ = nullptr;
    SourceInfo* source_info_ = nullptr;
    QTimer* typing_pause_ = nullptr;
    std::string suggested_destfile_;  // the destination last suggested, while the destination still holds it
    std::string settled_source_;      // the source as last picked, typed to a file, or set by a load
    std::string described_source_;    // the source the line is of, shown or on its way; empty: none
    std::string source_before_set_;   // settled_source_ before the field was last set (a pick sets it first)
    bool set_before_pick_ = false;    // the field was set since the last pick
    int32_t container_ = 0;           // the container the destination was last made to follow
};

}  // namespace kovrel::ui
