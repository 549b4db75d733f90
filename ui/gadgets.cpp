#include "ui/gadgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStringDecoder>
#include <QStyle>
#include <QValidator>
#include <algorithm>
#include <utility>

#include "ui/desktop_settings.h"
#include "ui/hints.h"
#include "ui/test_seams.h"

namespace kovrel::ui {
namespace {

// A full path in a folder that is there: the dialog opens on it, showing the file the field names.
bool opens_on(const QString& current) {
    const QFileInfo file(current);
    return file.isAbsolute() && QFileInfo(file.absolutePath()).isDir();
}

QByteArrayView view_of(std::string_view bytes) {
    return {bytes.data(), static_cast<qsizetype>(bytes.size())};
}

// A byte order mark at the start is part of the text, not a note about it.
QStringDecoder utf8_decoder() {
    return QStringDecoder(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
}

bool is_utf8(std::string_view bytes) {
    QStringDecoder utf8 = utf8_decoder();
    const QString text = utf8(view_of(bytes));
    return !utf8.hasError();
}

QString decoded(std::string_view bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::latin1) {
        return QString::fromLatin1(view_of(bytes));
    }
    QStringDecoder utf8 = utf8_decoder();
    return utf8(view_of(bytes));
}

std::string encoded(const QString& text, TextEncoding encoding) {
    return (encoding == TextEncoding::latin1 ? text.toLatin1() : text.toUtf8()).toStdString();
}

// Keeps a string within its field's limits by the one rule of core::limit_text, applied to the bytes the string
// will store for the text.
class LimitedTextValidator final : public QValidator {
  public:
    LimitedTextValidator(const core::FieldInfo& field, StringGadget* string)
        : QValidator(string), field_(field), string_(string) {}

    State validate(QString& input, int& pos) const override {
        const TextEncoding encoding = string_->encoding_for(input);
        const auto limited = [&](const QString& text) {
            return decoded(core::limit_text(field_, encoded(text, encoding)), encoding);
        };
        const QString kept = limited(input);
        // The cursor stays behind what is kept of the text that was before it.
        pos = static_cast<int>(std::min(limited(input.left(pos)).size(), kept.size()));
        input = kept;
        return Acceptable;
    }

  private:
    const core::FieldInfo& field_;
    const StringGadget* string_ = nullptr;
};

// Object names are in one scheme, camelCase with the widget's kind at the end: "source_type" gives "sourceTypeCycle".
QString with_suffix(std::string_view name, std::string_view suffix) {
    QString camel;
    bool capital = false;
    for (const char c : name) {
        if (c == '_') {
            capital = true;
            continue;
        }
        camel += capital ? QChar(c).toUpper() : QChar(c);
        capital = false;
    }
    return camel + to_qstring(suffix);
}

QString widest_slider_number() {
    static const QString widest = [] {
        QString text;
        for (const core::FieldInfo& f : core::fields()) {
            for (const int32_t limit : {f.min, f.max}) {
                if (f.kind == core::FieldKind::integer && QString::number(limit).size() > text.size()) {
                    text = QString::number(limit);
                }
            }
        }
        return text;
    }();
    return widest;
}

QString gadget_object_name(const core::FieldInfo& field) {
    switch (field.kind) {
        case core::FieldKind::choice:
            return with_suffix(field.name, "Cycle");
        case core::FieldKind::integer:
            return with_suffix(field.name, "Slider");
        case core::FieldKind::text:
            return with_suffix(field.name, "String");
        case core::FieldKind::flag:
            break;
    }
    std::string_view name = field.name;
    if (name.ends_with("_enabled")) {
        name.remove_suffix(std::string_view("_enabled").size());
    }
    return with_suffix(name, "Check");
}

}  // namespace

bool shows_built_in_as_placeholder(const core::FieldInfo& field) {
    return field.kind == core::FieldKind::text && field.page == core::Page::inout && !field.text_default.empty() &&
           field.text_default == field.name;
}

StringGadget::StringGadget(const core::FieldInfo& field, QWidget* parent)
    : QLineEdit(parent), max_bytes_(static_cast<size_t>(field.max_bytes)) {
    // No character takes less than a byte, so this length never cuts what the field's bytes allow.
    setMaxLength(field.max_bytes);
    setValidator(new LimitedTextValidator(field, this));
    if (shows_built_in_as_placeholder(field)) {
        stand_in_ = std::string(field.text_default);
        // Typed, pasted, dropped or cleared: from the first change on, what the edit holds is the value. Connected
        // here, before anyone else, so that every other listener already reads the new value.
        connect(this, &QLineEdit::textChanged, this, [this] {
            if (!setting_bytes_ && showing_stand_in_) {
                showing_stand_in_ = false;
                setPlaceholderText(QString());  // an emptied field holds nothing, not the built-in value
            }
        });
    }
}

void StringGadget::set_bytes(std::string_view bytes) {
    showing_stand_in_ = !stand_in_.empty() && bytes == stand_in_;
    // The edit stays empty under the placeholder, which an assistive tool reads as the field's description.
    const std::string_view shown = showing_stand_in_ ? std::string_view() : bytes;
    setPlaceholderText(showing_stand_in_ ? decoded(stand_in_, TextEncoding::utf8) : QString());
    set_as_latin1_ = !is_utf8(shown);
    setting_bytes_ = true;
    setText(decoded(shown, set_as_latin1_ ? TextEncoding::latin1 : TextEncoding::utf8));
    setting_bytes_ = false;
}

std::string StringGadget::bytes() const {
    if (showing_stand_in_) {
        return stand_in_;
    }
    return encoded(text(), encoding_for(text()));
}

TextEncoding StringGadget::encoding_for(const QString& text) const {
    const bool latin1 =
        set_as_latin1_ && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xff; });
    return latin1 ? TextEncoding::latin1 : TextEncoding::utf8;
}

QPushButton* named_button(const QString& text, const char* object_name, const QString& accessible_name) {
    auto* button = new QPushButton(text);
    button->setObjectName(QLatin1String(object_name));
    if (!accessible_name.isEmpty()) {
        button->setAccessibleName(accessible_name);
    }
    return button;
}

NumberSlider::NumberSlider(int32_t minimum, int32_t maximum, int32_t value, QWidget* parent)
    : QWidget(parent), slider_(new QSlider(Qt::Horizontal, this)), number_(new QLabel(this)) {
    slider_->setRange(minimum, maximum);
    slider_->setValue(value);
    number_->setNum(value);
    // Room for the widest number of any slider, so sliders line up and none jumps as its number changes.
    number_->setMinimumWidth(number_->fontMetrics().horizontalAdvance(widest_slider_number() + QLatin1Char(' ')));
    number_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(slider_, 1);
    layout->addWidget(number_);
    connect(slider_, &QSlider::valueChanged, this, [this](int changed) {
        number_->setNum(changed);
        emit value_changed(changed);
    });
}

int32_t NumberSlider::value() const {
    return slider_->value();
}

void NumberSlider::set_value(int32_t value) {
    slider_->setValue(value);
}

namespace {

// What an assistive tool calls a field's gadget: its label, or for the fields shown without one, what they are.
QString accessible_name(const core::FieldInfo& field) {
    if (!field.label.empty()) {
        return to_qstring(field.label);
    }
    if (field.name == "srcfile") {
        return QStringLiteral("source file");
    }
    if (field.name == "destfile") {
        return QStringLiteral("destination file");
    }
    std::string_view name = field.name;
    const bool flag_of_an_option = name.ends_with("_enabled");
    if (flag_of_an_option) {
        name.remove_suffix(std::string_view("_enabled").size());
    }
    QString spoken = to_qstring(name).replace(QLatin1Char('_'), QLatin1Char(' '));
    return flag_of_an_option ? QStringLiteral("use %1").arg(spoken) : spoken;
}

}  // namespace

QWidget* make_gadget(const core::FieldInfo& field) {
    QWidget* gadget = nullptr;
    switch (field.kind) {
        case core::FieldKind::choice: {
            auto* cycle = new QComboBox;
            for (std::string_view entry : field.entries) {
                cycle->addItem(to_qstring(entry));
            }
            cycle->setCurrentIndex(field.number_default);
            gadget = cycle;
            break;
        }
        case core::FieldKind::integer: {
            auto* slider = new NumberSlider(field.min, field.max, field.number_default);
            slider->slider()->setAccessibleName(accessible_name(field));  // the part the keyboard reaches
            gadget = slider;
            break;
        }
        case core::FieldKind::text: {
            auto* string = new StringGadget(field);
            string->set_bytes(field.text_default);
            gadget = string;
            break;
        }
        case core::FieldKind::flag: {
            auto* check = new QCheckBox;
            check->setChecked(field.number_default != 0);
            gadget = check;
            break;
        }
    }
    gadget->setObjectName(gadget_object_name(field));
    gadget->setAccessibleName(accessible_name(field));
    if (const std::string_view hint = hint_for(field.name); !hint.empty()) {
        gadget->setToolTip(to_qstring(hint));
        gadget->setAccessibleDescription(to_qstring(hint));
    }
    return gadget;
}

QString request_path(QWidget* parent, const QString& title, RequesterMode mode, FileKind kind, const QString& current,
                     const QStringList& filters) {
    const RequesterQuestion question{title, mode, opens_on(current) ? current : start_folder(kind),
                                     filters.isEmpty() ? file_filters(kind, mode) : filters};
    QString chosen;
    if (std::optional<QString> answer = take_requester_answer(question)) {
        chosen = *answer;
    } else {
        QString filter = question.filters.first();
        const QString offered = question.filters.join(QStringLiteral(";;"));
        // The dialog asks before a file that is there is replaced: the settings text would go over it.
        chosen = mode == RequesterMode::save_file
                     ? QFileDialog::getSaveFileName(parent, title, question.start, offered, &filter)
                     : QFileDialog::getOpenFileName(parent, title, question.start, offered, &filter);
    }
    if (!chosen.isEmpty()) {
        remember_folder(kind, chosen);
    }
    return chosen;
}

FileRequester::FileRequester(StringGadget* path, RequesterMode mode, FileKind kind, QWidget* parent)
    : QWidget(parent), path_(path), button_(new QPushButton(this)), mode_(mode), kind_(kind) {
    const QString name = path->objectName();
    button_->setObjectName(name.left(name.size() - QStringLiteral("String").size()) + QStringLiteral("Button"));
    button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    button_->setAccessibleName(tr("choose a file"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(path_, 1);
    layout->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &FileRequester::pick);
}

void FileRequester::pick() {
    const QString chosen =
        request_path(window(), QString(), mode_, kind_, path_->text(), filters_ ? filters_() : QStringList());
    if (!chosen.isEmpty()) {
        take(chosen);
    }
}

bool FileRequester::take(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    if (static_cast<size_t>(bytes.size()) > path_->max_bytes()) {
        emit too_long(path);
        return false;
    }
    path_->set_bytes(bytes.toStdString());
    emit picked(path);
    return true;
}

HiddenPathRequester::HiddenPathRequester(StringGadget* path, QPushButton* button, QString title, RequesterMode mode,
                                         FileKind kind)
    : QObject(button), path_(path), button_(button), title_(std::move(title)), mode_(mode), kind_(kind) {
    path_->hide();
}

void HiddenPathRequester::pick() {
    const QString chosen = request_path(button_->window(), title_, mode_, kind_, path_->text());
    if (!chosen.isEmpty()) {
        take(chosen);
    }
}

bool HiddenPathRequester::take(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    if (static_cast<size_t>(bytes.size()) > path_->max_bytes()) {
        emit too_long(path);
        return false;
    }
    path_->set_bytes(bytes.toStdString());
    emit acknowledged();
    return true;
}

}  // namespace kovrel::ui
