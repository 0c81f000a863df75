#include "providers/admin/EditorialRows.h"

#include "core/DateTimeText.h"
#include "core/Json.h"
#include "models/AdminRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

namespace wavorly {

const QList<EditorialList> &editorialLists()
{
    static const QList<EditorialList> lists = {
        {u"overrides"_qs, u"Overrides"_qs, u"Stations with an admin override, newest change first"_qs,
         u"Every station that has an admin override row. Each row summarises which fields are overridden (name, "
         u"URLs, place, tags added or removed, hidden, merged), your notes, and whether the station is currently "
         u"listed. This is the audit trail of hand edits; open a row to change or clear the override. Hidden and "
         u"Merged are subsets of this list, viewed by what they do to the catalog rather than by when they changed."_qs},
        {u"hidden"_qs, u"Hidden"_qs, u"Unlisted by an override"_qs,
         u"Stations an override has marked hidden. They stay in the database and keep syncing from upstream, but "
         u"they are unlisted everywhere: browse, search, similar stations, Android Auto. Use it for junk, "
         u"dead-forever streams, or anything you want out of the catalog without deleting it."_qs},
        {u"merged"_qs, u"Merged"_qs, u"Duplicates pointing at a canonical station"_qs,
         u"Duplicates that point at a canonical station: each row is the loser of a merge (from the Duplicates "
         u"queue, or a hand-set \"merged into\") with the survivor it resolves to. Playing or opening a merged "
         u"station silently lands on the canonical. \"Open canonical\" jumps to the editor for the survivor."_qs},
        {u"promoted"_qs, u"Promoted"_qs, u"Users' stations moved into the catalog (source = local)"_qs,
         u"Users' private stations an admin has moved into the global catalog. They keep their original uuid, get "
         u"source \"local\", and the row records which user and when. Unpromote reverses it: the catalog row is "
         u"removed and the station goes back to being that user's private one."_qs},
        {u"promotable"_qs, u"Promotable"_qs, u"Users' stations shared with consent, not yet promoted"_qs,
         u"Users' private stations that are active, that the user has consented to share, and that have not been "
         u"promoted yet: the intake queue for Promoted. Promote inserts the catalog row and probes the stream on "
         u"the spot, so you see at once whether it lists."_qs},
    };
    return lists;
}

const EditorialList *editorialList(const QString &key)
{
    for (const EditorialList &list : editorialLists())
        if (list.key == key)
            return &list;
    return nullptr;
}

QString textOf(const QJsonValue &value)
{
    // The admin records' text form, but a missing or null value reads as empty.
    return value.isNull() || value.isUndefined() ? QString() : admin::textForm(value);
}

QString editorialStamp(const QJsonValue &value)
{
    const std::optional<QDateTime> at = json::parseDateTime(textOf(value));
    return at ? localMinuteStampText(*at) : QString();
}

namespace {
QString text(const QJsonObject &row, QStringView key) { return textOf(row.value(key)); }
bool isTrue(const QJsonObject &row, QStringView key) { return row.value(key) == QJsonValue(true); }
bool present(const QJsonObject &row, QStringView key)
{
    const QJsonValue v = row.value(key);
    return !v.isUndefined() && !v.isNull();
}
QString orNoName(const QString &title) { return title.isEmpty() ? u"(no name)"_qs : title; }
QString joinParts(const QStringList &parts)
{
    QStringList kept;
    for (const QString &p : parts)
        if (!p.isEmpty())
            kept.append(p);
    return kept.join(u" · "_qs);
}
// A part with a lead word, left out with its word when the value is empty.
QString part(const QString &lead, const QString &value) { return value.isEmpty() ? QString() : lead + value; }
QString listedText(const QJsonObject &row) { return isTrue(row, u"listed") ? u"listed"_qs : u"unlisted"_qs; }
QString shortId(const QString &id) { return id.left(8); }

// The stationuuid, or why the row cannot be shown.
bool readUuid(const QJsonObject &row, EditorialRow &out)
{
    const QJsonValue uuid = row.value(u"stationuuid");
    if (!uuid.isString()) {
        out.problem = u"stationuuid is not a text"_qs;
        return false;
    }
    out.uuid = uuid.toString();
    return true;
}
} // namespace

std::optional<QString> overrideSummary(const QJsonObject &row)
{
    static const char *const fields[] = {"name",    "url",        "url_resolved", "favicon",
                                         "homepage", "country",   "countrycode",  "state",
                                         "city",     "iso_3166_2", "language",    "description"};
    QStringList words;
    for (const char *field : fields) {
        const QString key = QString::fromLatin1(field);
        if (present(row, key) && !text(row, key).isEmpty())
            words.append(key);
    }
    if (present(row, u"geo_lat"))
        words.append(u"geo"_qs);
    for (const auto &[key, sign] : {std::pair{u"tags_add"_qs, u"+"_qs}, std::pair{u"tags_remove"_qs, u"\u2212"_qs}}) {
        const QJsonValue tags = row.value(key);
        if (!present(row, key))
            continue;
        if (!tags.isArray())
            return std::nullopt;
        if (!tags.toArray().isEmpty())
            words.append(sign + QString::number(tags.toArray().size()) + u" tags"_qs);
    }
    if (isTrue(row, u"hidden"))
        words.append(u"hidden"_qs);
    if (present(row, u"merged_into"))
        words.append(u"merged"_qs);
    return words.isEmpty() ? u"notes only"_qs : words.join(u", "_qs);
}

EditorialRow editorialRow(const QString &key, const QJsonObject &row)
{
    EditorialRow out;
    if (!readUuid(row, out))
        return out;
    const QString name = text(row, u"name");
    out.title = orNoName(name);
    if (key == u"overrides") {
        const std::optional<QString> summary = overrideSummary(row);
        if (!summary) {
            out = EditorialRow{};
            out.problem = u"tags_add and tags_remove must be lists"_qs;
            return out;
        }
        const QString effective = text(row, u"effective_name");
        out.title = orNoName(!effective.isEmpty() ? effective : !name.isEmpty() ? name : out.uuid);
        out.summary = *summary;
        out.notes = text(row, u"notes");
        out.trailing = listedText(row) + u'\n' + editorialStamp(row.value(u"updated_at"));
        return out;
    }
    out.url = text(row, u"url");
    if (key == u"hidden") {
        out.details = joinParts({text(row, u"country"), part(u"health "_qs, text(row, u"health_status"))});
    } else if (key == u"merged") {
        out.canonical = u"into "_qs + text(row, u"canonical_name");
        out.canonicalUuid = text(row, u"merged_into");
    } else if (key == u"promoted") {
        out.details = listedText(row) + u" · promoted "_qs + editorialStamp(row.value(u"promoted_at")) +
                      u" · from user "_qs + shortId(text(row, u"promoted_from_user_id"));
        out.action = u"unpromote"_qs;
    } else if (key == u"promotable") {
        out.details = joinParts({text(row, u"country"), text(row, u"tags"),
                                 part(u"updated "_qs, editorialStamp(row.value(u"last_update"))),
                                 part(u"user "_qs, shortId(text(row, u"user_id")))});
        out.action = u"promote"_qs;
    }
    return out;
}

EditorialRow editorialSearchRow(const QJsonObject &row)
{
    EditorialRow out;
    if (!readUuid(row, out))
        return out;
    out.title = orNoName(text(row, u"name"));
    out.url = text(row, u"url");
    const bool listed = isTrue(row, u"listed");
    QString listing = u"listed"_qs;
    if (!listed) {
        QStringList reasons;
        if (isTrue(row, u"hidden"))
            reasons.append(u"hidden"_qs);
        if (present(row, u"merged_into"))
            reasons.append(u"merged into "_qs + shortId(text(row, u"merged_into")));
        if (reasons.isEmpty()) {
            const QString health = text(row, u"health_status");
            reasons.append(health.isEmpty() ? u"upstream check failed"_qs : u"health "_qs + health);
        }
        listing = u"unlisted: "_qs + reasons.join(u", "_qs);
    }
    out.details = joinParts({text(row, u"source"), text(row, u"country"),
                             isTrue(row, u"overridden") ? u"overridden"_qs : QString(), listing});
    out.warn = !listed;
    return out;
}

QVariantMap EditorialRow::toMap() const
{
    return {{u"problem"_qs, problem},   {u"uuid"_qs, uuid},         {u"title"_qs, title},
            {u"summary"_qs, summary},   {u"notes"_qs, notes},       {u"trailing"_qs, trailing},
            {u"url"_qs, url},           {u"details"_qs, details},   {u"canonical"_qs, canonical},
            {u"canonicalUuid"_qs, canonicalUuid}, {u"action"_qs, action}, {u"warn"_qs, warn}};
}

} // namespace wavorly
