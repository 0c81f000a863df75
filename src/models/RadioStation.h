#pragma once
// A catalogue radio station as the API server sends it, plus the values screens derive from it.

#include "core/Json.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <optional>

namespace wavorly {

struct RadioStation
{
    Q_GADGET
    Q_PROPERTY(QString stationUuid MEMBER stationUuid CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)
    Q_PROPERTY(QString urlResolved MEMBER urlResolved CONSTANT)
    Q_PROPERTY(QString favicon MEMBER favicon CONSTANT)
    Q_PROPERTY(QString homepage MEMBER homepage CONSTANT)
    Q_PROPERTY(QString country MEMBER country CONSTANT)
    Q_PROPERTY(QString countryCode MEMBER countryCode CONSTANT)
    Q_PROPERTY(QString city MEMBER city CONSTANT)
    Q_PROPERTY(QString region MEMBER region CONSTANT)
    Q_PROPERTY(QString isoCode MEMBER isoCode CONSTANT)
    Q_PROPERTY(QString tags MEMBER tags CONSTANT)
    Q_PROPERTY(QString codec MEMBER codec CONSTANT)
    Q_PROPERTY(qint64 bitrate MEMBER bitrate CONSTANT)
    Q_PROPERTY(QString description MEMBER description CONSTANT)
    Q_PROPERTY(QString playUrl READ playUrl CONSTANT)
    Q_PROPERTY(QString homepageLabel READ homepageLabel CONSTANT)
    Q_PROPERTY(QString placeLabel READ placeLabel CONSTANT)
    Q_PROPERTY(QStringList tagList READ tagList CONSTANT)

public:
    QString stationUuid;
    QString name;
    QString url;
    QString urlResolved;
    QString favicon;
    QString homepage;
    QString country;
    QString countryCode;
    QString city;
    QString region;
    QString isoCode; // ISO 3166-2 subdivision
    QString tags;    // comma-separated
    QString codec;
    qint64 bitrate = 0;
    QString description;
    std::optional<QString> version; // only on the user's own stations

    // The fields copyWith may replace; identity and place-of-record fields always stay.
    struct Changes
    {
        std::optional<QString> name;
        std::optional<QString> url;
        std::optional<QString> urlResolved;
        std::optional<QString> favicon;
        std::optional<QString> homepage;
        std::optional<QString> country;
        std::optional<QString> countryCode;
        std::optional<QString> tags;
        std::optional<QString> codec;
        std::optional<qint64> bitrate;
        std::optional<QString> description;
    };

    static RadioStation fromJson(const QJsonObject &object);
    json::Value toJson() const;
    bool operator==(const RadioStation &) const = default;

    QString playUrl() const;
    std::optional<QUrl> homepageUri() const;
    QString homepageLabel() const;
    QString placeLabelOmitting(const QStringList &names) const;
    QString placeLabel() const { return placeLabelOmitting({}); }
    QStringList tagList() const;
    RadioStation copyWith(const Changes &changes) const;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::RadioStation)
