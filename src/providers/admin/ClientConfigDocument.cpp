#include "providers/admin/ClientConfigDocument.h"

#include "core/Errors.h"
#include "core/Json.h"

#include <QJsonArray>
#include <cmath>
#include <vector>

namespace wavorly::clientconfig {

void setDocPath(QJsonObject &root, const QStringList &path, const std::optional<QJsonValue> &value)
{
    if (path.isEmpty())
        return;
    // QJsonObject is a value: walk down copying each level, then write the copies back up.
    std::vector<QJsonObject> levels{root};
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QJsonValue next = levels.back().value(path[i]);
        levels.push_back(next.isObject() ? next.toObject() : QJsonObject());
    }
    if (value)
        levels.back().insert(path.last(), *value);
    else
        levels.back().remove(path.last());
    for (qsizetype i = path.size() - 2; i >= 0; --i) {
        QJsonObject &parent = levels[size_t(i)];
        const QJsonObject &child = levels[size_t(i + 1)];
        if (child.isEmpty())
            parent.remove(path[i]);
        else
            parent.insert(path[i], child);
    }
    root = levels.front();
}

QJsonValue valueAt(const QJsonObject &root, const QStringList &path)
{
    QJsonObject at = root;
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QJsonValue next = at.value(path[i]);
        if (!next.isObject())
            return QJsonValue(QJsonValue::Undefined);
        at = next.toObject();
    }
    return path.isEmpty() ? QJsonValue(root) : at.value(path.last());
}

std::optional<QJsonValue> textValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return QJsonValue(trimmed);
}

std::optional<QJsonValue> numberValue(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 integer = trimmed.toLongLong(&ok, 10);
    if (ok)
        return QJsonValue(integer);
    // Only what reads as a decimal number: toDouble alone would also take "nan" and "inf".
    const bool looksNumeric = !trimmed.contains(u'n', Qt::CaseInsensitive) && !trimmed.contains(u'i', Qt::CaseInsensitive);
    const double d = trimmed.toDouble(&ok);
    if (ok && looksNumeric && std::isfinite(d))
        return json::realJson(d);
    return QJsonValue(trimmed);
}

std::optional<QJsonValue> idListValue(const QString &text)
{
    QJsonArray ids;
    for (const QString &piece : text.split(u','))
        if (const QString id = piece.trimmed(); !id.isEmpty())
            ids.append(id);
    if (ids.isEmpty())
        return std::nullopt;
    return QJsonValue(ids);
}

QString fieldText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(json::Value(value).toJson());
}

QString idListText(const QJsonValue &value)
{
    if (!value.isArray())
        return {};
    QStringList parts;
    for (const QJsonValue &item : value.toArray())
        parts.append(fieldText(item));
    return parts.join(u", ");
}

QString pretty(const QJsonObject &document)
{
    return QString::fromUtf8(json::Value(QJsonValue(document)).toPrettyJson());
}

namespace {
// Counts down `left` for each value under `value`; false once it has run out.
bool countValues(const QJsonValue &value, qsizetype &left)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (--left < 0 || !countValues(it.value(), left))
                return false;
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            if (--left < 0 || !countValues(item, left))
                return false;
    }
    return true;
}
} // namespace

bool hasMoreValuesThan(const QJsonObject &document, qsizetype limit)
{
    qsizetype left = limit;
    return !countValues(document, left);
}

QJsonObject parseRaw(const QString &text)
{
    const QJsonValue value = json::parseValue(text.toUtf8());
    if (!value.isObject())
        throw json::JsonError(QStringLiteral("top level must be an object"));
    return value.toObject();
}

Answer readAnswer(const QJsonObject &answer)
{
    const QJsonValue doc = answer.value(u"doc");
    if (!doc.isObject())
        throw FormatException(QStringLiteral("the answer holds no \"doc\" object"));
    const QJsonValue meta = answer.value(u"meta");
    return {doc.toObject(), meta.isObject() ? std::optional<QJsonObject>(meta.toObject()) : std::nullopt};
}

QString metaLine(const std::optional<QJsonObject> &meta)
{
    if (!meta)
        return QStringLiteral("Never saved — clients run on compiled defaults.");
    const QJsonValue by = meta->value(u"updatedBy");
    const QString who = by.isUndefined() || by.isNull() ? QStringLiteral("?") : fieldText(by);
    const QJsonValue at = meta->value(u"updatedAt");
    const QString when = at.isUndefined() || at.isNull() ? QStringLiteral("null") : fieldText(at);
    return QStringLiteral("Last saved ") + when + QStringLiteral(" by ") + who;
}

} // namespace wavorly::clientconfig
