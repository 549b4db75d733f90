// The main window's pages, laid out from the gadgets the window has made (WindowRefs::gadgets). Each builder
// returns its page and sets the references to what it makes in `refs`.
#pragma once

class QWidget;

namespace kovrel::ui {

struct WindowRefs;

// The busy page: the job's text and its progress.
QWidget* build_busy_page(WindowRefs& refs);
// The settings pages, "inout" (with the save and load requesters), "video", "audio" and "effects".
QWidget* build_inout_page(WindowRefs& refs);
QWidget* build_video_page(WindowRefs& refs);
QWidget* build_audio_page(WindowRefs& refs);
QWidget* build_effects_page(WindowRefs& refs);

}  // namespace kovrel::ui
