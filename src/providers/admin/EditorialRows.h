#pragma once
// What the editorial lists show of a station row: the five lists with their texts, and the texts of one
// row of a list or of the search results. Rows are the server's objects as they come; a value is read as
// its text form (missing or null: empty), a flag only as the JSON value true. A row whose stationuuid is
// not a text, or an override row whose tags_add or tags_remove is not a list, cannot be shown: it gets a
// problem instead of texts.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace wavorly {

struct EditorialList
{
    QString key; // sent to the server, and the key of its list
    QString label;
    QString caption;
    QString help;
};
// In the order of their chips.
const QList<EditorialList> &editorialLists();
const EditorialList *editorialList(const QString &key);

struct EditorialRow
{
    QString problem; // not empty: the row cannot be shown, and why
    QString uuid;
    QString title;
    QString summary;  // overrides: which fields the override sets
    QString notes;    // overrides
    QString trailing; // overrides: "listed" or "unlisted", a line break, the stamp
    QString url;
    QString details;  // the line below the url (the search results' status line)
    QString canonical; // merged: "into " and the canonical station's name
    QString canonicalUuid;
    QString action;    // "promote", "unpromote" or ""
    bool warn = false; // a search result that is not listed

    QVariantMap toMap() const;
};

// A row of the list `key`.
EditorialRow editorialRow(const QString &key, const QJsonObject &row);
EditorialRow editorialSearchRow(const QJsonObject &row);
// The overridden fields, "geo", "+n tags", "−n tags", "hidden", "merged", joined by ", ", or "notes
// only"; none when tags_add or tags_remove is there and not a list.
std::optional<QString> overrideSummary(const QJsonObject &row);
// An ISO-8601 date-time in local time as "YYYY-MM-DD HH:MM"; empty when missing or unparseable.
QString editorialStamp(const QJsonValue &value);
// The text form of a JSON value; missing and null are empty.
QString textOf(const QJsonValue &value);

} // namespace wavorly
