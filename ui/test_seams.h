// Where a test answers for the user or the desktop, all in one place: a test sets the next answer (or the stand-in
// that takes what would go to the desktop), the window takes it instead of asking, and reset_test_seams, which the
// window's test fixture calls, puts every one back to the user and the desktop.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "ui/file_kinds.h"

class QUrl;

namespace kovrel::ui {

// What the close button does while a job runs.
enum class CloseAnswer { stop_and_quit, keep_encoding };
// What "encode" does with a destination that is already there.
enum class ReplaceAnswer { replace, keep };

// What a requester asks the file dialog: its title, whether it opens or saves, where it starts (a folder, or a
// file the dialog opens on) and its filters, the first one chosen.
struct RequesterQuestion {
    QString title;
    RequesterMode mode = RequesterMode::open_file;
    QString start;
    QStringList filters;
};

// ---- what a test sets ----

// The answer the next close during a job gets instead of asking (std::nullopt: ask).
void set_next_close_answer(std::optional<CloseAnswer> answer);
// The answer the next "replace?" gets instead of asking (std::nullopt: ask).
void set_next_replace_answer(std::optional<ReplaceAnswer> answer);
// What opens a folder or plays a file (the desktop's default handler otherwise); it returns whether it could.
void set_url_opener(std::function<bool(const QUrl&)> opener);
// What takes the desktop notifications (summary, body); the session bus's service otherwise.
void set_notification_taker(std::function<void(const QString&, const QString&)> taker);
// The next requester asked for a path hands its question to `answer` and returns what it returns (an empty text: as
// if cancelled) instead of showing a dialog. An empty function restores the dialog.
void set_next_requester_answer(std::function<QString(const RequesterQuestion&)> answer);
// The next requester asked for a path returns `path`; std::nullopt restores the dialog.
void set_next_requester_path(std::optional<QString> path);
// The name the next "save as preset ..." gets instead of asking (an empty text: as if cancelled).
void set_next_preset_name(std::optional<QString> name);
// The answer the next "replace the preset?" gets instead of asking.
void set_next_preset_replace_answer(std::optional<bool> replace);

// Every seam back to the user and the desktop.
void reset_test_seams();

// ---- what the window takes ----

// The answer set for the next question of its kind, which it uses up; std::nullopt: ask the user.
std::optional<CloseAnswer> take_close_answer();
std::optional<ReplaceAnswer> take_replace_answer();
std::optional<QString> take_requester_answer(const RequesterQuestion& question);
std::optional<QString> take_preset_name();
std::optional<bool> take_preset_replace_answer();

// Opens a folder or plays a file with the test's opener, else with the desktop's default handler; false when
// nothing could open it (a desktop with no program for it).
bool open_url(const QUrl& url);
// Hands a notification to the test's taker; false when there is none, and the desktop is to show it.
bool notification_taken(const QString& summary, const QString& body);

}  // namespace kovrel::ui
