#include "ui/source_info.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <utility>

#include "ui/job_progress.h"

namespace kovrel::ui {
namespace {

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

QJsonObject first_stream(const QJsonArray& streams, const QString& type) {
    for (const QJsonValue& stream : streams) {
        if (stream.toObject().value(QLatin1String("codec_type")).toString() == type) {
            return stream.toObject();
        }
    }
    return {};
}

}  // namespace

QString source_line(const QByteArray& probe_answer) {
    const QJsonObject answer = QJsonDocument::fromJson(probe_answer).object();
    const QJsonArray streams = answer.value(QLatin1String("streams")).toArray();
    const QJsonObject video = first_stream(streams, QStringLiteral("video"));
    const QJsonObject audio = first_stream(streams, QStringLiteral("audio"));
    if (video.isEmpty() && audio.isEmpty()) {
        return {};
    }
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
    if (!audio.isEmpty()) {
        parts << QObject::tr("audio %1").arg(audio.value(QLatin1String("codec_name")).toString());
    }
    return parts.join(QStringLiteral(" · "));
}

SourceInfo::SourceInfo(QObject* parent, int time_limit_ms) : QObject(parent), time_limit_ms_(time_limit_ms) {}

SourceInfo::~SourceInfo() {
    forget();
    // At the end, what still runs (a read stuck on a hung mount too) is waited for, which Qt wants of a process.
    for (QProcess* probe : findChildren<QProcess*>()) {
        probe->kill();
        probe->waitForFinished();
    }
}

void SourceInfo::describe(const QString& path) {
    forget();
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty()) {
        return;
    }
    probe_ = new QProcess(this);
    QProcess* probe = probe_;
    probe->setStandardInputFile(QProcess::nullDevice());
    probe->setStandardErrorFile(QProcess::nullDevice());
    connect(probe, &QProcess::finished, this, [this, probe](int exit_code, QProcess::ExitStatus status) {
        if (probe != probe_) {
            return;  // dropped already
        }
        probe_ = nullptr;
        probe->deleteLater();
        if (status == QProcess::NormalExit && exit_code == 0) {
            if (const QString line = source_line(probe->readAllStandardOutput()); !line.isEmpty()) {
                emit described(line);
            }
        }
    });
    connect(probe, &QProcess::errorOccurred, this, [this, probe](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && probe == probe_) {
            probe_ = nullptr;
            probe->deleteLater();
        }
    });
    auto* limit = new QTimer(probe);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, probe, &QProcess::kill);
    limit->start(time_limit_ms_);
    // A full path: one starting with "-" would be an option, and one like "x:y" a protocol.
    probe->start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                           QStringLiteral("format=duration:stream=codec_type,codec_name,width,height,avg_frame_rate"),
                           QStringLiteral("-of"), QStringLiteral("json"), QStringLiteral("-i"),
                           QFileInfo(path).absoluteFilePath()});
}

void SourceInfo::forget() {
    QProcess* probe = std::exchange(probe_, nullptr);
    if (probe == nullptr) {
        return;
    }
    probe->disconnect(this);
    if (probe->state() == QProcess::NotRunning) {
        probe->deleteLater();
        return;
    }
    // Not waited for here: a read stuck on a hung mount ends when the kernel lets it.
    connect(probe, &QProcess::finished, probe, &QObject::deleteLater);
    probe->kill();
}

}  // namespace kovrel::ui
