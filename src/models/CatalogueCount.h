#pragma once
// Station counts of the catalogue's lists and place tree. The server has sent them both as numbers and
// as texts, so a count is read through its text form: 42 and "42" give 42; 42.5, null, a missing key or
// any other text give 0.

#include <QJsonObject>
#include <QString>

namespace wavorly {

qint64 catalogueCount(const QJsonObject &object, const QString &key);

} // namespace wavorly
