#pragma once
// One country of the station catalogue.

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace wavorly {

struct RadioCountry
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString countryCode MEMBER countryCode CONSTANT)
    Q_PROPERTY(qint64 stationCount MEMBER stationCount CONSTANT)

public:
    QString name;
    QString countryCode; // upper case; empty when the server gave none
    qint64 stationCount = 0;

    static RadioCountry fromJson(const QJsonObject &object);
    bool operator==(const RadioCountry &) const = default;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::RadioCountry)
