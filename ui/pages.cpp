/*
 * Arranges gadgets that already exist into the window's pages and makes the labels, frames and
 * buttons around them. Gadgets are looked up in WindowRefs by field name, so they have to be there
 * before a builder runs. What must be reached later, such as groups to show or grey out, buttons
 * and requesters, is stored back into the same WindowRefs. Layouts start without a parent; framed,
 * page_of and group then put them on a widget, which takes over the layout and the widgets in it.
 * The video and audio builders also walk the field table, so a table entry alone can add a row.
 */
#include "ui/pages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <initializer_list>
#include <string_view>

#include "core/field_table.h"
#include "ui/gadgets.h"
#include "ui/job_progress.h"
#include "ui/shown_state.h"
#include "ui/window_refs.h"

namespace kovrel::ui {
namespace {

// QScrollArea limits its own size hint to a multiple of the font's height, so a large page would
// open cut off. This area passes on the hint of its page instead. Until setWidget has been called
// widget() is null, and the base class answers.
class PageScrollArea final : public QScrollArea {
  public:
    QSize sizeHint() const override { return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint(); }
};

// The label has no parent yet; it gets one through the layout it is added to. The buddy link ties
// it to its gadget, so that a mnemonic in the label's text moves the focus there. The gadget must
// therefore exist already.
QLabel* label_for(const WindowRefs& refs, std::string_view field_name) {
    const core::FieldInfo& f = core::field(field_name);
    auto* label = new QLabel(to_qstring(f.label));
    label->setBuddy(refs.gadget(f));
    return label;
}

// A field's label (when it has one) and its gadget, side by side in a row.
void add_labelled(QBoxLayout* row, const WindowRefs& refs, std::string_view field_name) {
    // With an empty label in the field table no QLabel is made at all, as even an empty one would
    // take up the row's spacing.
    if (!core::field(field_name).label.empty()) {
        row->addWidget(label_for(refs, field_name));
    }
    row->addWidget(refs.gadget(field_name));
}

// A field's label and its gadget as the next row of a two-column grid.
void add_grid_row(QGridLayout* grid, const WindowRefs& refs, std::string_view field_name) {
    // Later on rowCount() is the index of the next free row: with rows 0 and 1 filled it is 2.
    const int row = grid->count() == 0 ? 0 : grid->rowCount();  // an empty grid counts one row already
    grid->addWidget(label_for(refs, field_name), row, 0);
    grid->addWidget(refs.gadget(field_name), row, 1);
}

// The group box takes over the layout, so a caller has only the returned frame left to place.
QGroupBox* framed(const QString& title, QLayout* contents) {
    auto* frame = new QGroupBox(title);
    frame->setLayout(contents);
    return frame;
}

// Unlike group, this keeps the margins the style gives a layout, as the contents stand alone on a
// page or tab.
QWidget* page_of(QLayout* contents) {
    auto* page = new QWidget;
    page->setLayout(contents);
    return page;
}

// A bare container for widgets that are shown, hidden or enabled together. Its margins are zero,
// so that its contents line up with their neighbours as if they had been added directly.
QWidget* group(const char* object_name, QLayout* contents) {
    auto* widget = new QWidget;
    widget->setObjectName(QLatin1String(object_name));
    widget->setLayout(contents);
    contents->setContentsMargins(0, 0, 0, 0);
    return widget;
}

// Only for fields whose gadget is a StringGadget: for another kind the cast gives null, and the
// result goes straight to a requester.
StringGadget* string_gadget(const WindowRefs& refs, std::string_view field_name) {
    return qobject_cast<StringGadget*>(refs.gadget(field_name));
}

// What the picked source holds, under it; hidden until there is something to say. Selectable, to be read and copied
// from the keyboard too.
QLabel* source_info_text(WindowRefs& refs) {
    refs.source_info_text = new QLabel;
    refs.source_info_text->setObjectName(QStringLiteral("sourceInfoText"));
    refs.source_info_text->setAccessibleName(QStringLiteral("what the source holds"));
    refs.source_info_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Hidden explicitly, so that showing the page does not show the empty label with it.
    refs.source_info_text->hide();
    return refs.source_info_text;
}

// On the formats page a label alone ("from", "rate") does not say what it sets: an assistive tool reads the group's
// name before it ("range: from"), unless the label has it already ("sound track").
void name_in_group(const WindowRefs& refs, std::string_view field_name, const QString& group_title) {
    const QString label = to_qstring(core::field(field_name).label);
    // The group's title without its plural "s" is what is looked for in the label. "subtitles"
    // becomes "subtitle", which "subtitle track" contains, so that label is the name as it stands.
    // With the whole title the test would miss, and the name would read "subtitles: subtitle
    // track". The test is case sensitive.
    QString word = group_title;
    if (word.endsWith(QLatin1Char('s'))) {
        word.chop(1);  // "subtitle track" is of the subtitles
    }
    const QString name = label.contains(word) ? label : group_title + QStringLiteral(": ") + label;
    QWidget* gadget = refs.gadget(field_name);
    gadget->setAccessibleName(name);
    if (auto* slider = qobject_cast<NumberSlider*>(gadget)) {
        slider->slider()->setAccessibleName(name);  // the slider is what the keyboard reaches
    }
}

// The line at the top of the formats page while its groups cannot be used, with what to do; as the encoder bar
// looks. Hidden until the shown state says otherwise.
QWidget* formats_note(WindowRefs& refs) {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("formatsNote"));
    bar->setFrameShape(QFrame::StyledPanel);
    auto* icon = new QLabel;
    // The style says how large a small icon is, so the warning sign keeps in step with the style
    // in use.
    const int size = bar->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, bar);
    icon->setPixmap(bar->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, bar).pixmap(size, size));
    auto* text = new QLabel(QObject::tr(classic_formats_note_text));
    text->setObjectName(QStringLiteral("formatsNoteText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAccessibleName(text->text());
    auto* row = new QHBoxLayout(bar);
    // The text wraps over several lines on a narrow page; aligned to the top, the icon stays
    // beside the first of them.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    bar->hide();
    refs.formats_note = bar;
    return bar;
}

}  // namespace

// Stretches on all four sides take up the spare room, so the text and the progress stay in the
// middle at their own size. Both are kept in `refs`, to be reached while a job runs.
QWidget* build_busy_page(WindowRefs& refs) {
    refs.busy_text = new QLabel(QStringLiteral(" Encoding ... "));
    refs.busy_text->setObjectName(QStringLiteral("busyText"));
    refs.busy_text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without the automatic fill the background role set next would not be painted, and the text
    // would stand on the window's colour.
    refs.busy_text->setAutoFillBackground(true);
    refs.busy_text->setBackgroundRole(QPalette::Base);
    refs.busy_text->setAlignment(Qt::AlignCenter);
    refs.job_progress = new JobProgress;

    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(refs.busy_text);
    middle->addWidget(refs.job_progress, 0);
    middle->addStretch();
    auto* centre = new QHBoxLayout;
    centre->addStretch();
    centre->addLayout(middle);
    centre->addStretch();
    return group("busyPage", centre);
}

// Stacks four frames, with stretches above and below the destination to share the spare height.
// The source frame holds a group for each of four kinds of source at once, and only the one for a
// file starts visible. Switching between them is a matter of showing and hiding the groups kept in
// `refs`; nothing has to be built again.
QWidget* build_inout_page(WindowRefs& refs) {
    auto* settings = new QHBoxLayout;
    settings->addWidget(label_for(refs, "mencoder_exe"));
    settings->addWidget(
        new FileRequester(string_gadget(refs, "mencoder_exe"), RequesterMode::open_file, FileKind::program), 1);

    auto* source = new QVBoxLayout;
    source->addWidget(refs.gadget("source_type"));
    auto* srcfile_row = new QVBoxLayout;
    refs.srcfile_requester =
        new FileRequester(string_gadget(refs, "srcfile"), RequesterMode::open_file, FileKind::video);
    srcfile_row->addWidget(refs.srcfile_requester);
    // Placed inside the file's group, so that it disappears with the file row when that group is
    // hidden.
    srcfile_row->addWidget(source_info_text(refs));
    refs.srcfile_group = group("srcfileGroup", srcfile_row);
    auto* dvd_row = new QHBoxLayout;
    add_labelled(dvd_row, refs, "dvd_title");
    add_labelled(dvd_row, refs, "dvd_device");
    add_labelled(dvd_row, refs, "dvd_unit");
    refs.dvd_group = group("dvdGroup", dvd_row);
    // Makes a new layout on each call, because one layout can be installed on one widget only and
    // two groups need this row.
    auto not_yet_row = [] {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("not yet")));
        return row;
    };
    refs.vcd_group = group("vcdGroup", not_yet_row());
    refs.sequence_group = group("sequenceGroup", not_yet_row());
    for (QWidget* row : {refs.srcfile_group, refs.dvd_group, refs.vcd_group, refs.sequence_group}) {
        source->addWidget(row);
    }
    // The groups sit below each other in one layout, and hidden widgets take no room in it, so the
    // frame is only as high as the group that shows.
    refs.dvd_group->hide();
    refs.vcd_group->hide();
    refs.sequence_group->hide();

    auto* destination = new QHBoxLayout;
    auto* destination_requester =
        new FileRequester(string_gadget(refs, "destfile"), RequesterMode::save_file, FileKind::video);
    // The dialog offers the kind of file the job's container makes.
    const auto* container = qobject_cast<QComboBox*>(refs.gadget("container"));
    // The index is read each time the filters are asked for, not once here, so a container picked
    // after the page was built counts. The lambda keeps a plain pointer to the combo box, which
    // therefore must live as long as the requester can call it.
    destination_requester->set_filters(
        [container] { return file_filters(FileKind::video, RequesterMode::save_file, container->currentIndex()); });
    destination->addWidget(destination_requester);

    auto* controls = new QHBoxLayout;
    refs.encode_button = named_button(QStringLiteral("encode"), "encodeButton");
    refs.saveasdef_button = named_button(QStringLiteral("saveasdef"), "saveasdefButton");
    refs.save_button = named_button(QStringLiteral("save"), "saveButton");
    refs.load_button = named_button(QStringLiteral("load"), "loadButton");
    // The save and load requesters are given their buttons when they are made, so the buttons have
    // to come first.
    refs.save_requester =
        new HiddenPathRequester(string_gadget(refs, "save_path"), refs.save_button, QStringLiteral("save as ..."),
                                RequesterMode::save_file, FileKind::settings);
    refs.load_requester =
        new HiddenPathRequester(string_gadget(refs, "load_path"), refs.load_button, QStringLiteral("load ..."),
                                RequesterMode::open_file, FileKind::settings);
    // The order here is the order from left to right, with each path gadget just before its
    // button. The casts are needed because a braced list in a range-for must have elements of one
    // type.
    for (QWidget* widget : {static_cast<QWidget*>(refs.encode_button), static_cast<QWidget*>(refs.saveasdef_button),
                            refs.gadget("save_path"), static_cast<QWidget*>(refs.save_button), refs.gadget("load_path"),
                            static_cast<QWidget*>(refs.load_button)}) {
        controls->addWidget(widget);
    }
    refs.add_to_queue_button = named_button(QStringLiteral("add to queue"), "addToQueueButton");
    refs.add_to_queue_button->setAccessibleName(QStringLiteral("add the settings to the queue as a job"));
    controls->addWidget(refs.add_to_queue_button);

    auto* page = new QVBoxLayout;
    page->addWidget(framed(QStringLiteral("Settings"), settings));
    page->addWidget(framed(QStringLiteral("Source"), source));
    page->addStretch();
    page->addWidget(framed(QStringLiteral("Destination"), destination));
    page->addStretch();
    page->addWidget(framed(QStringLiteral("Controls"), controls));
    return page_of(page);
}

// The codec choice stands at the left, the lavc options at the right. The options come from the
// field table in its order, so a new field with a lavc form appears here without a change to this
// builder. Such a field must name a flag in `enabled_by` that has a gadget, since that gadget is
// placed in the same row.
QWidget* build_video_page(WindowRefs& refs) {
    auto* centred_label = new QHBoxLayout;
    centred_label->setSpacing(0);
    centred_label->addStretch();
    centred_label->addWidget(label_for(refs, "video_codec"));
    centred_label->addStretch();
    auto* codec_column = new QVBoxLayout;
    codec_column->addLayout(centred_label);
    codec_column->addWidget(refs.gadget("video_codec"));
    codec_column->addStretch();

    // autopass first, then every lavc option with the check mark of its flag at the right
    auto* grid = new QGridLayout;
    add_grid_row(grid, refs, "autopass");
    for (const core::FieldInfo& f : core::fields()) {
        if (f.lavc != core::LavcForm::none) {
            add_grid_row(grid, refs, f.name);
            // add_grid_row has just made the last row, so its index is rowCount() - 1. With
            // autopass in row 0 the first option lands in row 1, rowCount() is then 2, and the
            // flag goes into row 1, column 2.
            grid->addWidget(refs.gadget(f.enabled_by), grid->rowCount() - 1, 2);
        }
    }
    refs.lavc_group = group("lavcGroup", grid);
    // Disabling the group greys out everything in it, the flags' check marks and autopass
    // included.
    refs.lavc_group->setEnabled(false);

    auto* page = new QHBoxLayout;
    // Stretch factors count against each other: 20 to 80 gives the codec column a fifth of the
    // width, as far as the minimum sizes allow.
    page->addLayout(codec_column, 20);
    page->addWidget(refs.lavc_group, 80);
    return page_of(page);
}

// The codec choice stands outside the MP3 frame, so it can still be used while that frame is
// disabled. The rows of lame values come from the field table: a field added to the audio page
// lands in the MP3 frame unless the test in the loop leaves it out.
QWidget* build_audio_page(WindowRefs& refs) {
    auto* type_grid = new QGridLayout;
    add_grid_row(type_grid, refs, "mp3_type");
    // rowCount() is one past the last filled row. The stretch goes to that empty row, which takes
    // the spare height and keeps the filled ones together at the top.
    type_grid->setRowStretch(type_grid->rowCount(), 1);
    // the lame values: every audio field after the two choices that govern them
    auto* values_grid = new QGridLayout;
    for (const core::FieldInfo& f : core::fields()) {
        if (f.page == core::Page::audio && f.name != "audio_codec" && f.name != "mp3_type") {
            add_grid_row(values_grid, refs, f.name);
        }
    }
    values_grid->setRowStretch(values_grid->rowCount(), 1);
    auto* mp3 = new QHBoxLayout;
    mp3->addLayout(type_grid, 10);
    mp3->addLayout(values_grid, 90);
    QGroupBox* mp3_group = framed(QStringLiteral("MP3 opts"), mp3);
    mp3_group->setObjectName(QStringLiteral("mp3Group"));
    refs.mp3_group = mp3_group;

    auto* codec = new QHBoxLayout;
    codec->addWidget(refs.gadget("audio_codec"), 0, Qt::AlignTop);
    auto* page = new QHBoxLayout;
    // Of the width the codec choice gets 20 parts in 120, a sixth, and the MP3 frame the rest.
    page->addLayout(codec, 20);
    page->addWidget(refs.mp3_group, 100);  // no weight of its own: the default of 100
    return page_of(page);
}

// Puts the scaling and cropping on one tab and the turns on another. The switch for the effects
// stands outside the tabs, so it can be seen from either and still be used when the tabs are
// disabled.
QWidget* build_effects_page(WindowRefs& refs) {
    auto* scale = new QHBoxLayout;
    add_labelled(scale, refs, "scale_x");
    add_labelled(scale, refs, "scale_y");
    add_labelled(scale, refs, "sws");
    auto* crop = new QHBoxLayout;
    for (std::string_view name : {"crop_width", "crop_height", "crop_x", "crop_y"}) {
        add_labelled(crop, refs, name);
    }
    auto* scale_crop = new QVBoxLayout;
    scale_crop->addWidget(framed(QStringLiteral("scale"), scale));
    scale_crop->addWidget(framed(QStringLiteral("crop"), crop));
    scale_crop->addStretch();

    auto* turns = new QGridLayout;
    for (std::string_view name : {"mirror", "flip", "rotate"}) {
        add_grid_row(turns, refs, name);
    }
    turns->setRowStretch(turns->rowCount(), 1);

    refs.effects_register = new QTabWidget;
    refs.effects_register->setObjectName(QStringLiteral("effectsRegister"));
    refs.effects_register->addTab(page_of(scale_crop), QStringLiteral("scale/crop"));
    refs.effects_register->addTab(page_of(turns), QStringLiteral("flip/mirror/rotate"));

    auto* page = new QHBoxLayout;
    page->addWidget(label_for(refs, "effects_enabled"), 0, Qt::AlignTop);
    page->addWidget(refs.gadget("effects_enabled"), 0, Qt::AlignTop);
    page->addWidget(refs.effects_register, 1);
    return page_of(page);
}

// Builds a frame for each group of fields in two columns of equal width. All the frames sit in one
// group widget, so they can be enabled or disabled in one step, with the note above them.
QWidget* build_formats_page(WindowRefs& refs) {
    // Makes the grid of one frame and gives each gadget its spoken name. `title` serves only for
    // that name; the title seen on the screen is passed to framed further down, so a change to one
    // needs the same change to the other.
    const auto rows = [&refs](const QString& title, std::initializer_list<std::string_view> names) {
        auto* grid = new QGridLayout;
        for (std::string_view name : names) {
            add_grid_row(grid, refs, name);
            name_in_group(refs, name, title);
        }
        // The gadgets' column takes the spare width, and the labels stay as narrow as their text.
        grid->setColumnStretch(1, 1);
        return grid;
    };
    QGridLayout* container = rows(QStringLiteral("container"), {"container"});
    QGridLayout* video =
        rows(QStringLiteral("video"), {"video_format", "h26x_preset", "h264_tune", "h264_profile", "h26x_rate",
                                       "h26x_crf", "h26x_bitrate", "h26x_passes", "h26x_keyint"});
    QGridLayout* sound = rows(QStringLiteral("sound"), {"audio_format", "audio_kbps", "audio_track"});
    QGridLayout* range = rows(QStringLiteral("range"), {"range_start", "range_end"});
    auto* forms = new QLabel(QObject::tr(range_forms_text));
    forms->setObjectName(QStringLiteral("rangeFormsText"));
    forms->setWordWrap(true);
    // The two range fields fill rows 0 and 1, so the text goes into row 2, one row high and across
    // both columns.
    range->addWidget(forms, range->rowCount(), 0, 1, 2);
    QGridLayout* deinterlace = rows(QStringLiteral("deinterlace"), {"deinterlace"});
    QGridLayout* subtitles = rows(QStringLiteral("subtitles"), {"subtitle_track"});
    // This field does not go through `rows`, which would place the bare gadget: here a requester
    // around the gadget goes into the grid, so its label and spoken name are added by hand.
    auto* subtitle_file = new FileRequester(string_gadget(refs, "subtitle_file"), RequesterMode::open_file,
                                            FileKind::video);  // subtitles lie beside their videos
    subtitle_file->set_filters([] { return subtitle_filters(); });
    // Taken once, before the label goes in. Adding the label raises rowCount() by one, and a
    // requester placed by a fresh count would land a row below its label.
    const int file_row = subtitles->rowCount();
    subtitles->addWidget(label_for(refs, "subtitle_file"), file_row, 0);
    subtitles->addWidget(subtitle_file, file_row, 1);
    name_in_group(refs, "subtitle_file", QStringLiteral("subtitles"));

    auto* left = new QVBoxLayout;
    left->addWidget(framed(QStringLiteral("container"), container));
    left->addWidget(framed(QStringLiteral("video"), video));
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(framed(QStringLiteral("sound"), sound));
    right->addWidget(framed(QStringLiteral("range"), range));
    right->addWidget(framed(QStringLiteral("deinterlace"), deinterlace));
    right->addWidget(framed(QStringLiteral("subtitles"), subtitles));
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    refs.formats_group = group("formatsGroup", columns);

    auto* page = new QVBoxLayout;
    // The note stays outside the group, so that disabling the group neither greys its text nor
    // keeps it from being selected.
    page->addWidget(formats_note(refs));
    page->addWidget(refs.formats_group, 1);
    return page_of(page);
}

// The area takes ownership of the page, so the caller places and keeps only the area. The page
// should have its layout before it is passed in, as Qt asks of a widget given to a scroll area.
QScrollArea* scrolling(QWidget* page, const char* object_name, const QString& accessible_name,
                       Qt::ScrollBarPolicy across) {
    auto* area = new PageScrollArea;
    area->setObjectName(QLatin1String(object_name));
    area->setAccessibleName(accessible_name);
    area->setFrameShape(QFrame::NoFrame);
    // Lets the page grow with the area. Otherwise it would keep its own size in a larger window,
    // and the stretches in its layout would have no room to share out.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(across);
    area->setWidget(page);
    return area;
}

}  // namespace kovrel::ui
