#pragma once
// One level of the catalogue's place tree: a country or a region with its children (regions or cities)
// and the number of its stations that belong to none of them.

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <optional>

namespace wavorly {

struct PlaceChild
{
    Q_GADGET
    Q_PROPERTY(QString code READ codeText CONSTANT)
    Q_PROPERTY(QString city READ cityText CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString type READ typeText CONSTANT)
    Q_PROPERTY(qint64 stationCount MEMBER stationCount CONSTANT)
    Q_PROPERTY(bool isRegion READ isRegion CONSTANT)

public:
    std::optional<QString> code; // a region: its ISO 3166-2 code
    std::optional<QString> city; // a city: its key
    QString name;
    std::optional<QString> type; // "State", "Province", ... as the server names it
    qint64 stationCount = 0;

    bool isRegion() const { return code.has_value(); }
    QString codeText() const { return code.value_or(QString()); }
    QString cityText() const { return city.value_or(QString()); }
    QString typeText() const { return type.value_or(QString()); }

    static PlaceChild fromJson(const QJsonObject &object);
    bool operator==(const PlaceChild &) const = default;
};

struct PlaceNode
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(qint64 stationCount MEMBER stationCount CONSTANT)
    Q_PROPERTY(qint64 other MEMBER other CONSTANT)
    Q_PROPERTY(QVariantList children READ childrenVariant CONSTANT)

public:
    QString name;
    qint64 stationCount = 0;
    QList<PlaceChild> children;
    qint64 other = 0;

    QVariantList childrenVariant() const;

    // Fails on a text key of another type and on a child that is not an object.
    static PlaceNode fromJson(const QJsonObject &object);
    bool operator==(const PlaceNode &) const = default;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::PlaceChild)
Q_DECLARE_METATYPE(wavorly::PlaceNode)
