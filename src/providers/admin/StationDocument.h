#pragma once
// What the station editor reads off the server's inspector document ({raw, effective, health,
// my_station, merged_duplicates, override}): the title, the header chips, the health and duplicate
// lines, the field hints and the raw-versus-effective rows. Every read is lenient: a missing or oddly
// typed part shows as empty, never as a failure, since the document is shown as it comes.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

namespace wavorly::stationdoc {

// The override's text fields, in display and body order.
struct OverrideField
{
    const char16_t *key;
    const char16_t *label;
    bool multiLine;
};
const QList<OverrideField> &overrideFields();
// The rows of the comparison table, in order.
const QStringList &compareKeys();

// A value as the editor shows and compares it: null gives "", a list its items joined with ", ",
// anything else its text form (88.5, true, the text itself).
QString valueText(const QJsonValue &value);
// An ISO 8601 moment in local time as "yyyy-MM-dd HH:mm"; any other text comes back unchanged.
QString when(const QString &text);

// "raw" and "effective" as objects; null or another type counts as empty.
QJsonObject raw(const QJsonObject &document);
QJsonObject effective(const QJsonObject &document);
// The document's "override" when it is not null (of whatever type).
bool hasOverride(const QJsonObject &document);

struct Chip
{
    QString label;
    // "primary", "error", "tertiary" or "" for no colour.
    QString role;
    bool operator==(const Chip &) const = default;
};

struct CompareRow
{
    QString key;
    QString raw;
    QString effective;
    bool differs = false;
};

QString title(const QJsonObject &document);
QList<Chip> chips(const QJsonObject &document);
// "" when there is no health or its detail is empty.
QString healthLine(const QJsonObject &document);
// "" when nothing is merged into the station.
QString duplicatesLine(const QJsonObject &document);
// The effective value, else the upstream one, of a key.
QString hint(const QJsonObject &document, const QString &key);
// The string forms of effective "tags_arr".
QStringList effectiveTags(const QJsonObject &document);
QList<CompareRow> compareRows(const QJsonObject &document);
// "updated <when>" of the override's "updated_at"; "" without an override.
QString updatedText(const QJsonObject &document);

} // namespace wavorly::stationdoc
