#pragma once
// One podcast episode with its transcript links, and the server's listening progress of an episode.

#include "core/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

namespace wavorly {

// A publication time as a feed wrote it: one without a zone is taken as UTC, so that its date is the
// one written on every device (and reads back the same after toJson), not moved by the local zone.
std::optional<QDateTime> feedTime(const std::optional<QDateTime> &parsed);

struct TranscriptRef
{
    Q_GADGET
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString type MEMBER type CONSTANT)
    Q_PROPERTY(QString language MEMBER language CONSTANT)

public:
    QString url;
    QString type;
    QString language;

    static TranscriptRef fromJson(const QJsonObject &object);
    json::Value toJson() const;

    friend bool operator==(const TranscriptRef &, const TranscriptRef &) = default;
};

struct PodcastEpisode
{
    Q_GADGET
    Q_PROPERTY(QString episodeId MEMBER episodeId CONSTANT)
    Q_PROPERTY(QString showId MEMBER showId CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString audioUrl MEMBER audioUrl CONSTANT)
    Q_PROPERTY(QString imageUrl MEMBER imageUrl CONSTANT)
    Q_PROPERTY(QVariant durationSeconds READ durationSecondsForQml CONSTANT)
    Q_PROPERTY(QVariant publishedAt READ publishedAtForQml CONSTANT)
    Q_PROPERTY(QVariant durationLabel READ durationLabelForQml CONSTANT)

public:
    QString episodeId;
    QString showId;
    QString title;
    QString description;
    QString audioUrl;
    std::optional<qint64> durationSeconds;
    QString imageUrl;
    std::optional<QDateTime> publishedAt;
    QList<TranscriptRef> transcripts; // never holds a ref with an empty url

    static PodcastEpisode fromJson(const QJsonObject &object);
    json::Value toJson() const;

    // "45m" below an hour, "1h 05m" from one hour; none without a positive duration.
    std::optional<QString> durationLabel() const;

private:
    // QML has no optional: absent values reach it as undefined.
    QVariant durationSecondsForQml() const;
    QVariant publishedAtForQml() const;
    QVariant durationLabelForQml() const;
};

// Read only: the client never writes progress in this shape.
struct EpisodeProgress
{
    Q_GADGET
    Q_PROPERTY(QString episodeId MEMBER episodeId CONSTANT)
    Q_PROPERTY(qint64 positionSeconds MEMBER positionSeconds CONSTANT)
    Q_PROPERTY(bool completed MEMBER completed CONSTANT)
    Q_PROPERTY(QVariant fraction READ fractionForQml CONSTANT)

public:
    QString episodeId;
    qint64 positionSeconds = 0;
    std::optional<qint64> durationSeconds;
    bool completed = false;

    static EpisodeProgress fromJson(const QJsonObject &object);

    // Position over duration within 0..1; none without a positive duration.
    std::optional<double> fraction() const;

private:
    QVariant fractionForQml() const;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::TranscriptRef)
Q_DECLARE_METATYPE(wavorly::PodcastEpisode)
Q_DECLARE_METATYPE(wavorly::EpisodeProgress)
