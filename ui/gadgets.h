// The gadget that edits each settings field, by the field's kind, and the file requesters of the window.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/field_table.h"
#include "ui/file_kinds.h"

class QLabel;
class QPushButton;
class QSlider;

namespace kovrel::ui {

// Kovrel's own texts (labels, entries, names) are UTF-8.
inline QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// How a string gadget holds its text as the bytes of its field.
enum class TextEncoding { utf8, latin1 };

// A text gadget, kept within its field's limits whatever reaches it, typed, pasted or set: its validator applies
// core::limit_text to the bytes the string stores for the text. The settings file is 8-bit text copied byte for
// byte, and a string gives back exactly the bytes it was set with: bytes that are UTF-8 show as such, others (a file
// written in Latin-1) byte for byte as Latin-1 characters. What the user types joins the text in the encoding it
// was set in, so the bytes the user leaves alone stay as they were; a character Latin-1 lacks makes it UTF-8.
// A field whose built-in value is a stand-in (shows_built_in_as_placeholder) shows that value as its grey
// placeholder over an empty edit, and keeps it as its value, until the text changes in any way but set_bytes: then
// the text is the value, an empty one too.
class StringGadget final : public QLineEdit {
    Q_OBJECT
  public:
    explicit StringGadget(const core::FieldInfo& field, QWidget* parent = nullptr);
    void set_bytes(std::string_view bytes);
    std::string bytes() const;
    // The most bytes the field holds.
    size_t max_bytes() const { return max_bytes_; }
    // What `text` would be stored in: Latin-1 if the string was set from bytes that are not UTF-8 and every
    // character of `text` is in Latin-1, UTF-8 otherwise.
    TextEncoding encoding_for(const QString& text) const;

  private:
    size_t max_bytes_ = 0;
    bool set_as_latin1_ = false;
    std::string stand_in_;  // the built-in value shown as the placeholder; empty for the other fields
    bool showing_stand_in_ = false;
    bool setting_bytes_ = false;
};

// Whether a field's built-in value only names the field ("srcfile", "destfile"): a stand-in for a path the user has
// yet to choose, not a file to read or write. Its gadget shows it as a placeholder.
bool shows_built_in_as_placeholder(const core::FieldInfo& field);

// A push button with its text and object name; an accessible name where the text alone would not say enough.
QPushButton* named_button(const QString& text, const char* object_name, const QString& accessible_name = {});

// An integer gadget: a slider with its number shown beside it.
class NumberSlider final : public QWidget {
    Q_OBJECT
  public:
    NumberSlider(int32_t minimum, int32_t maximum, int32_t value, QWidget* parent = nullptr);
    int32_t value() const;
    void set_value(int32_t value);
    QSlider* slider() const { return slider_; }

  signals:
    void value_changed(int32_t value);

  private:
    QSlider* slider_ = nullptr;
    QLabel* number_ = nullptr;
};

// Makes the gadget of a field, holding the field's built-in value and limits: a QComboBox for a choice, a
// NumberSlider for an integer, a StringGadget for a text, a QCheckBox for a flag. Its object name is the field's
// name in camelCase followed by the kind ("sourceTypeCycle", "vqscaleSlider", "srcfileString", "vqscaleCheck" for
// vqscale_enabled, "effectsCheck" for effects_enabled).
// Its tooltip and accessible description are the field's hint, where it has one.
QWidget* make_gadget(const core::FieldInfo& field);

// Asks for a file of `kind` with QFileDialog; an empty result means cancelled. The dialog opens on `current` when
// that is a full path in a folder that is there, else in start_folder(kind); a picked file's folder is kept as
// the kind's. It offers `filters`, or when there are none the kind's own (file_filters).
QString request_path(QWidget* parent, const QString& title, RequesterMode mode, FileKind kind, const QString& current,
                     const QStringList& filters = {});

// A file requester with a visible path: the path's string gadget with a button that opens the file dialog and
// puts the chosen path into the string, in UTF-8 as the file system names it.
class FileRequester final : public QWidget {
    Q_OBJECT
  public:
    FileRequester(StringGadget* path, RequesterMode mode, FileKind kind, QWidget* parent = nullptr);
    // Takes `path` as if it had been picked in the dialog; false when it is too long for the string, which
    // `too_long` reports.
    bool take(const QString& path);
    // The filters its dialog offers, asked for at each pick (a destination's follow the container chosen then);
    // without them, the kind's own.
    void set_filters(std::function<QStringList()> filters) { filters_ = std::move(filters); }

  signals:
    // A path was picked (or taken); the string holds it already.
    void picked(const QString& path);
    // A path more bytes long than the string holds was picked (or given to take) and not taken: cut to fit, it
    // would name another file.
    void too_long(const QString& path);

  private:
    void pick();

    StringGadget* path_ = nullptr;
    QPushButton* button_ = nullptr;
    RequesterMode mode_ = RequesterMode::open_file;
    FileKind kind_ = FileKind::video;
    std::function<QStringList()> filters_;
};

// A requester of which only its button is seen: the picked path goes into a hidden string, which then reports
// `acknowledged`. Setting the string in any other way reports nothing. The button does not ask by itself: it
// triggers the window's action, which calls pick.
class HiddenPathRequester final : public QObject {
    Q_OBJECT
  public:
    HiddenPathRequester(StringGadget* path, QPushButton* button, QString title, RequesterMode mode, FileKind kind);
    // Asks for a path with the file dialog, over the button's window, and takes what is picked.
    void pick();
    // Takes `path` as if it had been picked in the dialog; false when it is too long for the string, which
    // `too_long` reports.
    bool take(const QString& path);

  signals:
    void acknowledged();
    // As FileRequester's.
    void too_long(const QString& path);

  private:
    StringGadget* path_ = nullptr;
    QPushButton* button_ = nullptr;
    QString title_;
    RequesterMode mode_ = RequesterMode::open_file;
    FileKind kind_ = FileKind::settings;
};

}  // namespace kovrel::ui
