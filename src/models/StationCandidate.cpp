/*
 * Reads station candidates, their log entries, counts and bulk results from JSON, and derives
 * labels and addresses from a candidate. Fields come either through json::ObjectReader or through
 * the admin helpers, which take the raw JSON value. The derived texts are computed on demand:
 * title() uses formattedFrequency(), and fccPublicFileUrl() uses baseCall(). An optional result
 * without a value means that there is nothing to show or link.
 */
#include "models/StationCandidate.h"

#include "core/Json.h"
#include "models/AdminRecords.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace wavorly {

namespace {

// The key must be null-terminated, because fromUtf16() is called without a length.
std::optional<QString> str(const QJsonObject &o, const char16_t *key)
{
    return admin::optionalTextForm(o.value(QString::fromUtf16(key)));
}

} // namespace

StationCandidate StationCandidate::fromJson(const QJsonObject &o)
{
    const json::ObjectReader r(o, QStringLiteral("StationCandidate"));
    StationCandidate c;
    c.fccFacilityId = admin::lenientInt(o.value(u"fcc_facility_id"));
    c.wikidataQid = r.text(QStringLiteral("wikidata_qid"));
    c.callsign = str(o, u"callsign");
    c.label = r.text(QStringLiteral("label"));
    c.website = str(o, u"website");
    c.websiteOverride = str(o, u"website_override");
    c.city = str(o, u"city");
    c.state = str(o, u"state");
    // Items are converted one by one through textForm(); without a list, formats stays empty.
    if (const std::optional<QJsonArray> formats = r.optionalArray(QStringLiteral("formats")))
        for (const QJsonValue &f : *formats)
            c.formats.append(admin::textForm(f));
    c.frequency = str(o, u"frequency");
    c.band = str(o, u"band");
    c.owner = str(o, u"owner");
    c.status = r.text(QStringLiteral("status"), QStringLiteral("new"));
    c.attempts = admin::lenientInt(o.value(u"attempts"));
    c.nextAttemptAt = r.lenientDateTime(QStringLiteral("next_attempt_at"));
    c.streamUrl = str(o, u"stream_url");
    c.resolver = str(o, u"resolver");
    c.codec = str(o, u"codec");
    c.bitrate = admin::lenientInt(o.value(u"bitrate"));
    c.icyName = str(o, u"icy_name");
    c.stationuuid = str(o, u"stationuuid");
    c.stationName = str(o, u"station_name");
    c.stationListed = r.optionalBoolean(QStringLiteral("station_listed"));
    c.stationSource = str(o, u"station_source");
    c.seededAt = r.lenientDateTime(QStringLiteral("seeded_at"));
    c.resolvedAt = r.lenientDateTime(QStringLiteral("resolved_at"));
    c.notes = str(o, u"notes");
    return c;
}

// A status not listed here is returned unchanged, so it still shows as something. Each entry of
// queueStatuses() has its label here; a status added there needs one too.
QString StationCandidate::statusLabel(const QString &status)
{
    if (status == u"resolved") return QStringLiteral("Held for review");
    if (status == u"new") return QStringLiteral("Not yet tried");
    if (status == u"unresolved") return QStringLiteral("No stream found");
    if (status == u"promoted") return QStringLiteral("Added to catalog");
    if (status == u"matched") return QStringLiteral("Matched existing");
    if (status == u"rejected") return QStringLiteral("Rejected");
    if (status == u"all") return QStringLiteral("All");
    return status;
}

QStringList StationCandidate::queueStatuses()
{
    return {QStringLiteral("resolved"), QStringLiteral("new"),     QStringLiteral("unresolved"),
            QStringLiteral("promoted"), QStringLiteral("matched"), QStringLiteral("rejected"),
            QStringLiteral("all")};
}

// Normalises a numeric text: "101.0" gives "101" and "98.50" gives "98.5". Text that is no number
// is returned as it stands, surrounding spaces included.
std::optional<QString> StationCandidate::formattedFrequency() const
{
    if (!frequency)
        return std::nullopt;
    bool ok = false;
    const double d = frequency->trimmed().toDouble(&ok);
    if (!ok || frequency->trimmed().isEmpty())
        return *frequency;
    // The bound keeps the cast within qint64 and the number exactly representable; the finite test
    // keeps infinities away from the cast.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    // The shortest form that reads back as the same double avoids both padding zeros and rounding
    // noise.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Frequency and band are added only together: callsign "W123AB" with "98.50" and "FM" gives
// "W123AB 98.5 FM", but without a band it stays "W123AB".
QString StationCandidate::title() const
{
    QString t = callsign ? *callsign : label;
    const std::optional<QString> f = formattedFrequency();
    if (f && band)
        t += u' ' + *f + u' ' + *band;
    return t;
}

// Strips a service suffix: " w123ab-fm" is trimmed and upper-cased to "W123AB-FM" and gives
// "W123AB". The hyphen is required for a suffix to be split off.
std::optional<QString> StationCandidate::baseCall() const
{
    if (!callsign)
        return std::nullopt;
    // Anchored at both ends, so a callsign with anything left over, such as the suffix "-TV",
    // gives no result instead of a partial one. Being static, the pattern is compiled once.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([A-Z]{1,4}[0-9]{0,3}[A-Z]{0,2})(-(?:FM|AM|LP|HD[0-9]?))?")));
    const QString call = callsign->trimmed().toUpper();
    if (call.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch m = pattern.match(call);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// Collects each "hint: name URL" found in the notes, in text order and with repeats kept. The word
// boundary keeps "xhint:" from matching.
QList<CandidateHint> StationCandidate::hints() const
{
    QList<CandidateHint> out;
    if (!notes)
        return out;
    // \w and \S as ASCII-minded word and non-space classes; the URL loses closing punctuation.
    static const QRegularExpression pattern(QStringLiteral("\\bhint: ([A-Za-z0-9_]+) (https?://\\S+)"));
    static const QRegularExpression trailing(QStringLiteral("[;,.)]+\\z"));
    auto it = pattern.globalMatch(*notes);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString url = m.captured(2);
        // \S+ also takes in punctuation that closes the sentence, so a match ending in "/live)."
        // is cut back to "/live".
        url.remove(trailing);
        out.append({m.captured(1), url});
    }
    return out;
}

// Empty parts are skipped so that no stray comma appears when only the city or only the state is
// known.
QString StationCandidate::place() const
{
    QStringList parts;
    if (city && !city->isEmpty()) parts.append(*city);
    if (state && !state->isEmpty()) parts.append(*state);
    return parts.join(QStringLiteral(", "));
}

// Needs both a recognisable callsign and a band of FM or AM in any case. For "W123AB" on "FM" the
// part after the base is "fm-profile/W123AB".
std::optional<QString> StationCandidate::fccPublicFileUrl() const
{
    const std::optional<QString> call = baseCall();
    if (!call || !band)
        return std::nullopt;
    const QString b = band->toUpper();
    if (b != u"FM" && b != u"AM")
        return std::nullopt;
    return QString::fromUtf16(kFccPublicFileBase) + b.toLower() + QStringLiteral("-profile/") + *call;
}

QString StationCandidate::wikidataUrl() const
{
    return QString::fromUtf16(kWikidataBase) + QStringLiteral("/wiki/") + wikidataQid;
}

CandidateLogEntry CandidateLogEntry::fromJson(const QJsonObject &o)
{
    const json::ObjectReader r(o, QStringLiteral("CandidateLogEntry"));
    CandidateLogEntry e;
    e.at = r.lenientDateTime(QStringLiteral("at"));
    e.event = r.text(QStringLiteral("event"));
    e.actor = r.text(QStringLiteral("actor"));
    e.detail = str(o, u"detail");
    return e;
}

CandidateStat CandidateStat::fromJson(const QJsonObject &o)
{
    const json::ObjectReader r(o, QStringLiteral("CandidateStat"));
    CandidateStat s;
    s.status = r.requiredText(QStringLiteral("status"));
    s.count = admin::lenientInt(o.value(u"count"));
    return s;
}

// Gathers the ids that succeeded and, for the rest, one error per id. A repeated id keeps its
// first position but takes the last error: 7 "a", 9 "b", 7 "c" gives 7 "c", 9 "b".
BulkResult BulkResult::fromJson(const QJsonObject &o)
{
    const json::ObjectReader r(o, QStringLiteral("BulkResult"));
    BulkResult b;
    if (const std::optional<QJsonArray> ok = r.optionalArray(QStringLiteral("ok")))
        for (const QJsonValue &v : *ok)
            b.ok.append(admin::lenientInt(v));
    if (const std::optional<QJsonArray> failed = r.optionalArray(QStringLiteral("failed"))) {
        for (const QJsonValue &v : *failed) {
            // toObject() turns a non-object into an empty object, so the type is tested first and
            // a mismatch reported through fail().
            if (!v.isObject())
                r.fail(QStringLiteral("failed"), QStringLiteral("a list of objects"));
            const QJsonObject entry = v.toObject();
            const json::ObjectReader er(entry, QStringLiteral("BulkResult.failed"));
            const qint64 fid = admin::lenientInt(entry.value(u"fid"));
            const QString error = er.text(QStringLiteral("error"), QStringLiteral("failed"));
            // A linear search over pairs keeps the order of the reply, which a hash would lose.
            auto it = std::find_if(b.failed.begin(), b.failed.end(), [fid](const auto &p) { return p.first == fid; });
            if (it != b.failed.end())
                it->second = error;
            else
                b.failed.append({fid, error});
        }
    }
    return b;
}

} // namespace wavorly
