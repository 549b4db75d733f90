/*
 * Holds one process-wide set of preset answers and callbacks, filled by the setters and read by
 * the take functions, open_url and notification_taken. The answers to questions work once: taking
 * one empties its slot, so the following question of that kind gets std::nullopt unless a new
 * answer was set. The url opener and the notification taker stay in place until they are set again
 * or reset_test_seams runs.
 */
#include "ui/test_seams.h"

#include <QDesktopServices>
#include <QUrl>
#include <utility>

namespace kovrel::ui {
namespace {

struct Seams {
    std::optional<CloseAnswer> close_answer;
    std::optional<ReplaceAnswer> replace_answer;
    std::function<bool(const QUrl&)> url_opener;
    std::function<void(const QString&, const QString&)> notification_taker;
    std::function<QString(const RequesterQuestion&)> requester_answer;
    std::optional<QString> preset_name;
    std::optional<bool> preset_replace_answer;
};

Seams& seams() {
    // Built on the first call, so a caller never meets it before its construction.
    static Seams all;
    return all;
}

template <typename Answer>
std::optional<Answer> use_up(std::optional<Answer>& seam) {
    // The exchange empties the slot explicitly: moving from an optional leaves it holding a value,
    // and the answer would be given twice.
    return std::exchange(seam, std::nullopt);
}

}  // namespace

void set_next_close_answer(std::optional<CloseAnswer> answer) {
    seams().close_answer = answer;
}

void set_next_replace_answer(std::optional<ReplaceAnswer> answer) {
    seams().replace_answer = answer;
}

void set_url_opener(std::function<bool(const QUrl&)> opener) {
    seams().url_opener = std::move(opener);
}

void set_notification_taker(std::function<void(const QString&, const QString&)> taker) {
    seams().notification_taker = std::move(taker);
}

void set_next_requester_answer(std::function<QString(const RequesterQuestion&)> answer) {
    seams().requester_answer = std::move(answer);
}

void set_next_requester_path(std::optional<QString> path) {
    if (!path.has_value()) {
        seams().requester_answer = nullptr;
        return;
    }
    // A fixed path uses the same slot as set_next_requester_answer, so whichever was called last
    // wins. The path is captured by value because the parameter is gone when the question comes.
    seams().requester_answer = [chosen = *path](const RequesterQuestion&) { return chosen; };
}

void set_next_preset_name(std::optional<QString> name) {
    seams().preset_name = std::move(name);
}

void set_next_preset_replace_answer(std::optional<bool> replace) {
    seams().preset_replace_answer = replace;
}

void reset_test_seams() {
    seams() = Seams();
}

std::optional<CloseAnswer> take_close_answer() {
    return use_up(seams().close_answer);
}

std::optional<ReplaceAnswer> take_replace_answer() {
    return use_up(seams().replace_answer);
}

std::optional<QString> take_requester_answer(const RequesterQuestion& question) {
    // The function leaves its slot before it runs, so an answer that sets the following one from
    // inside is not wiped afterwards. An empty text it returns is still an answer, distinct from
    // std::nullopt.
    if (std::function<QString(const RequesterQuestion&)> answer = std::exchange(seams().requester_answer, nullptr)) {
        return answer(question);
    }
    return std::nullopt;
}

std::optional<QString> take_preset_name() {
    return use_up(seams().preset_name);
}

std::optional<bool> take_preset_replace_answer() {
    return use_up(seams().preset_replace_answer);
}

bool open_url(const QUrl& url) {
    // The opener's result is final: when it returns false, the desktop is not tried as well.
    if (const auto& opener = seams().url_opener) {
        return opener(url);
    }
    return QDesktopServices::openUrl(url);
}

bool notification_taken(const QString& summary, const QString& body) {
    if (const auto& taker = seams().notification_taker) {
        taker(summary, body);
        return true;
    }
    return false;
}

}  // namespace kovrel::ui
