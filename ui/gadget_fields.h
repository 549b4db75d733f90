// The settings as the window's gadgets hold them: FieldAccess on the widgets of the field table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/field_access.h"
#include "core/settings.h"

namespace kovrel::ui {

struct WindowRefs;

class GadgetFields final : public core::FieldAccess {
  public:
    explicit GadgetFields(const WindowRefs& refs) : refs_(refs) {}

    // A set keeps the field's limits and sets off the same notifications as the user's change, which have run when
    // the set returns.
    std::string text(const core::FieldInfo& f) const override;
    int32_t number(const core::FieldInfo& f) const override;
    void set_text(const core::FieldInfo& f, std::string_view text) override;
    void set_number(const core::FieldInfo& f, int32_t value) override;

    // The settings the pages hold.
    core::EncodeSettings current_settings() const;

  private:
    const WindowRefs& refs_;
};

}  // namespace kovrel::ui
