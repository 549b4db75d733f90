#include "ui/shown_state.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <string_view>

#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

enum class Group { none, lavc, mp3, effects, formats };

// The group a field's gadget lies in, as the pages lay them out: the video page's rows but the codec in the lavc
// grid, the audio page's but the codec in "MP3 opts", the effect pages' but their check mark in the effects register,
// every formats field in the formats page's groups.
Group group_of(const core::FieldInfo& f) {
    switch (f.page) {
        case core::Page::video:
            return f.name == "video_codec" ? Group::none : Group::lavc;
        case core::Page::audio:
            return f.name == "audio_codec" ? Group::none : Group::mp3;
        case core::Page::effects:
            return f.name == "effects_enabled" ? Group::none : Group::effects;
        case core::Page::formats:
            return Group::formats;
        case core::Page::inout:
            break;
    }
    return Group::none;
}

// A formats field's gadget by the page's own choices: the x264/x265 settings with an H.264 or H.265 video (tune and
// profile are H.264's only), the crf or the bitrate and its passes as the rate says, the sound's bitrate with AAC or
// Opus; every other one always.
bool formats_field_enabled(const core::FieldInfo& f, const core::EncodeSettings& s) {
    const bool h26x = s.video_format != core::video_format::video_page;
    const std::string_view name = f.name;
    if (name == "h264_tune" || name == "h264_profile") {
        return s.video_format == core::video_format::h264;
    }
    if (name == "h26x_crf") {
        return h26x && s.h26x_rate == core::h26x_rate::crf;
    }
    if (name == "h26x_bitrate" || name == "h26x_passes") {
        return h26x && s.h26x_rate == core::h26x_rate::bitrate;
    }
    if (name.starts_with("h26x_")) {
        return h26x;
    }
    if (name == "audio_kbps") {
        return s.audio_format != core::audio_format::audio_page;
    }
    return true;
}

size_t index_of(const core::FieldInfo& f) {
    return static_cast<size_t>(&core::field(f.name) - core::fields().data());
}

// The video page's line on vqscale with vbitrate, in the codec's column beside the lavc grid, level with the grid's
// first rows; made when the state is first applied, once the pages are built. The grid keeps its rows and columns.
QLabel* fixed_quantiser_note(const WindowRefs& refs) {
    const QString name = QStringLiteral("fixedQuantiserNoteText");
    QWidget* page = refs.lavc_group->parentWidget();
    if (auto* note = page->findChild<QLabel*>(name)) {
        return note;
    }
    auto* note = new QLabel(QObject::tr(fixed_quantiser_note_text));
    note->setObjectName(name);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    note->setAccessibleName(note->text());
    note->hide();
    auto* row = qobject_cast<QBoxLayout*>(page->layout());
    auto* codec_column =
        row != nullptr && row->count() > 0 ? qobject_cast<QBoxLayout*>(row->itemAt(0)->layout()) : nullptr;
    if (codec_column != nullptr) {
        codec_column->insertWidget(codec_column->count() - 1, note);  // under the codec, above the column's stretch
    } else {
        note->setParent(page);
    }
    return note;
}

}  // namespace

ShownState shown_state(const core::EncodeSettings& settings, std::optional<core::EncoderForms> forms) {
    ShownState state;
    for (size_t row = 0; row < state.source_rows_shown.size(); ++row) {
        state.source_rows_shown.at(row) = static_cast<int32_t>(row) == settings.source_type;
    }
    state.lavc_group = core::uses_lavc(settings.video_codec);
    state.mp3_group = settings.audio_codec == core::audio::mp3lame;
    state.effects_register = settings.effects_enabled;
    for (size_t i = 0; i < core::fields().size(); ++i) {
        const core::FieldInfo& f = core::fields()[i];
        bool enabled = true;
        if (f.lavc != core::LavcForm::none) {
            enabled = core::get_number(settings, core::field(f.enabled_by)) != 0;
        } else if (f.mp3_modes != 0) {
            enabled = core::used_by_mp3_mode(f, settings.mp3_type);
        } else if (core::is_formats_field(f)) {
            enabled = formats_field_enabled(f, settings);
        }
        state.gadget_enabled.at(i) = enabled;
    }
    state.fixed_quantiser_note = state.lavc_group && settings.vqscale_enabled && settings.vbitrate_enabled;
    state.formats_note = forms == core::EncoderForms::classic;
    state.formats_group = !state.formats_note;
    return state;
}

bool usable(const ShownState& state, const core::FieldInfo& field) {
    bool group_enabled = true;
    switch (group_of(field)) {
        case Group::lavc:
            group_enabled = state.lavc_group;
            break;
        case Group::mp3:
            group_enabled = state.mp3_group;
            break;
        case Group::effects:
            group_enabled = state.effects_register;
            break;
        case Group::formats:
            group_enabled = state.formats_group;
            break;
        case Group::none:
            break;
    }
    return group_enabled && state.gadget_enabled.at(index_of(field));
}

void apply_shown_state(const WindowRefs& refs, const ShownState& state) {
    const std::array<QWidget*, 4> rows{refs.srcfile_group, refs.dvd_group, refs.vcd_group, refs.sequence_group};
    for (size_t i = 0; i < rows.size(); ++i) {
        rows.at(i)->setVisible(state.source_rows_shown.at(i));
    }
    refs.lavc_group->setEnabled(state.lavc_group);
    refs.mp3_group->setEnabled(state.mp3_group);
    refs.effects_register->setEnabled(state.effects_register);
    refs.formats_group->setEnabled(state.formats_group);
    refs.formats_note->setVisible(state.formats_note);
    for (size_t i = 0; i < core::fields().size(); ++i) {
        refs.gadgets.at(i)->setEnabled(state.gadget_enabled.at(i));
    }
    // A label greys with the gadget it names, as it does when a whole group is held still.
    for (QLabel* label : refs.gadgets.front()->window()->findChildren<QLabel*>()) {
        const auto named = std::find(refs.gadgets.begin(), refs.gadgets.end(), label->buddy());
        if (label->buddy() != nullptr && named != refs.gadgets.end()) {
            label->setEnabled(state.gadget_enabled.at(static_cast<size_t>(named - refs.gadgets.begin())));
        }
    }
    fixed_quantiser_note(refs)->setVisible(state.fixed_quantiser_note);
}

}  // namespace kovrel::ui
