/*
 * Answers from constant tables what each encoder dialect changes: the command builder reads one
 * rule set through rules_of, and looks up lavc options by field name when lavc_avoptions is set.
 */
#include "encoder_forms.h"

#include <array>

namespace kovrel::core {
namespace {

// Values go by position in FormsRules, so a reordered bool member would change meaning here
// without a compile error.
constexpr FormsRules classic_rules{"-vop ", false, false, false, false, false, false, false};
constexpr FormsRules current_rules{"-vf ", true, true, true, true, true, true, true};

// libavcodec's motion estimation methods for the vme entries "none", "ME_FULL", "ME_LOG", "ME_PHODS", "ME_EPZS",
// "ME_X1": only three survive.
constexpr std::array<std::string_view, 6> motion_est_values{"zero", "", "", "", "epzs", "xone"};

// The vme number indexes its values: 4 gives "motion_est=epzs", 1 finds an empty entry and
// append_avoption writes nothing.
constexpr std::array<LavcCurrentForm, 5> current_forms{{
    {"mbqmin", CurrentLavc::removed, "", {}},
    {"mbqmax", CurrentLavc::removed, "", {}},
    {"vme", CurrentLavc::avoption, "motion_est", motion_est_values},
    {"vrc_eq", CurrentLavc::avoption, "rc_eq", {}},
    {"vrc_init_cplx", CurrentLavc::avoption, "rc_init_cplx", {}},
}};

}  // namespace

const FormsRules& rules_of(EncoderForms forms) {
    return forms == EncoderForms::current ? current_rules : classic_rules;
}

std::span<const LavcCurrentForm> current_lavc_forms() {
    return current_forms;
}

// Null means the option is written as in the classic forms.
const LavcCurrentForm* current_lavc_form(std::string_view field) {
    for (const LavcCurrentForm& form : current_forms) {
        if (form.field == field) {
            return &form;
        }
    }
    return nullptr;
}

std::string_view forms_name(EncoderForms forms) {
    return forms == EncoderForms::current ? "current" : "classic";
}

// Matches exactly, including case: "Current" gives nullopt.
std::optional<EncoderForms> forms_named(std::string_view name) {
    if (name == "classic") {
        return EncoderForms::classic;
    }
    if (name == "current") {
        return EncoderForms::current;
    }
    return std::nullopt;
}

}  // namespace kovrel::core
