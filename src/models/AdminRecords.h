#pragma once
// Readers shared by the admin console's records: the lenient integer and the text form the server's
// values are shown with.

#include <QJsonValue>
#include <QString>
#include <optional>

namespace wavorly::admin {

// A number gives its integer part, a text its integer parse; anything else, or a text that does not
// parse, gives 0.
qint64 lenientInt(const QJsonValue &value);
// A value's text form as the server's own language writes it: 88.5, 1010, 1010.0, true.
QString textForm(const QJsonValue &value);
// Null or absent stays none; any other value becomes its text form.
std::optional<QString> optionalTextForm(const QJsonValue &value);

} // namespace wavorly::admin
