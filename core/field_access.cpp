/*
 * Moves settings between a store and text or defaults one field at a time, the field's kind
 * deciding whether the text or the number side is used. File lines come in through apply_line and
 * go out through file_line_text, which turn one space into the empty text and back. The
 * EncodeSettings overloads call the field functions directly or wrap the settings in a
 * SettingsAccess for the length of the call.
 */
#include "field_access.h"

namespace kovrel::core {

void apply_line(FieldAccess& access, const FieldInfo& f, std::string_view line) {
    if (f.kind == FieldKind::text) {
        access.set_text(f, line == empty_text_line ? std::string_view() : line);
    } else {
        access.set_number(f, text_to_number(line));
    }
}

std::string value_text(const FieldAccess& access, const FieldInfo& f) {
    return f.kind == FieldKind::text ? access.text(f) : std::to_string(access.number(f));
}

std::string file_line_text(const FieldAccess& access, const FieldInfo& f) {
    std::string line = value_text(access, f);
    return line.empty() ? std::string(empty_text_line) : line;
}

bool holds_default(const FieldAccess& access, const FieldInfo& f) {
    if (f.kind == FieldKind::text) {
        // The default is limited before comparing because the setters store the limited form; a
        // default beyond the limits would otherwise never match.
        return access.text(f) == limit_text(f, f.text_default);
    }
    return access.number(f) == limit_number(f, f.number_default);
}

void set_default(FieldAccess& access, const FieldInfo& f) {
    if (f.kind == FieldKind::text) {
        access.set_text(f, f.text_default);
    } else {
        access.set_number(f, f.number_default);
    }
}

bool holds_default(const EncodeSettings& settings, const FieldInfo& f) {
    if (f.kind == FieldKind::text) {
        return get_text(settings, f) == limit_text(f, f.text_default);
    }
    return get_number(settings, f) == limit_number(f, f.number_default);
}

void set_default(EncodeSettings& settings, const FieldInfo& f) {
    SettingsAccess access(settings);
    set_default(access, f);
}

void apply_fallback(FieldAccess& access) {
    // field() throws std::logic_error for a name the table lacks, so a field renamed there must be
    // renamed here too.
    access.set_number(field("video_codec"), codec::mpeg4);
    access.set_number(field("vqscale"), 4);
    access.set_number(field("vqscale_enabled"), 1);
}

void apply_fallback(EncodeSettings& settings) {
    SettingsAccess access(settings);
    apply_fallback(access);
}

void copy_fields(const FieldAccess& from, FieldAccess& to) {
    for (const FieldInfo& f : fields()) {
        if (f.kind == FieldKind::text) {
            to.set_text(f, from.text(f));
        } else {
            to.set_number(f, from.number(f));
        }
    }
}

}  // namespace kovrel::core
