// WindowRefs: the main window's references to the objects of its own tree, and to the AppContext.
#pragma once

#include <array>
#include <string_view>

#include "core/field_table.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace kovrel::ui {

// The main window's title.
inline constexpr const char* window_title = "Kovrel";

struct AppContext;
class FileRequester;
class HiddenPathRequester;
class JobProgress;
class OutcomeBar;

struct WindowRefs {
    QTabWidget* main_register = nullptr;
    QWidget* busy_page = nullptr;
    QLabel* busy_text = nullptr;
    JobProgress* job_progress = nullptr;  // on the busy page
    OutcomeBar* outcome_bar = nullptr;    // above the pages
    AppContext* context = nullptr;        // owned by start-up

    QWidget* srcfile_group = nullptr;
    FileRequester* srcfile_requester = nullptr;  // the srcfile string with its button
    QLabel* source_info_text = nullptr;          // under it: what the picked source holds
    QWidget* dvd_group = nullptr;
    QWidget* vcd_group = nullptr;
    QWidget* sequence_group = nullptr;

    QPushButton* encode_button = nullptr;
    QPushButton* saveasdef_button = nullptr;
    QPushButton* add_to_queue_button = nullptr;     // after the four commands: a copy of the settings as a queued job
    QPushButton* save_button = nullptr;             // "save as ..."
    QPushButton* load_button = nullptr;             // "load ..."
    HiddenPathRequester* save_requester = nullptr;  // "save as ...": the save button and the save_path string
    HiddenPathRequester* load_requester = nullptr;  // "load ...": the load button and the load_path string

    QWidget* lavc_group = nullptr;
    QWidget* mp3_group = nullptr;
    QTabWidget* effects_register = nullptr;
    QWidget* formats_group = nullptr;  // the formats page's groups, under its line
    QWidget* formats_note = nullptr;   // the line at the top of the formats page: why its groups cannot be used

    // The gadget of every settings field (the check mark for a flag, the hidden strings for save_path and
    // load_path), in the order of the field table.
    std::array<QWidget*, core::all_field_count> gadgets{};

    QWidget* gadget(const core::FieldInfo& field) const;
    QWidget* gadget(std::string_view field_name) const;
};

// The settings pages are shown and take input: no job runs, and none is on its way. Only then do the commands that
// read the pages for a job or change them work, so that nothing changes the settings a running job reads.
bool settings_usable(const WindowRefs& refs);
// The busy page is shown: a job runs.
bool job_shown(const WindowRefs& refs);

}  // namespace kovrel::ui
