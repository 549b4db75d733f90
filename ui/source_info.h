// The line under the source that says what a picked file holds, read by ffprobe when it is installed.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "ui/off_thread.h"

namespace kovrel::ui {

// The line for what ffprobe wrote (its JSON with the format's duration and each stream's type, codec, picture
// size and frame rate): "0:05 · 160x120 · 25 fps · video mpeg4 · audio pcm_s16le", each part only when known;
// several sound tracks, and subtitle tracks, are numbered as the formats page counts them.
// Empty when the answer names no stream.
QString source_line(const QByteArray& probe_answer);

// Reads a file with ffprobe off the GUI thread, so the window goes on meanwhile, and reports the line for it.
class SourceInfo final : public QObject {
    Q_OBJECT
  public:
    // A file on a slow or hung mount must not keep a probe running for ever.
    static constexpr int default_time_limit_ms = 10000;

    explicit SourceInfo(QObject* parent = nullptr, int time_limit_ms = default_time_limit_ms);
    ~SourceInfo() override;

    // Starts reading `path`, after dropping what an earlier read would still report. Without ffprobe on PATH,
    // nothing is started and nothing is reported.
    void describe(const QString& path);
    // Drops what a read on its way would report.
    void forget();

  signals:
    // The line for the file last asked about, when ffprobe could read it.
    void described(const QString& line);

  private:
    class Stop;

    int time_limit_ms_ = default_time_limit_ms;
    std::shared_ptr<Stop> stop_;  // stops the read on its way, if any
    OffThread reads_;             // declared last, so gone first: every read has ended before the rest goes
};

}  // namespace kovrel::ui
