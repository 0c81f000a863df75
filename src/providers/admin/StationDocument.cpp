#include "providers/admin/StationDocument.h"

#include "core/DateTimeText.h"
#include "models/AdminRecords.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>

namespace wavorly::stationdoc {

const QList<OverrideField> &overrideFields()
{
    static const QList<OverrideField> fields = {
        {u"name", u"Name", false},
        {u"url", u"Stream URL", false},
        {u"url_resolved", u"Resolved stream URL", false},
        {u"homepage", u"Homepage", false},
        {u"favicon", u"Favicon URL", false},
        {u"country", u"Country", false},
        {u"countrycode", u"Country code (2 letters)", false},
        {u"iso_3166_2", u"Region code (e.g. US-NY)", false},
        {u"state", u"State / region name", false},
        {u"city", u"City", false},
        {u"language", u"Language", false},
        {u"description", u"Description", true},
    };
    return fields;
}

const QStringList &compareKeys()
{
    static const QStringList keys = {
        u"name"_qs,      u"url"_qs,      u"url_resolved"_qs, u"homepage"_qs,    u"favicon"_qs,
        u"country"_qs,   u"countrycode"_qs, u"iso_3166_2"_qs, u"state"_qs,      u"region"_qs,
        u"city"_qs,      u"language"_qs, u"tags"_qs,         u"codec"_qs,       u"bitrate"_qs,
        u"votes"_qs,     u"clickcount"_qs, u"description"_qs, u"lastcheckok"_qs, u"source"_qs,
    };
    return keys;
}

QString valueText(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return {};
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue &item : value.toArray())
            parts.append(admin::textForm(item));
        return parts.join(u", "_qs);
    }
    return admin::textForm(value);
}

namespace {

// The ISO 8601 forms servers write: a date, then optionally a time ("T" or a blank between), fractions
// of a second after "." or ",", and "Z" or an offset; the basic forms without separators too.
std::optional<QDateTime> lenientMoment(const QString &text)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        uR"((\d{4})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?)"_qs));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto number = [&m](int group) { return m.captured(group).isEmpty() ? 0 : m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int ms = 0;
    if (const QString fraction = m.captured(7); !fraction.isEmpty())
        ms = (fraction + u"00"_qs).left(3).toInt();
    const QTime time(number(4), number(5), number(6), ms);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (m.captured(8).isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    int offset = 0;
    if (!m.captured(9).isEmpty()) {
        offset = (number(10) * 60 + number(11)) * 60;
        if (m.captured(9) == u"-")
            offset = -offset;
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QJsonObject objectOf(const QJsonValue &value) { return value.isObject() ? value.toObject() : QJsonObject(); }

} // namespace

QString when(const QString &text)
{
    const std::optional<QDateTime> moment = lenientMoment(text.trimmed());
    if (!moment)
        return text;
    return localMinuteStampText(*moment);
}

QJsonObject raw(const QJsonObject &document) { return objectOf(document.value(u"raw")); }
QJsonObject effective(const QJsonObject &document) { return objectOf(document.value(u"effective")); }

bool hasOverride(const QJsonObject &document)
{
    const QJsonValue o = document.value(u"override");
    return !o.isNull() && !o.isUndefined();
}

QString title(const QJsonObject &document)
{
    const QString name = valueText(effective(document).value(u"name"));
    return name.isEmpty() ? valueText(raw(document).value(u"name")) : name;
}

QList<Chip> chips(const QJsonObject &document)
{
    const QJsonObject eff = effective(document);
    QList<Chip> out;
    out.append({u"source "_qs + valueText(raw(document).value(u"source")), {}});
    if (eff.value(u"listed") == QJsonValue(true))
        out.append({u"listed"_qs, u"primary"_qs});
    else
        out.append({u"unlisted"_qs, u"error"_qs});
    if (hasOverride(document))
        out.append({u"overridden"_qs, u"tertiary"_qs});
    if (eff.value(u"hidden") == QJsonValue(true))
        out.append({u"hidden"_qs, u"error"_qs});
    const QJsonValue merged = eff.value(u"merged_into");
    if (!merged.isNull() && !merged.isUndefined())
        out.append({u"merged → "_qs + valueText(merged).left(8), u"error"_qs});
    const QJsonValue health = document.value(u"health");
    if (health.isObject()) {
        const QJsonObject h = health.toObject();
        const QString status = valueText(h.value(u"status"));
        QString label = u"health "_qs + status;
        if (const QString http = valueText(h.value(u"http_status")); !http.isEmpty())
            label += u" ("_qs + http + u')';
        out.append({label, status == u"ok" ? u"primary"_qs : u"error"_qs});
    }
    const QJsonValue mine = document.value(u"my_station");
    if (mine.isObject()) {
        const QJsonValue promoted = mine.toObject().value(u"promoted_to");
        out.append({u"user station"_qs + (promoted.isNull() || promoted.isUndefined() ? QString() : u" · promoted"_qs), {}});
    }
    return out;
}

QString healthLine(const QJsonObject &document)
{
    const QJsonValue health = document.value(u"health");
    if (!health.isObject())
        return {};
    const QJsonObject h = health.toObject();
    const QString detail = valueText(h.value(u"detail"));
    if (detail.isEmpty())
        return {};
    QString line = detail + u" · checked "_qs + when(valueText(h.value(u"checked_at")));
    if (const QString lastOk = valueText(h.value(u"last_ok_at")); !lastOk.isEmpty())
        line += u" · last ok "_qs + when(lastOk);
    const QJsonValue fails = h.value(u"fail_count");
    const bool none = fails.isNull() || fails.isUndefined() || (fails.isDouble() && fails.toDouble() == 0);
    if (!none)
        line += u" · "_qs + valueText(fails) + u" consecutive failures"_qs;
    return line;
}

QString duplicatesLine(const QJsonObject &document)
{
    const QJsonValue merged = document.value(u"merged_duplicates");
    const qsizetype n = merged.isArray() ? merged.toArray().size() : 0;
    if (n == 0)
        return {};
    return QString::number(n) + u" duplicate"_qs + (n == 1 ? QString() : u"s"_qs) + u" merged into this station"_qs;
}

QString hint(const QJsonObject &document, const QString &key)
{
    const QString served = valueText(effective(document).value(key));
    return served.isEmpty() ? valueText(raw(document).value(key)) : served;
}

QStringList effectiveTags(const QJsonObject &document)
{
    QStringList tags;
    const QJsonValue list = effective(document).value(u"tags_arr");
    if (list.isArray())
        for (const QJsonValue &tag : list.toArray())
            tags.append(admin::textForm(tag));
    return tags;
}

QList<CompareRow> compareRows(const QJsonObject &document)
{
    const QJsonObject r = raw(document);
    const QJsonObject e = effective(document);
    auto cell = [](const QJsonValue &v) { return v.isArray() ? valueText(v) : valueText(v).trimmed(); };
    QList<CompareRow> rows;
    for (const QString &key : compareKeys()) {
        CompareRow row{key, cell(r.value(key)), cell(e.value(key))};
        row.differs = row.raw != row.effective;
        rows.append(row);
    }
    return rows;
}

QString updatedText(const QJsonObject &document)
{
    if (!hasOverride(document))
        return {};
    const QJsonValue o = document.value(u"override");
    return u"updated "_qs + when(valueText(o.isObject() ? o.toObject().value(u"updated_at") : QJsonValue()));
}

} // namespace wavorly::stationdoc
