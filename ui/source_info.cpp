#include "ui/source_info.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_flag.h"
#include "runner/captured_run.h"
#include "ui/job_progress.h"

namespace kovrel::ui {
namespace {

// ffprobe's answer for a file is a few hundred bytes; a file of many streams takes more, but not this.
constexpr size_t kept_answer_bytes = 1 << 20;

// "25/1" as "25 fps", "30000/1001" as "29.97 fps"; nothing for "0/0".
QString frame_rate_text(const QString& rate) {
    const QStringList parts = rate.split(QLatin1Char('/'));
    const double numerator = parts.value(0).toDouble();
    const double denominator = parts.size() > 1 ? parts.at(1).toDouble() : 1.0;
    if (numerator <= 0 || denominator <= 0) {
        return {};
    }
    return QObject::tr("%1 fps").arg(QString::number(numerator / denominator, 'g', 4));
}

std::vector<QJsonObject> streams_of(const QJsonArray& streams, const QString& type) {
    std::vector<QJsonObject> found;
    for (const QJsonValue& stream : streams) {
        if (stream.toObject().value(QLatin1String("codec_type")).toString() == type) {
            found.push_back(stream.toObject());
        }
    }
    return found;
}

// "aac stereo eng": the codec, then the channels and the language when the file names them.
QString track_text(const QJsonObject& stream) {
    QStringList words{stream.value(QLatin1String("codec_name")).toString()};
    for (const QString& word :
         {stream.value(QLatin1String("channel_layout")).toString(),
          stream.value(QLatin1String("tags")).toObject().value(QLatin1String("language")).toString()}) {
        if (!word.isEmpty() && word != QLatin1String("und")) {
            words << word;
        }
    }
    return words.join(QLatin1Char(' '));
}

// One sound track as "audio aac"; several, or any subtitle track, numbered as the formats page counts them, so
// that the user sees which number picks which: "audio 1: aac stereo eng · audio 2: ac3 5.1 fra".
void add_tracks(QStringList& parts, const std::vector<QJsonObject>& tracks, const QString& kind, bool numbered) {
    for (size_t i = 0; i < tracks.size(); ++i) {
        parts << (numbered
                      ? QStringLiteral("%1 %2: %3").arg(kind).arg(i + 1).arg(track_text(tracks[i]))
                      : QStringLiteral("%1 %2").arg(kind, tracks[i].value(QLatin1String("codec_name")).toString()));
    }
}

}  // namespace

QString source_line(const QByteArray& probe_answer) {
    const QJsonObject answer = QJsonDocument::fromJson(probe_answer).object();
    const QJsonArray streams = answer.value(QLatin1String("streams")).toArray();
    const std::vector<QJsonObject> videos = streams_of(streams, QStringLiteral("video"));
    const std::vector<QJsonObject> sounds = streams_of(streams, QStringLiteral("audio"));
    if (videos.empty() && sounds.empty()) {
        return {};
    }
    const QJsonObject video = videos.empty() ? QJsonObject() : videos.front();
    QStringList parts;
    bool known = false;
    const double duration_s =
        answer.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble(&known);
    if (known && duration_s >= 0) {
        parts << clock_text(std::chrono::seconds(std::lround(duration_s)));
    }
    if (!video.isEmpty()) {
        const int width = video.value(QLatin1String("width")).toInt();
        const int height = video.value(QLatin1String("height")).toInt();
        if (width > 0 && height > 0) {
            parts << QStringLiteral("%1x%2").arg(width).arg(height);
        }
        if (const QString rate = frame_rate_text(video.value(QLatin1String("avg_frame_rate")).toString());
            !rate.isEmpty()) {
            parts << rate;
        }
        parts << QObject::tr("video %1").arg(video.value(QLatin1String("codec_name")).toString());
    }
    add_tracks(parts, sounds, QObject::tr("audio"), sounds.size() > 1);
    add_tracks(parts, streams_of(streams, QStringLiteral("subtitle")), QObject::tr("subtitles"), true);
    return parts.join(QStringLiteral(" · "));
}

// What stops a read: readable once raised, as run_captured's cancel_fd wants. Shared by the read, so that it stays
// open until the read has ended.
class SourceInfo::Stop : public platform::EventFlag {};

SourceInfo::SourceInfo(QObject* parent, int time_limit_ms) : QObject(parent), time_limit_ms_(time_limit_ms) {}

SourceInfo::~SourceInfo() {
    // What still runs (a read stuck on a hung mount too) is stopped here and waited for as reads_ goes.
    forget();
}

void SourceInfo::describe(const QString& path) {
    forget();
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) {
        return;
    }
    // A full path: one starting with "-" would be an option, and one like "x:y" a protocol.
    const std::vector<std::string> arguments{QFile::encodeName(ffprobe).toStdString(),
                                             "-v",
                                             "error",
                                             "-show_entries",
                                             "format=duration:stream=codec_type,codec_name,width,height,avg_frame_rate,"
                                             "channel_layout:stream_tags=language",
                                             "-of",
                                             "json",
                                             "-i",
                                             QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString()};
    auto stop = std::make_shared<Stop>();
    stop_ = stop;
    reads_.run(
        [arguments, stop, limit = time_limit_ms_] {
            // Its errors are dropped: a message among the answer would spoil it.
            return runner::run_captured(arguments, limit, kept_answer_bytes, stop->fd(),
                                        runner::CapturedErrors::dropped);
        },
        [this](const runner::CapturedRun& read) {
            stop_.reset();
            if (read.ended && WIFEXITED(read.wait_status) && WEXITSTATUS(read.wait_status) == 0) {
                if (const QString line = source_line(QByteArray::fromStdString(read.output)); !line.isEmpty()) {
                    emit described(line);
                }
            }
        });
}

void SourceInfo::forget() {
    reads_.drop();
    // Not waited for here: a read stuck on a hung mount ends when the kernel lets it.
    if (const std::shared_ptr<Stop> stop = std::exchange(stop_, nullptr)) {
        stop->raise();
    }
}

}  // namespace kovrel::ui
