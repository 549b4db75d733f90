/*
 * Reads and writes settings directly on the window's widgets and keeps no copy, so a read gives
 * what the widget holds at that moment. The field's widget is looked up through refs_ on each
 * access, and numbers are handled by the field's kind. Values to be set pass the field's limits
 * before they reach the widget.
 */
#include "ui/gadget_fields.h"

#include <QCheckBox>
#include <QComboBox>

#include "ui/gadgets.h"
#include "ui/window_refs.h"

namespace kovrel::ui {

std::string GadgetFields::text(const core::FieldInfo& f) const {
    const auto* string = qobject_cast<const StringGadget*>(refs_.gadget(f));
    // bytes() rather than the edit's text: a field showing its built-in value as a placeholder has
    // an empty edit but still reads as that value.
    return string != nullptr ? string->bytes() : std::string();
}

// The widget must be of the type make_gadget builds for the field's kind, as the casts count on
// it. A text field reads as 0.
int32_t GadgetFields::number(const core::FieldInfo& f) const {
    QWidget* gadget = refs_.gadget(f);
    switch (f.kind) {
        case core::FieldKind::choice:
            return qobject_cast<const QComboBox*>(gadget)->currentIndex();
        case core::FieldKind::integer:
            return qobject_cast<const NumberSlider*>(gadget)->value();
        case core::FieldKind::flag:
            return qobject_cast<const QCheckBox*>(gadget)->isChecked() ? 1 : 0;
        case core::FieldKind::text:
            break;
    }
    return 0;
}

void GadgetFields::set_text(const core::FieldInfo& f, std::string_view text) {
    if (auto* string = qobject_cast<StringGadget*>(refs_.gadget(f)); string != nullptr) {
        string->set_bytes(core::limit_text(f, text));
    }
}

void GadgetFields::set_number(const core::FieldInfo& f, int32_t value) {
    QWidget* gadget = refs_.gadget(f);
    const int32_t limited = core::limit_number(f, value);
    switch (f.kind) {
        case core::FieldKind::choice:
            qobject_cast<QComboBox*>(gadget)->setCurrentIndex(limited);
            break;
        case core::FieldKind::integer:
            qobject_cast<NumberSlider*>(gadget)->set_value(limited);
            break;
        case core::FieldKind::flag:
            // A limited value of 1 or any other nonzero number checks the box, and number() then
            // reads it back as 1.
            qobject_cast<QCheckBox*>(gadget)->setChecked(limited != 0);
            break;
        case core::FieldKind::text:
            break;
    }
}

core::EncodeSettings GadgetFields::current_settings() const {
    core::EncodeSettings settings;
    // Writes through access land in settings, so copying from the widgets fills the value
    // returned.
    core::SettingsAccess access(settings);
    core::copy_fields(*this, access);
    return settings;
}

}  // namespace kovrel::ui
