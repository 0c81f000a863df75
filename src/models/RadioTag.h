#pragma once
// One tag of the station catalogue.

#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace wavorly {

struct RadioTag
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(qint64 stationCount MEMBER stationCount CONSTANT)

public:
    QString name;
    qint64 stationCount = 0;

    // A "name" of another type than text fails; the count never does.
    static RadioTag fromJson(const QJsonObject &object);
    bool operator==(const RadioTag &) const = default;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::RadioTag)
