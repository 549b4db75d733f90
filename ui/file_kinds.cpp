#include "ui/file_kinds.h"

#include <QFileInfo>
#include <array>
#include <string_view>

#include "core/file_names.h"

namespace kovrel::ui {
namespace {

// What the encoder reads that users have on their disks; both cases, as cameras write upper-case names.
constexpr std::array<const char*, 24> video_suffixes{"avi", "mkv", "mp4",  "m4v", "mov",  "mpg",  "mpeg", "m2v",
                                                     "vob", "ts",  "m2ts", "mts", "webm", "wmv",  "asf",  "flv",
                                                     "ogv", "ogm", "3gp",  "dv",  "rm",   "rmvb", "nut",  "y4m"};
constexpr const char* settings_suffix = "prefs";
constexpr std::array<const char*, 6> subtitle_suffixes{"srt", "ass", "ssa", "sub", "vtt", "txt"};

QString patterns(const QStringList& suffixes) {
    QStringList all;
    for (const QString& suffix : suffixes) {
        all << QStringLiteral("*.") + suffix;
    }
    for (const QString& suffix : suffixes) {
        all << QStringLiteral("*.") + suffix.toUpper();
    }
    return all.join(QLatin1Char(' '));
}

QStringList video_suffix_list() {
    QStringList suffixes;
    for (const char* suffix : video_suffixes) {
        suffixes << QLatin1String(suffix);
    }
    return suffixes;
}

}  // namespace

QStringList file_filters(FileKind kind, RequesterMode mode, int32_t container) {
    const QString all_files = QObject::tr("All files (*)");
    switch (kind) {
        case FileKind::video:
            // The encoder reads many kinds, but a job writes the one kind of its container: a destination offered
            // as .mkv for an MP4 job would be a file under a name that lies.
            if (mode == RequesterMode::save_file) {
                const std::string_view extension = core::container_extension(container).substr(1);
                const QString suffix = QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()));
                return {QObject::tr("%1 files (*.%2)").arg(suffix.toUpper(), suffix), all_files};
            }
            return {QObject::tr("Video files (%1)").arg(patterns(video_suffix_list())), all_files};
        case FileKind::settings:
            // Kovrel writes its settings files under this name only: "*.prefs" alone.
            return {QObject::tr("Settings files (*.%1)").arg(QLatin1String(settings_suffix)), all_files};
        case FileKind::program:
            break;
    }
    return {all_files};
}

QStringList subtitle_filters() {
    QStringList suffixes;
    for (const char* suffix : subtitle_suffixes) {
        suffixes << QLatin1String(suffix);
    }
    return {QObject::tr("Subtitle files (%1)").arg(patterns(suffixes)), QObject::tr("All files (*)")};
}

std::optional<FileKind> kind_of_file(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String(settings_suffix)) {
        return FileKind::settings;
    }
    if (video_suffix_list().contains(suffix)) {
        return FileKind::video;
    }
    return std::nullopt;
}

}  // namespace kovrel::ui
