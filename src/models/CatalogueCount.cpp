#include "models/CatalogueCount.h"

#include "core/Json.h"

namespace wavorly {

namespace {
// A decimal integer with an optional sign, nothing else.
qint64 parseDecimal(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = (t.startsWith(u'-') || t.startsWith(u'+')) ? 1 : 0;
    if (i == t.size())
        return 0;
    for (qsizetype k = i; k < t.size(); ++k)
        if (t.at(k) < u'0' || t.at(k) > u'9')
            return 0;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    return ok ? value : 0;
}
} // namespace

qint64 catalogueCount(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (json::isIntegerLiteral(value))
        return value.toInteger();
    if (value.isString())
        return parseDecimal(value.toString());
    // Reals ("17.5", also "17.0" as text), booleans, lists, objects, null.
    return 0;
}

} // namespace wavorly
