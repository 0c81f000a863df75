#include "models/AdminRecords.h"

#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>
#include <limits>

namespace wavorly::admin {

namespace {
qint64 truncated(double d)
{
    if (!std::isfinite(d))
        return 0;
    const double t = std::trunc(d);
    // Out of range counts as unreadable rather than overflowing.
    if (t >= 9.2e18 || t <= -9.2e18)
        return 0;
    return qint64(t);
}
} // namespace

qint64 lenientInt(const QJsonValue &value)
{
    if (value.isDouble())
        return json::isIntegerLiteral(value) ? value.toInteger() : truncated(json::realValue(value));
    if (value.isString()) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        if (json::isIntegerLiteral(value))
            return QString::number(value.toInteger());
        const double d = json::realValue(value);
        QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        if (std::isfinite(d) && d == std::trunc(d) && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

std::optional<QString> optionalTextForm(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return textForm(value);
}

} // namespace wavorly::admin
