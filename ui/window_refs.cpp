/*
 * Maps a settings field to its gadget by its index in the field table, and reads the window's
 * state from its pages.
 */
#include "ui/window_refs.h"

#include <QTabWidget>
#include <functional>

namespace kovrel::ui {

QWidget* WindowRefs::gadget(const core::FieldInfo& field) const {
    const std::span<const core::FieldInfo> table = core::fields();
    // Callers normally hand in the table's own entries; a copy is found by its name.
    const core::FieldInfo* first = table.data();
    // A copy lies outside the table, where built-in pointer comparison is unspecified; std::less
    // orders any two pointers.
    if (std::less_equal<>{}(first, &field) && std::less<>{}(&field, first + table.size())) {
        return gadgets.at(static_cast<size_t>(&field - table.data()));
    }
    return gadget(field.name);
}

QWidget* WindowRefs::gadget(std::string_view field_name) const {
    const core::FieldInfo* field = core::find_field(field_name);
    // An unknown name gives null.
    return field != nullptr ? gadget(*field) : nullptr;
}

bool settings_usable(const WindowRefs& refs) {
    // Relative to the window, so a hidden window doesn't count as hidden pages.
    const QWidget* pages = refs.main_register;
    return pages->isVisibleTo(pages->window()) && pages->isEnabled();
}

bool job_shown(const WindowRefs& refs) {
    return refs.busy_page->isVisibleTo(refs.busy_page->window());
}

}  // namespace kovrel::ui
