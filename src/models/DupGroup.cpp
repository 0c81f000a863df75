#include "models/DupGroup.h"

#include "core/Json.h"
#include "models/AdminRecords.h"

#include <QJsonArray>

namespace wavorly {

DupMember DupMember::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("DupMember"));
    DupMember m;
    m.stationuuid = r.requiredText(QStringLiteral("stationuuid"));
    m.name = r.text(QStringLiteral("name"));
    m.votes = admin::lenientInt(object.value(u"votes"));
    m.bitrate = admin::lenientInt(object.value(u"bitrate"));
    m.url = r.text(QStringLiteral("url"));
    return m;
}

DupGroup DupGroup::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("DupGroup"));
    DupGroup g;
    g.id = admin::lenientInt(object.value(u"id"));
    g.dupClass = r.requiredText(QStringLiteral("class"));
    g.canonical = r.requiredText(QStringLiteral("canonical"));
    g.status = r.requiredText(QStringLiteral("status"));
    g.decidedAt = r.lenientDateTime(QStringLiteral("decided_at"));
    g.notes = r.optionalText(QStringLiteral("notes"));
    (void)r.optionalText(QStringLiteral("key")); // checked, not kept
    if (const std::optional<QJsonArray> members = r.optionalArray(QStringLiteral("members"))) {
        for (const QJsonValue &m : *members) {
            if (!m.isObject())
                r.fail(QStringLiteral("members"), QStringLiteral("a list of objects"));
            g.members.append(DupMember::fromJson(m.toObject()));
        }
    }
    return g;
}

DupStat DupStat::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("DupStat"));
    DupStat s;
    s.dupClass = r.requiredText(QStringLiteral("class"));
    s.status = r.requiredText(QStringLiteral("status"));
    s.groups = admin::lenientInt(object.value(u"groups"));
    return s;
}

QStringList dupClasses()
{
    return {QStringLiteral("exact_url_named"), QStringLiteral("near_name"), QStringLiteral("exact_url")};
}

QStringList dupStatuses()
{
    return {QStringLiteral("pending"), QStringLiteral("confirmed"), QStringLiteral("rejected"),
            QStringLiteral("auto_merged"), QStringLiteral("undone"), QStringLiteral("all")};
}

QString dupClassLabel(const QString &dupClass)
{
    if (dupClass == u"exact_url_named")
        return QStringLiteral("Same stream, different names");
    if (dupClass == u"near_name")
        return QStringLiteral("Near-identical name, different URL");
    if (dupClass == u"exact_url")
        return QStringLiteral("Same stream, same name");
    return dupClass;
}

} // namespace wavorly
