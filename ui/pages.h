// The main window's pages, laid out from the gadgets the window has made (WindowRefs::gadgets). Each builder
// returns its page and sets the references to what it makes in `refs`.
#pragma once

#include <QScrollArea>
#include <QString>

class QWidget;

namespace kovrel::ui {

struct WindowRefs;

// The busy page: the job's text and its progress.
QWidget* build_busy_page(WindowRefs& refs);
// The settings pages, "inout" (with the save and load requesters), "video", "audio", "effects" and "formats" (today's
// files: the container, H.264 and H.265, AAC and Opus, a range, deinterlacing, the sound track and subtitles).
QWidget* build_inout_page(WindowRefs& refs);
QWidget* build_video_page(WindowRefs& refs);
QWidget* build_audio_page(WindowRefs& refs);
QWidget* build_effects_page(WindowRefs& refs);
QWidget* build_formats_page(WindowRefs& refs);

// What the formats page says under its range: the forms a time is written in.
inline constexpr const char* range_forms_text =
    "A time in seconds (90.5) or as h:mm:ss (1:02:03.5); \"to\" may also be a length after \"from\" (+30). Left "
    "empty: from the start, to the end.";

// A page in a scroll area of its own: on a screen too small for it the page scrolls (in either direction unless
// `across` says otherwise) rather than the window growing past the screen. The area asks for the page's whole
// size, so the window opens with the page whole wherever the screen has room for it.
QScrollArea* scrolling(QWidget* page, const char* object_name, const QString& accessible_name,
                       Qt::ScrollBarPolicy across = Qt::ScrollBarAsNeeded);

}  // namespace kovrel::ui
