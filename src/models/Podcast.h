#pragma once
// A podcast show, a podcast category, and a feed preview (a show with its episodes).

#include "core/Json.h"
#include "models/PodcastEpisode.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <optional>

namespace wavorly {

struct Podcast
{
    Q_GADGET
    Q_PROPERTY(QString showId MEMBER showId CONSTANT)
    Q_PROPERTY(QString feedUrl MEMBER feedUrl CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString author MEMBER author CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString imageUrl MEMBER imageUrl CONSTANT)
    Q_PROPERTY(QString homepage MEMBER homepage CONSTANT)
    Q_PROPERTY(QString categories MEMBER categories CONSTANT)
    Q_PROPERTY(qint64 episodeCount MEMBER episodeCount CONSTANT)
    Q_PROPERTY(QVariant lastPublishedAt READ lastPublishedAtForQml CONSTANT)

public:
    QString showId;
    QString feedUrl;
    QString title;
    QString author;
    QString description;
    QString imageUrl;
    QString homepage;
    QString categories; // one text, as the server gives it
    qint64 episodeCount = 0;
    std::optional<QDateTime> lastPublishedAt;

    static Podcast fromJson(const QJsonObject &object);
    json::Value toJson() const;

private:
    QVariant lastPublishedAtForQml() const;
};

struct PodcastCategory
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)

public:
    QString name;

    static PodcastCategory fromJson(const QJsonObject &object);
};

struct PodcastPreview
{
    Q_GADGET
    Q_PROPERTY(wavorly::Podcast show MEMBER show CONSTANT)

public:
    Podcast show;
    QList<PodcastEpisode> episodes;

    static PodcastPreview fromJson(const QJsonObject &object);
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::Podcast)
Q_DECLARE_METATYPE(wavorly::PodcastCategory)
Q_DECLARE_METATYPE(wavorly::PodcastPreview)
