// The invariants every EncodeSettings keeps, whatever was loaded into it: numbers within their limits, choice
// indices within their lists, texts within their length and accept set, no line break. Shared by the settings-file
// tests and the load fuzzer.
#pragma once

#include <string>

#include "core/field_table.h"
#include "core/settings.h"

namespace kovrel::test_support {

// Empty when every field keeps its invariants, else the name of the first field that breaks one.
inline std::string invariant_violation(const core::EncodeSettings& s) {
    for (const core::FieldInfo& f : core::fields()) {
        bool kept = true;
        switch (f.kind) {
            case core::FieldKind::text: {
                const std::string text = core::get_text(s, f);
                kept = text.size() <= static_cast<size_t>(f.max_bytes) && text.find('\n') == std::string::npos &&
                       text.find('\0') == std::string::npos &&
                       (f.accept.empty() || text.find_first_not_of(f.accept) == std::string::npos);
                break;
            }
            case core::FieldKind::choice:
                kept = core::get_number(s, f) >= 0 && core::get_number(s, f) < static_cast<int32_t>(f.entries.size());
                break;
            case core::FieldKind::integer:
                kept = core::get_number(s, f) >= f.min && core::get_number(s, f) <= f.max;
                break;
            case core::FieldKind::flag:
                kept = core::get_number(s, f) == 0 || core::get_number(s, f) == 1;
                break;
        }
        if (!kept) {
            return std::string(f.name);
        }
    }
    return {};
}

}  // namespace kovrel::test_support
