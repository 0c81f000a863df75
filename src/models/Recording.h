/*
 * Holds a recording as a plain value that C++ uses through its members and QML through constant
 * properties. fromJson() fills the members and toJson() writes them back; the display texts and
 * the duration are computed from them on each call. Optional members are passed to QML as QVariant
 * by private getters.
 */
#pragma once
// One recording of the user's library, and one hit of the recordings text search.

#include "core/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <optional>

namespace wavorly {

struct Recording
{
    // Q_GADGET gives the struct a meta-object without making it a QObject, so it can be copied
    // freely but has no signals. The macro ends in a private section, which is why "public:" must
    // follow even in a struct.
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString stationName MEMBER stationName CONSTANT)
    Q_PROPERTY(QString stationUuid MEMBER stationUuid CONSTANT)
    Q_PROPERTY(QString trackTitle MEMBER trackTitle CONSTANT)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT)
    Q_PROPERTY(QString album MEMBER album CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QStringList tags MEMBER tags CONSTANT)
    Q_PROPERTY(QString codec MEMBER codec CONSTANT)
    Q_PROPERTY(qint64 bitrate MEMBER bitrate CONSTANT)
    Q_PROPERTY(QDateTime startedAt MEMBER startedAt CONSTANT)
    Q_PROPERTY(qint64 fileSize MEMBER fileSize CONSTANT)
    Q_PROPERTY(Source source MEMBER source CONSTANT)
    Q_PROPERTY(QString originalFilename MEMBER originalFilename CONSTANT)
    Q_PROPERTY(QVariant endedAt READ endedAtForQml CONSTANT)
    Q_PROPERTY(QVariant folderId READ folderIdForQml CONSTANT)
    Q_PROPERTY(QString displayTitle READ displayTitle CONSTANT)
    Q_PROPERTY(QString displaySubtitle READ displaySubtitle CONSTANT)

public:
    // Q_ENUM registers the values with the meta-object, so the source property has named values
    // there.
    enum class Source { Stream, Mic, Upload };
    Q_ENUM(Source)

    QString id;
    // Not among the properties above, so QML does not see it; the same holds for
    // streamContentType.
    std::optional<QString> filePath;
    QString stationName;
    QString stationUuid;
    QString trackTitle;
    QString artist;
    QString album;
    QString description;
    QStringList tags;
    QString codec;
    QString streamContentType;
    qint64 bitrate = 0;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt; // absent while running or never closed
    qint64 fileSize = 0;
    Source source = Source::Stream;
    QString originalFilename;
    std::optional<QString> folderId; // absent at the top level

    static Recording fromJson(const QJsonObject &object);
    json::Value toJson() const;
    // Compares every member, including those QML does not see. QDateTime compares instants, so one
    // moment given in two time zones counts as equal.
    bool operator==(const Recording &) const = default;

    QString displayTitle() const;
    QString displaySubtitle() const;
    std::optional<std::chrono::milliseconds> duration() const;

private:
    // These can stay private because the generated meta-object code that calls them is a member of
    // the struct.
    QVariant endedAtForQml() const;
    QVariant folderIdForQml() const;
};

using RecordingSource = Recording::Source;

// The JSON names: "stream", "mic", "upload"; any other text reads as stream.
QString recordingSourceName(RecordingSource source);
RecordingSource recordingSourceFromName(const QString &name);

struct RecordingSearchHit
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString snippet MEMBER snippet CONSTANT)

public:
    QString id;
    QString snippet; // the matching excerpt

    static RecordingSearchHit fromJson(const QJsonObject &object);
};

} // namespace wavorly

// The macro specialises a Qt template, so it must stand outside the namespace and after the full
// definition.
Q_DECLARE_METATYPE(wavorly::Recording)
Q_DECLARE_METATYPE(wavorly::RecordingSearchHit)
