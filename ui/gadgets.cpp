#include "ui/gadgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStringDecoder>
#include <QStyle>

namespace kovrel::ui {
namespace {

std::optional<QString>& next_requester_path() {
    static std::optional<QString> path;
    return path;
}

bool accepted(const core::FieldInfo& field, char32_t c) {
    if (field.accept.empty()) {
        return c != U'\n' && c != U'\0';
    }
    return c < 0x80 && field.accept.find(static_cast<char>(c)) != std::string_view::npos;
}

int utf8_length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

QString with_suffix(std::string_view name, std::string_view suffix) {
    return to_qstring(name) + to_qstring(suffix);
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

LimitedTextValidator::LimitedTextValidator(const core::FieldInfo& field, QObject* parent)
    : QValidator(parent), field_(field) {}

QValidator::State LimitedTextValidator::validate(QString& input, int& pos) const {
    const int byte_limit = field_.max_len > 0 ? field_.max_len - 1 : -1;
    QString kept;
    int kept_pos = 0;
    int bytes = 0;
    for (qsizetype i = 0; i < input.size();) {
        const bool pair = input.at(i).isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(input.at(i), input.at(i + 1)) : input.at(i).unicode();
        if (accepted(field_, c) && (byte_limit < 0 || bytes + utf8_length(c) <= byte_limit)) {
            kept.append(input.mid(i, units));
            bytes += utf8_length(c);
        }
        i += units;
        if (i <= pos) {
            kept_pos = static_cast<int>(kept.size());
        }
    }
    input = kept;
    pos = kept_pos;
    return Acceptable;
}

void StringGadget::set_bytes(std::string_view bytes) {
    const auto size = static_cast<qsizetype>(bytes.size());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString shown = utf8(QByteArrayView(bytes.data(), size));
    if (utf8.hasError()) {
        shown = QString::fromLatin1(bytes.data(), size);
    }
    setText(shown);
    set_bytes_ = bytes;
    set_shown_ = text();  // as the validator left it
}

std::string StringGadget::bytes() const {
    return text() == set_shown_ ? set_bytes_ : text().toStdString();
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
        case core::FieldKind::integer:
            gadget = new NumberSlider(field.min, field.max, field.number_default);
            break;
        case core::FieldKind::text: {
            auto* string = new StringGadget;
            if (field.max_len > 0) {
                string->setMaxLength(field.max_len - 1);
            }
            string->setValidator(new LimitedTextValidator(field, string));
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
    if (!field.label.empty()) {
        gadget->setAccessibleName(to_qstring(field.label));
    }
    return gadget;
}

void set_next_requester_path(std::optional<QString> path) {
    next_requester_path() = std::move(path);
}

QString request_path(QWidget* parent, const QString& title, RequesterMode mode, const QString& current) {
    if (std::optional<QString>& seam = next_requester_path(); seam.has_value()) {
        const QString path = *seam;
        seam.reset();
        return path;
    }
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    if (mode == RequesterMode::save_file) {
        // The dialog asks before a file that is there is replaced: the settings text would go over it.
        return QFileDialog::getSaveFileName(parent, title, folder);
    }
    return QFileDialog::getOpenFileName(parent, title, folder);
}

FileRequester::FileRequester(QLineEdit* path, RequesterMode mode, QWidget* parent)
    : QWidget(parent), path_(path), button_(new QPushButton(this)), mode_(mode) {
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
    const QString chosen = request_path(window(), QString(), mode_, path_->text());
    if (!chosen.isEmpty()) {
        path_->setText(chosen);
    }
}

HiddenPathRequester::HiddenPathRequester(QLineEdit* path, QPushButton* button, QString title, RequesterMode mode)
    : QObject(button), path_(path), button_(button), title_(std::move(title)), mode_(mode) {
    path_->hide();
    connect(button_, &QPushButton::clicked, this, &HiddenPathRequester::pick);
}

HiddenPathRequester::HiddenPathRequester(QLineEdit* path, QPushButton* button, QString title, RequesterMode mode,
                                         size_t max_bytes)
    : HiddenPathRequester(path, button, std::move(title), mode) {
    max_bytes_ = max_bytes;
}

void HiddenPathRequester::pick() {
    const QString chosen = request_path(button_->window(), title_, mode_, path_->text());
    if (chosen.isEmpty()) {
        return;
    }
    // Cut to fit, it would name another file.
    if (max_bytes_ > 0 && static_cast<size_t>(chosen.toUtf8().size()) > max_bytes_) {
        emit too_long(chosen);
        return;
    }
    path_->setText(chosen);
    emit acknowledged();
}

}  // namespace kovrel::ui
