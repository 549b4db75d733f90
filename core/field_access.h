// Per-field get and set, so that the settings file and kovrel-cli serve a plain EncodeSettings and the window's
// gadgets alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "field_table.h"
#include "settings.h"

namespace kovrel::core {

class FieldAccess {
  public:
    virtual ~FieldAccess() = default;
    virtual std::string text(const FieldInfo& f) const = 0;
    virtual int32_t number(const FieldInfo& f) const = 0;  // choice index, integer, or flag as 0/1
    // Setters keep the value within the field's limits (limit_text, limit_number).
    virtual void set_text(const FieldInfo& f, std::string_view text) = 0;
    virtual void set_number(const FieldInfo& f, int32_t value) = 0;
};

class SettingsAccess final : public FieldAccess {
  public:
    explicit SettingsAccess(EncodeSettings& settings) : settings_(settings) {}
    std::string text(const FieldInfo& f) const override { return get_text(settings_, f); }
    int32_t number(const FieldInfo& f) const override { return get_number(settings_, f); }
    void set_text(const FieldInfo& f, std::string_view text) override { core::set_text(settings_, f, text); }
    void set_number(const FieldInfo& f, int32_t value) override { core::set_number(settings_, f, value); }

  private:
    EncodeSettings& settings_;
};

// Every field of `from` set on `to`, in the table's order.
void copy_fields(const FieldAccess& from, FieldAccess& to);

// A settings-file line holding exactly one space stands for the empty text.
inline constexpr std::string_view empty_text_line = " ";

// Applies one line of a settings file (without its line feed) to a field: a text line sets the text as it stands,
// " " the empty text; a number or flag line goes through text_to_number.
void apply_line(FieldAccess& access, const FieldInfo& f, std::string_view line);

// The field's value as a settings-file line without its line feed: a text as held (" " when empty), a number in
// decimal, a flag 0 or 1.
std::string file_line_text(const FieldAccess& access, const FieldInfo& f);

// The field's value as shown to a reader: like the file line, but an empty text stays empty.
std::string value_text(const FieldAccess& access, const FieldInfo& f);

// Whether the field holds its built-in value; and setting it back to that value.
bool holds_default(const FieldAccess& access, const FieldInfo& f);
bool holds_default(const EncodeSettings& settings, const FieldInfo& f);
void set_default(FieldAccess& access, const FieldInfo& f);
void set_default(EncodeSettings& settings, const FieldInfo& f);

// The third layer of defaults, used when the default settings file cannot be loaded: sets video_codec to
// "mpeg4(lavc)", vqscale to 4 and vqscale_enabled on, in that order, on top of what the fields hold.
void apply_fallback(FieldAccess& access);
void apply_fallback(EncodeSettings& settings);

}  // namespace kovrel::core
