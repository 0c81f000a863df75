#include "providers/recordings/RecordingRules.h"

#include "models/ScheduledRecording.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "providers/recordings/ScheduleTexts.h"

#include <QVariantMap>
#include <cmath>

namespace wavorly {

namespace {

// Lower case by character codes, as the screen compares titles.
int compareLower(const QString &a, const QString &b)
{
    return QString::compare(a.toLower(), b.toLower(), Qt::CaseSensitive);
}

// Without case; an empty value after every other, two empty ones equal.
int compareField(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return int(a.isEmpty()) - int(b.isEmpty());
    return compareLower(a, b);
}

int compareNewest(const Recording &a, const Recording &b)
{
    if (a.startedAt == b.startedAt)
        return 0;
    return a.startedAt > b.startedAt ? -1 : 1;
}

} // namespace

QString recordingSortName(RecordingSort sort)
{
    switch (sort) {
    case RecordingSort::newest:
        return QStringLiteral("newest");
    case RecordingSort::title:
        return QStringLiteral("title");
    case RecordingSort::artist:
        return QStringLiteral("artist");
    case RecordingSort::album:
        return QStringLiteral("album");
    }
    return {};
}

std::optional<RecordingSort> recordingSortFromName(const QString &name)
{
    for (RecordingSort sort : {RecordingSort::newest, RecordingSort::title, RecordingSort::artist, RecordingSort::album})
        if (recordingSortName(sort) == name)
            return sort;
    return std::nullopt;
}

QString recordingSortLabel(RecordingSort sort)
{
    QString name = recordingSortName(sort);
    name[0] = name[0].toUpper();
    return name;
}

bool recordingBefore(RecordingSort sort, const Recording &a, const Recording &b)
{
    int order = 0;
    switch (sort) {
    case RecordingSort::newest:
        order = compareNewest(a, b);
        break;
    case RecordingSort::title:
        order = compareLower(a.displayTitle(), b.displayTitle());
        break;
    case RecordingSort::artist:
        order = compareField(a.artist, b.artist);
        break;
    case RecordingSort::album:
        order = compareField(a.album, b.album);
        break;
    }
    if (order == 0)
        order = compareLower(a.displayTitle(), b.displayTitle());
    if (order == 0)
        order = compareNewest(a, b);
    return order < 0;
}

bool recordingMatches(const Recording &recording, const QString &filter)
{
    if (filter.isEmpty())
        return true;
    const QString needle = filter.toLower();
    for (const QString *field : {&recording.stationName, &recording.trackTitle, &recording.artist, &recording.album,
                                 &recording.originalFilename})
        if (field->toLower().contains(needle))
            return true;
    for (const QString &tag : recording.tags)
        if (tag.toLower().contains(needle))
            return true;
    return false;
}

QString recordingDetailText(const Recording &recording, const std::optional<RecordingDownload> &copy)
{
    QStringList parts;
    if (copy && copy->status != DownloadStatus::Downloaded) {
        if (copy->status == DownloadStatus::Failed)
            parts << QStringLiteral("Offline copy failed");
        else if (copy->status == DownloadStatus::Queued)
            parts << QStringLiteral("Downloading…");
        else
            parts << QStringLiteral("Downloading %1%").arg(qRound(copy->progress * 100));
    }
    if (const auto duration = recording.duration())
        parts << lengthText(*duration);
    if (recording.fileSize > 0)
        parts << fileSizeText(recording.fileSize);
    parts << minuteStampAsReadText(recording.startedAt);
    return parts.join(QStringLiteral(" · "));
}

QString fileSizeText(qint64 bytes)
{
    if (bytes < 1)
        return {};
    const QString mb = QString::number(double(bytes) / 1048576.0, 'f', 1);
    // A short take or a small file is not nothing.
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (mb == u"0.0")
        return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" KB");
    return mb + QStringLiteral(" MB");
}

QString lengthText(std::chrono::milliseconds length)
{
    const qint64 seconds = std::max<qint64>(0, length.count() / 1000);
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

QVariantList snippetPieces(const QString &snippet)
{
    QVariantList out;
    const QStringList pieces = snippet.split(QStringLiteral("**"));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces[i].isEmpty())
            continue;
        out.append(QVariantMap{{QStringLiteral("text"), pieces[i]}, {QStringLiteral("bold"), i % 2 == 1}});
    }
    return out;
}

QString scheduleStripText(const QList<ScheduledRecording> &live, const QDateTime &now)
{
    if (live.isEmpty())
        return {};
    QStringList running;
    for (const ScheduledRecording &s : live)
        if (s.isRunning())
            running << s.stationName;
    if (!running.isEmpty())
        return QStringLiteral("Recording ") + running.join(QStringLiteral(", ")) + QStringLiteral(" now");
    const ScheduledRecording &next = live.first();
    const QDateTime start = next.startsAt.toLocalTime();
    const QString when = start.date() == now.toLocalTime().date() ? QStringLiteral("at ") + timeOfDayText(start.time())
                                                                  : monthDayText(start.date()) + u' ' + timeOfDayText(start.time());
    return QString::number(live.size()) + QStringLiteral(" scheduled · next: ") + next.stationName + u' ' + when;
}

QString recordingCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 recording") : QString::number(count) + QStringLiteral(" recordings");
}

} // namespace wavorly
