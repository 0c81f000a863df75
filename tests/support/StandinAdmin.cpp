#include "StandinAdmin.h"

#include "StandinServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace wavorly::test {

struct StandinAdmin::State
{
    mutable QMutex mutex;
    AdminOptions options;
    QMap<qint64, QJsonObject> candidates; // by facility id, in list order
    QHash<qint64, QJsonArray> logs;
    QMap<qint64, QJsonObject> groups;      // by id, in list order
    QHash<QString, QJsonObject> stations;  // the members' catalogue records
    StandinConfig config;
    QHash<QString, QJsonObject> overrides; // by station uuid, as stored (with "updated_at")
    // Users' private stations shared with consent, by uuid; promoted ones also sit in `stations`.
    QMap<QString, QJsonObject> userStations;
    QHash<QString, QJsonObject> promoted; // uuid -> {"promoted_at", "promoted_from_user_id"}
};

namespace {

using State = StandinAdmin::State;

QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }
QString hoursAgo(int h) { return QDateTime::currentDateTimeUtc().addSecs(-3600 * h).toString(Qt::ISODate); }

QString streamUrl(const State &s, int n)
{
    const QString base = s.options.streamBase.isEmpty() ? QStringLiteral("http://127.0.0.1:9/demo") : s.options.streamBase;
    return base + QStringLiteral("?c=") + QString::number(n);
}

const char *const kCities[][2] = {{"San Francisco", "CA"}, {"Seattle", "WA"}, {"Austin", "TX"}, {"Boston", "MA"},
                                  {"Denver", "CO"},        {"Chicago", "IL"}, {"Atlanta", "GA"}, {"Portland", "OR"}};
const char *const kFormats[] = {"public radio", "news", "jazz", "classical", "college", "country", "talk"};

QString callSign(int n)
{
    const char first = n % 2 ? 'W' : 'K';
    QString letters;
    int v = n;
    for (int i = 0; i < 3; ++i) {
        letters += QChar(u'A' + v % 26);
        v /= 26;
    }
    return QChar::fromLatin1(first) + letters;
}

QJsonObject makeCandidate(const State &s, int n, const QString &status)
{
    const QString call = callSign(n);
    const auto &place = kCities[n % 8];
    const bool fm = n % 5 != 0;
    QJsonObject c{{QStringLiteral("fcc_facility_id"), 10000 + n},
                  {QStringLiteral("wikidata_qid"), QStringLiteral("Q") + QString::number(700000 + n * 7)},
                  {QStringLiteral("callsign"), call + (fm ? QStringLiteral("-FM") : QString())},
                  {QStringLiteral("label"), call + QStringLiteral(" Community Radio")},
                  {QStringLiteral("website"), QStringLiteral("https://www.") + call.toLower() + QStringLiteral(".example/")},
                  {QStringLiteral("website_override"), QJsonValue()},
                  {QStringLiteral("city"), QString::fromUtf8(place[0])},
                  {QStringLiteral("state"), QString::fromUtf8(place[1])},
                  {QStringLiteral("formats"), QJsonArray{QString::fromUtf8(kFormats[n % 7]), QString::fromUtf8(kFormats[(n + 3) % 7])}},
                  {QStringLiteral("frequency"), fm ? QString::number(88.1 + (n % 100) * 0.2, 'f', 1) : QString::number(540 + (n % 100) * 10)},
                  {QStringLiteral("band"), fm ? QStringLiteral("FM") : QStringLiteral("AM")},
                  {QStringLiteral("owner"), call + QStringLiteral(" Educational Foundation")},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("attempts"), 0},
                  {QStringLiteral("seeded_at"), hoursAgo(24 * 40 + n)}};
    if (status == u"resolved" || status == u"promoted" || status == u"matched") {
        c.insert(QStringLiteral("stream_url"), streamUrl(s, n));
        c.insert(QStringLiteral("resolver"), QStringLiteral("website"));
        c.insert(QStringLiteral("codec"), QStringLiteral("MP3"));
        c.insert(QStringLiteral("bitrate"), 128);
        // Held ones name themselves after a network, or not at all.
        if (status == u"resolved") {
            if (n % 4 != 3)
                c.insert(QStringLiteral("icy_name"), n % 2 ? QStringLiteral("Public Radio Network") : QStringLiteral("Hits 24/7"));
        } else {
            c.insert(QStringLiteral("icy_name"), call + QStringLiteral(" FM"));
        }
        c.insert(QStringLiteral("resolved_at"), hoursAgo(n % 30 + 1));
    }
    if (status == u"unresolved") {
        c.insert(QStringLiteral("attempts"), 1 + n % 3);
        c.insert(QStringLiteral("next_attempt_at"), QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate));
        c.insert(QStringLiteral("notes"), QStringLiteral("no live stream on the website\nhint: homepage https://www.") +
                                              call.toLower() + QStringLiteral(".example/listen)."));
    }
    if (status == u"promoted" || status == u"matched") {
        c.insert(QStringLiteral("stationuuid"), QStringLiteral("cand-station-") + QString::number(n));
        c.insert(QStringLiteral("station_name"), call + QStringLiteral(" FM"));
        c.insert(QStringLiteral("station_source"), status == u"promoted" ? QStringLiteral("us-seed") : QStringLiteral("radio-browser"));
        c.insert(QStringLiteral("station_listed"), n % 3 != 0);
    }
    if (status == u"rejected")
        c.insert(QStringLiteral("notes"), QStringLiteral("simulcast of a sister station"));
    return c;
}

QJsonObject makeStation(const State &s, const QString &uuid, int n, int k)
{
    const auto &place = kCities[n % 8];
    const QString base = callSign(n);
    QJsonObject st{{QStringLiteral("stationuuid"), uuid},
                   {QStringLiteral("name"), k == 0 ? base + QStringLiteral(" Radio") : base + QStringLiteral(" Radio ") + QString::number(k + 1)},
                   {QStringLiteral("favicon"), k == 1 ? QString() : QStringLiteral("https://img.example/") + base.toLower() + QStringLiteral(".png")},
                   {QStringLiteral("homepage"), QStringLiteral("https://") + base.toLower() + QStringLiteral(".example/") + (k ? QStringLiteral("home") : QString())},
                   {QStringLiteral("country"), QStringLiteral("The United States Of America")},
                   {QStringLiteral("countrycode"), QStringLiteral("US")},
                   {QStringLiteral("state"), QString::fromUtf8(place[1])},
                   {QStringLiteral("iso_3166_2"), QStringLiteral("US-") + QString::fromUtf8(place[1])},
                   {QStringLiteral("region"), QString::fromUtf8(place[1])},
                   {QStringLiteral("city"), k == 2 ? QString() : QString::fromUtf8(place[0])},
                   {QStringLiteral("language"), QStringLiteral("english")},
                   {QStringLiteral("tags"), k == 0 ? QJsonValue(QJsonArray{QStringLiteral("news"), QStringLiteral("talk")})
                                                   : QJsonValue(QStringLiteral("news,talk,public"))},
                   {QStringLiteral("description"), k == 0 ? QString() : QStringLiteral("Listener-supported radio")},
                   {QStringLiteral("url"), streamUrl(s, 500 + n)},
                   {QStringLiteral("url_resolved"), streamUrl(s, 500 + n) + (k == 1 ? QStringLiteral("&hq=1") : QString())},
                   {QStringLiteral("codec"), k == 1 ? QStringLiteral("AAC") : QStringLiteral("MP3")},
                   {QStringLiteral("bitrate"), k == 2 ? 0 : 64 * (k + 1)},
                   {QStringLiteral("votes"), (n * 37 + k * 11) % 900},
                   {QStringLiteral("health_status"), k == 2 ? QStringLiteral("timeout") : QStringLiteral("ok")},
                   {QStringLiteral("lastcheckok"), k == 2 ? 0 : 1},
                   {QStringLiteral("clickcount"), (n * 13 + k) % 400},
                   {QStringLiteral("source"), QStringLiteral("radio-browser")}};
    if (k != 2) {
        st.insert(QStringLiteral("geo_lat"), 37.77 + k * 0.01);
        st.insert(QStringLiteral("geo_long"), -122.41);
    }
    return st;
}

// The catalogue record a linked candidate points at, so its editor has something to inspect.
void addCandidateStation(State &s, const QJsonObject &c)
{
    const QString uuid = c.value(u"stationuuid").toString();
    if (uuid.isEmpty() || s.stations.contains(uuid))
        return;
    QJsonObject st = makeStation(s, uuid, int(c.value(u"fcc_facility_id").toInteger() % 1000), 0);
    st.insert(QStringLiteral("name"), c.value(u"station_name").toString());
    st.insert(QStringLiteral("city"), c.value(u"city"));
    st.insert(QStringLiteral("state"), c.value(u"state"));
    st.insert(QStringLiteral("homepage"), c.value(u"website"));
    st.insert(QStringLiteral("source"), c.value(u"station_source"));
    if (c.value(u"stream_url").isString()) {
        st.insert(QStringLiteral("url"), c.value(u"stream_url"));
        st.insert(QStringLiteral("url_resolved"), c.value(u"stream_url"));
    }
    s.stations.insert(uuid, st);
}

void addGroup(State &s, qint64 id, const QString &dupClass, const QString &status)
{
    const int n = int(id);
    const int count = 2 + n % 2;
    QJsonArray members;
    QString canonical;
    for (int k = 0; k < count; ++k) {
        const QString uuid = QStringLiteral("dup%1-%2").arg(id).arg(k);
        QJsonObject st = makeStation(s, uuid, n, k);
        if (dupClass == u"exact_url") {
            st.insert(QStringLiteral("name"), callSign(n) + QStringLiteral(" Radio"));
            st.insert(QStringLiteral("url_resolved"), streamUrl(s, 500 + n));
        }
        s.stations.insert(uuid, st);
        if (k == 0)
            canonical = uuid;
    }
    QJsonObject g{{QStringLiteral("id"), id},
                  {QStringLiteral("class"), dupClass},
                  {QStringLiteral("canonical"), canonical},
                  {QStringLiteral("status"), status},
                  {QStringLiteral("key"), streamUrl(s, 500 + n)},
                  {QStringLiteral("decided_at"), status == u"pending" ? QJsonValue() : QJsonValue(hoursAgo(n % 50 + 1))},
                  {QStringLiteral("notes"), n % 7 == 0 ? QJsonValue(QStringLiteral("same stream, one listed twice")) : QJsonValue()}};
    (void)members;
    s.groups.insert(id, g);
}

QJsonObject groupJson(const State &s, const QJsonObject &g)
{
    QJsonObject out = g;
    QJsonArray members;
    const QString prefix = QStringLiteral("dup%1-").arg(g.value(u"id").toInteger());
    for (int k = 0; k < 3; ++k) {
        const QString uuid = prefix + QString::number(k);
        if (!s.stations.contains(uuid))
            break;
        const QJsonObject st = s.stations.value(uuid);
        members.append(QJsonObject{{QStringLiteral("stationuuid"), uuid},
                                   {QStringLiteral("name"), st.value(u"name")},
                                   {QStringLiteral("votes"), st.value(u"votes")},
                                   {QStringLiteral("bitrate"), st.value(u"bitrate")},
                                   {QStringLiteral("url"), st.value(u"url_resolved")},
                                   {QStringLiteral("is_canonical"), uuid == g.value(u"canonical").toString()}});
    }
    out.insert(QStringLiteral("members"), members);
    return out;
}

QJsonObject overrideRow(std::initializer_list<std::pair<const char *, QJsonValue>> fields, int hoursOld)
{
    QJsonObject o;
    for (const auto &[key, value] : fields)
        o.insert(QString::fromLatin1(key), value);
    o.insert(QStringLiteral("updated_at"), hoursAgo(hoursOld));
    return o;
}

// A few hand edits, users' stations waiting for promotion and two already promoted, so every
// editorial list has rows.
void seedEditorial(State &s)
{
    for (const QJsonObject &st : std::as_const(s.options.catalogueStations))
        if (!s.stations.contains(st.value(u"stationuuid").toString()))
            s.stations.insert(st.value(u"stationuuid").toString(), st);
    auto edit = [&s](const QString &uuid, QJsonObject o) {
        if (s.stations.contains(uuid))
            s.overrides.insert(uuid, o);
    };
    edit(QStringLiteral("dup1-0"), overrideRow({{"name", QStringLiteral("KBAA Public Radio")},
                                                {"tags_add", QJsonArray{QStringLiteral("jazz")}},
                                                {"tags_remove", QJsonArray{QStringLiteral("talk")}},
                                                {"notes", QStringLiteral("Upstream spells the name in capitals")}}, 3));
    edit(QStringLiteral("dup2-1"), overrideRow({{"hidden", true}, {"notes", QStringLiteral("Dead since spring")}}, 26));
    edit(QStringLiteral("dup3-1"), overrideRow({{"merged_into", QStringLiteral("dup3-0")}}, 49));
    edit(QStringLiteral("dup4-0"), overrideRow({{"url", streamUrl(s, 904)},
                                                {"geo_lat", 40.0},
                                                {"geo_long", -73.985428},
                                                {"city", QStringLiteral("New York")}}, 75));
    edit(QStringLiteral("dup5-0"), overrideRow({{"notes", QStringLiteral("Checked by hand; leave as it is")}}, 120));
    if (!s.options.catalogueStations.isEmpty())
        edit(s.options.catalogueStations.first().value(u"stationuuid").toString(),
             overrideRow({{"description", QStringLiteral("The demo station, described by an editor")}}, 8));

    const char *const names[] = {"Kitchen Radio Lisbon", "Night Owl Jazz", "Radio Bairro", "Harbour FM",
                                 "Old Town Classics", "Campus Beat", "Late Shift Talk", "Gardeners' Hour"};
    for (int i = 0; i < 8; ++i) {
        const QString uuid = QStringLiteral("user-station-%1").arg(i + 1);
        QJsonObject st{{QStringLiteral("stationuuid"), uuid},
                       {QStringLiteral("name"), QString::fromUtf8(names[i])},
                       {QStringLiteral("url"), i % 3 == 2 ? QStringLiteral("http://127.0.0.1:9/closed") : streamUrl(s, 950 + i)},
                       {QStringLiteral("homepage"), QStringLiteral("https://user%1.example/").arg(i + 1)},
                       {QStringLiteral("country"), i % 2 ? QStringLiteral("Portugal") : QStringLiteral("Germany")},
                       {QStringLiteral("countrycode"), i % 2 ? QStringLiteral("PT") : QStringLiteral("DE")},
                       {QStringLiteral("tags"), i % 2 ? QStringLiteral("jazz,late night") : QStringLiteral("local,talk")},
                       {QStringLiteral("codec"), QStringLiteral("MP3")},
                       {QStringLiteral("bitrate"), 128},
                       {QStringLiteral("last_update"), hoursAgo(24 * (i + 1))},
                       {QStringLiteral("user_id"), i == 5 ? QStringLiteral("u-42") : QStringLiteral("7f3c2a91-%1e4b-4d1c-9a77-0c1d2e3f4a5b").arg(i)}};
        s.userStations.insert(uuid, st);
        if (i >= 6) {
            QJsonObject raw = st;
            raw.insert(QStringLiteral("source"), QStringLiteral("local"));
            raw.insert(QStringLiteral("health_status"), QStringLiteral("ok"));
            raw.insert(QStringLiteral("lastcheckok"), 1);
            s.stations.insert(uuid, raw);
            s.promoted.insert(uuid, QJsonObject{{QStringLiteral("promoted_at"), hoursAgo(30 * i)},
                                                {QStringLiteral("promoted_from_user_id"), st.value(u"user_id")}});
        }
    }
}

void seed(State &s)
{
    int n = 0;
    const QList<std::pair<QString, int>> plan = {{QStringLiteral("resolved"), s.options.heldCandidates},
                                                 {QStringLiteral("new"), 8},
                                                 {QStringLiteral("unresolved"), 9},
                                                 {QStringLiteral("promoted"), 6},
                                                 {QStringLiteral("matched"), 5},
                                                 {QStringLiteral("rejected"), 4}};
    for (const auto &[status, count] : plan) {
        for (int i = 0; i < count; ++i, ++n) {
            QJsonObject c = makeCandidate(s, n, status);
            const qint64 fid = c.value(u"fcc_facility_id").toInteger();
            s.candidates.insert(fid, c);
            addCandidateStation(s, c);
            s.logs[fid].append(QJsonObject{{QStringLiteral("at"), c.value(u"seeded_at")},
                                           {QStringLiteral("event"), QStringLiteral("seeded")},
                                           {QStringLiteral("actor"), QStringLiteral("resolver")},
                                           {QStringLiteral("detail"), c.value(u"wikidata_qid")}});
        }
    }
    qint64 id = 1;
    for (int i = 0; i < s.options.pendingGroups; ++i)
        addGroup(s, id++, QStringLiteral("exact_url_named"), QStringLiteral("pending"));
    for (int i = 0; i < 12; ++i)
        addGroup(s, id++, QStringLiteral("near_name"), QStringLiteral("pending"));
    for (int i = 0; i < 7; ++i)
        addGroup(s, id++, QStringLiteral("exact_url"), QStringLiteral("pending"));
    for (const char *status : {"confirmed", "rejected", "auto_merged", "undone", "confirmed", "auto_merged"})
        addGroup(s, id++, QStringLiteral("exact_url_named"), QString::fromLatin1(status));
    seedEditorial(s);
}

bool contains(const QJsonObject &o, const QStringList &keys, const QString &q)
{
    for (const QString &k : keys)
        if (o.value(k).toString().contains(q, Qt::CaseInsensitive))
            return true;
    return false;
}

QByteArray compact(const QJsonValue &v)
{
    return v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                       : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
}
StandinResponse ok(const QJsonValue &v) { return StandinResponse::json(compact(v)); }

std::optional<QJsonObject> body(const RecordedRequest &r)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QJsonArray page(const QList<QJsonObject> &rows, const RecordedRequest &r)
{
    const int limit = std::clamp(r.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("50")).toInt(), 0, 500);
    const int offset = std::max(0, r.queryValue(QStringLiteral("offset")).value_or(QStringLiteral("0")).toInt());
    QJsonArray out;
    for (int i = offset; i < rows.size() && i < offset + limit; ++i)
        out.append(rows[i]);
    return out;
}

void log(State &s, qint64 fid, const QString &event, const QString &actor, const QJsonValue &detail)
{
    s.logs[fid].append(QJsonObject{{QStringLiteral("at"), now()},
                                   {QStringLiteral("event"), event},
                                   {QStringLiteral("actor"), actor},
                                   {QStringLiteral("detail"), detail}});
}

bool isLinked(const QJsonObject &c)
{
    const QString st = c.value(u"status").toString();
    return st == u"promoted" || st == u"matched";
}

void linkToCatalogue(QJsonObject &c)
{
    const qint64 fid = c.value(u"fcc_facility_id").toInteger();
    c.insert(QStringLiteral("status"), QStringLiteral("promoted"));
    c.insert(QStringLiteral("stationuuid"), QStringLiteral("cand-station-") + QString::number(fid));
    c.insert(QStringLiteral("station_name"), c.value(u"icy_name").isString() ? c.value(u"icy_name") : c.value(u"label"));
    c.insert(QStringLiteral("station_source"), QStringLiteral("us-seed"));
    c.insert(QStringLiteral("station_listed"), true);
}

StandinResponse candidates(State &s, const RecordedRequest &r, const QList<QByteArray> &parts)
{
    if (parts.size() == 1 && r.method == "GET") {
        const QString status = r.queryValue(QStringLiteral("status")).value_or(QStringLiteral("resolved"));
        const QString q = r.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
        QList<QJsonObject> rows;
        for (const QJsonObject &c : std::as_const(s.candidates))
            if ((status == u"all" || c.value(u"status").toString() == status) &&
                (q.isEmpty() || contains(c, {QStringLiteral("callsign"), QStringLiteral("label"), QStringLiteral("city"),
                                             QStringLiteral("state"), QStringLiteral("website"), QStringLiteral("stream_url")}, q)))
                rows.append(c);
        return ok(page(rows, r));
    }
    if (parts.size() == 2 && parts[1] == "stats" && r.method == "GET") {
        QMap<QString, int> counts;
        for (const QJsonObject &c : std::as_const(s.candidates))
            counts[c.value(u"status").toString()] += 1;
        QJsonArray out;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            out.append(QJsonObject{{QStringLiteral("status"), it.key()}, {QStringLiteral("count"), it.value()}});
        return ok(out);
    }
    if (parts.size() == 2 && parts[1] == "bulk" && r.method == "POST") {
        const std::optional<QJsonObject> b = body(r);
        if (!b || !b->value(u"fids").isArray())
            return jsonError("fids required", 400);
        const QString action = b->value(u"action").toString();
        if (action != u"promote" && action != u"reject")
            return jsonError("unknown action", 400);
        QJsonArray okIds, failed;
        for (const QJsonValue &v : b->value(u"fids").toArray()) {
            const qint64 fid = v.toInteger();
            auto it = s.candidates.find(fid);
            QString error;
            if (it == s.candidates.end())
                error = QStringLiteral("not found");
            else if (action == u"promote" && it->value(u"status").toString() != u"resolved")
                error = QStringLiteral("not held");
            else if (action == u"reject" && isLinked(*it))
                error = QStringLiteral("already linked");
            if (!error.isEmpty()) {
                failed.append(QJsonObject{{QStringLiteral("fid"), fid}, {QStringLiteral("error"), error}});
                continue;
            }
            if (action == u"promote") {
                linkToCatalogue(*it);
                log(s, fid, QStringLiteral("promoted"), QStringLiteral("admin"), QStringLiteral("bulk"));
            } else {
                it->insert(QStringLiteral("status"), QStringLiteral("rejected"));
                if (b->value(u"notes").isString())
                    it->insert(QStringLiteral("notes"), b->value(u"notes"));
                log(s, fid, QStringLiteral("rejected"), QStringLiteral("admin"), b->value(u"notes"));
            }
            okIds.append(fid);
        }
        return ok(QJsonObject{{QStringLiteral("ok"), okIds}, {QStringLiteral("failed"), failed}});
    }
    bool isNumber = false;
    const qint64 fid = parts.size() == 3 ? parts[1].toLongLong(&isNumber) : 0;
    if (!isNumber)
        return jsonError("not found", 404);
    auto it = s.candidates.find(fid);
    if (it == s.candidates.end())
        return jsonError("candidate not found", 404);
    const QByteArray &what = parts[2];
    QJsonObject &c = *it;
    if (what == "log" && r.method == "GET")
        return ok(s.logs.value(fid));
    const std::optional<QJsonObject> b = body(r);
    if (!b)
        return jsonError("a JSON object body is required", 400);
    if (what == "reject" && r.method == "POST") {
        if (isLinked(c))
            return jsonError("a linked candidate cannot be rejected", 409);
        c.insert(QStringLiteral("status"), QStringLiteral("rejected"));
        if (b->contains(u"notes"))
            c.insert(QStringLiteral("notes"), b->value(u"notes"));
        log(s, fid, QStringLiteral("rejected"), QStringLiteral("admin"), b->value(u"notes"));
        return ok(c);
    }
    if (what == "promote" && r.method == "POST") {
        if (c.value(u"status").toString() != u"resolved")
            return jsonError("only held candidates can be added", 409);
        linkToCatalogue(c);
        log(s, fid, QStringLiteral("promoted"), QStringLiteral("admin"), c.value(u"stationuuid"));
        return ok(c);
    }
    if (what == "resolve" && r.method == "POST") {
        if (isLinked(c))
            return jsonError("already in the catalog", 409);
        const QJsonValue site = c.value(u"website_override").isString() ? c.value(u"website_override") : c.value(u"website");
        // The demo resolver finds a stream for the even facility ids, and never one that names the call sign.
        if (fid % 2 == 0 || c.value(u"stream_url").isString()) {
            if (!c.value(u"stream_url").isString())
                c.insert(QStringLiteral("stream_url"), streamUrl(s, int(fid)));
            c.insert(QStringLiteral("status"), QStringLiteral("resolved"));
            c.insert(QStringLiteral("resolver"), QStringLiteral("website"));
            c.insert(QStringLiteral("resolved_at"), now());
            log(s, fid, QStringLiteral("held"), QStringLiteral("resolver"), c.value(u"stream_url"));
        } else {
            c.insert(QStringLiteral("status"), QStringLiteral("unresolved"));
            c.insert(QStringLiteral("attempts"), c.value(u"attempts").toInteger() + 1);
            c.insert(QStringLiteral("next_attempt_at"), QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate));
            log(s, fid, QStringLiteral("no stream"), QStringLiteral("resolver"), site);
        }
        return ok(c);
    }
    if (what == "website" && r.method == "PUT") {
        const QJsonValue url = b->value(u"url");
        if (!url.isNull() && !(url.isString() && QUrl(url.toString()).scheme().startsWith(u"http")))
            return jsonError("url must be an http(s) URL or null", 400);
        c.insert(QStringLiteral("website_override"), url.isString() && !url.toString().isEmpty() ? url : QJsonValue());
        log(s, fid, QStringLiteral("website set"), QStringLiteral("admin"), url);
        return ok(c);
    }
    if (what == "stream" && r.method == "PUT") {
        const QString url = b->value(u"url").toString();
        const QUrl parsed(url);
        if (!(parsed.scheme() == u"http" || parsed.scheme() == u"https") || parsed.host().isEmpty())
            return jsonError("stream URL did not answer as audio", 422);
        c.insert(QStringLiteral("stream_url"), url);
        c.insert(QStringLiteral("resolver"), QStringLiteral("manual"));
        c.insert(QStringLiteral("codec"), QStringLiteral("MP3"));
        c.insert(QStringLiteral("bitrate"), 128);
        linkToCatalogue(c);
        log(s, fid, QStringLiteral("stream set"), QStringLiteral("admin"), url);
        return ok(c);
    }
    return jsonError("not found", 404);
}

StandinResponse dups(State &s, const RecordedRequest &r, const QList<QByteArray> &parts)
{
    if (parts.size() == 1 && r.method == "GET") {
        const QString status = r.queryValue(QStringLiteral("status")).value_or(QStringLiteral("pending"));
        const QString dupClass = r.queryValue(QStringLiteral("class")).value_or(QString());
        const QString q = r.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
        QList<QJsonObject> rows;
        for (const QJsonObject &g : std::as_const(s.groups)) {
            if ((status != u"all" && g.value(u"status").toString() != status) ||
                (!dupClass.isEmpty() && g.value(u"class").toString() != dupClass))
                continue;
            const QJsonObject full = groupJson(s, g);
            bool hit = q.isEmpty();
            for (const QJsonValue &m : full.value(u"members").toArray())
                hit = hit || contains(m.toObject(), {QStringLiteral("name"), QStringLiteral("url")}, q);
            if (hit)
                rows.append(full);
        }
        return ok(page(rows, r));
    }
    if (parts.size() == 2 && parts[1] == "stats" && r.method == "GET") {
        QMap<std::pair<QString, QString>, int> counts;
        for (const QJsonObject &g : std::as_const(s.groups))
            counts[{g.value(u"class").toString(), g.value(u"status").toString()}] += 1;
        QJsonArray out;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            out.append(QJsonObject{{QStringLiteral("class"), it.key().first},
                                   {QStringLiteral("status"), it.key().second},
                                   {QStringLiteral("groups"), it.value()},
                                   {QStringLiteral("members"), it.value() * 2}});
        return ok(out);
    }
    bool isNumber = false;
    const qint64 id = parts.size() == 3 ? parts[1].toLongLong(&isNumber) : 0;
    if (!isNumber)
        return jsonError("not found", 404);
    auto it = s.groups.find(id);
    if (it == s.groups.end())
        return jsonError("group not found", 404);
    QJsonObject &g = *it;
    const QByteArray &what = parts[2];
    const QString status = g.value(u"status").toString();
    if (what == "members" && r.method == "GET") {
        QJsonArray out;
        for (const QJsonValue &m : groupJson(s, g).value(u"members").toArray())
            out.append(s.stations.value(m.toObject().value(u"stationuuid").toString()));
        return ok(out);
    }
    const std::optional<QJsonObject> b = body(r);
    if (!b || r.method != "POST")
        return jsonError("a JSON object body is required", 400);
    auto decide = [&](const QString &next) {
        g.insert(QStringLiteral("status"), next);
        g.insert(QStringLiteral("decided_at"), now());
        return ok(groupJson(s, g));
    };
    if (what == "confirm") {
        if (status != u"pending" && status != u"rejected" && status != u"undone")
            return jsonError("this group cannot be confirmed now", 409);
        if (b->value(u"canonical").isString()) {
            const QString canonical = b->value(u"canonical").toString();
            if (!s.stations.contains(canonical) || !canonical.startsWith(QStringLiteral("dup%1-").arg(id)))
                return jsonError("canonical is not a member of this group", 400);
            g.insert(QStringLiteral("canonical"), canonical);
        }
        return decide(QStringLiteral("confirmed"));
    }
    if (what == "reject") {
        if (status != u"pending")
            return jsonError("only pending groups can be rejected", 409);
        if (b->value(u"notes").isString())
            g.insert(QStringLiteral("notes"), b->value(u"notes"));
        return decide(QStringLiteral("rejected"));
    }
    if (what == "undo") {
        if (status != u"confirmed" && status != u"auto_merged" && status != u"rejected")
            return jsonError("only merged or rejected groups can be undone", 409);
        return decide(QStringLiteral("undone"));
    }
    return jsonError("not found", 404);
}

QJsonObject overview(const State &s)
{
    QMap<std::pair<QString, QString>, int> dupCounts;
    for (const QJsonObject &g : std::as_const(s.groups))
        dupCounts[{g.value(u"status").toString(), g.value(u"class").toString()}] += 1;
    QJsonArray dupsOut;
    for (auto it = dupCounts.cbegin(); it != dupCounts.cend(); ++it)
        dupsOut.append(QJsonObject{{QStringLiteral("status"), it.key().first},
                                   {QStringLiteral("class"), it.key().second},
                                   {QStringLiteral("groups"), it.value()}});
    QMap<QString, int> byStatus;
    for (const QJsonObject &c : std::as_const(s.candidates))
        byStatus[c.value(u"status").toString()] += 1;
    QJsonArray candOut;
    for (auto it = byStatus.cbegin(); it != byStatus.cend(); ++it)
        candOut.append(QJsonObject{{QStringLiteral("status"), it.key()}, {QStringLiteral("count"), it.value()}});
    auto entry = [](const char *key, const char *name, int count) {
        return QJsonObject{{QString::fromLatin1(key), QString::fromLatin1(name)}, {QStringLiteral("count"), count}};
    };
    return QJsonObject{
        {QStringLiteral("catalog"),
         QJsonObject{{QStringLiteral("total"), 48213},
                     {QStringLiteral("listed"), 41877},
                     {QStringLiteral("sources"),
                      QJsonArray{QJsonObject{{QStringLiteral("source"), QStringLiteral("radio-browser")}, {QStringLiteral("total"), 46950}, {QStringLiteral("listed"), 40790}},
                                 QJsonObject{{QStringLiteral("source"), QStringLiteral("us-seed")}, {QStringLiteral("total"), 1201}, {QStringLiteral("listed"), 1040}},
                                 QJsonObject{{QStringLiteral("source"), QStringLiteral("local")}, {QStringLiteral("total"), 62}, {QStringLiteral("listed"), 47}}}},
                     {QStringLiteral("unlisted_by"),
                      QJsonArray{entry("reason", "hidden", 312), entry("reason", "merged", 2208),
                                 entry("reason", "health:timeout", 1480), entry("reason", "health:http_404", 903),
                                 entry("reason", "health:not_audio", 211), entry("reason", "health:tls", 58),
                                 entry("reason", "health:dns", 41), entry("reason", "upstream:failed", 990),
                                 entry("reason", "upstream:unknown", 133)}}}},
        {QStringLiteral("health"),
         QJsonObject{{QStringLiteral("by_status"),
                      QJsonArray{entry("status", "ok", 41877), entry("status", "timeout", 1480), entry("status", "http_404", 903),
                                 entry("status", "not_audio", 211), entry("status", "tls", 58), entry("status", "dns", 41)}},
                     {QStringLiteral("icy"), QJsonObject{{QStringLiteral("yes"), 30112}, {QStringLiteral("no"), 9870}, {QStringLiteral("unknown"), 1895}}},
                     {QStringLiteral("last_checked_at"), hoursAgo(0)},
                     {QStringLiteral("checked_24h"), 6120}}},
        {QStringLiteral("dups"), dupsOut},
        {QStringLiteral("candidates"),
         QJsonObject{{QStringLiteral("by_status"), candOut},
                     {QStringLiteral("promoted_24h"), 4},
                     {QStringLiteral("matched_24h"), 2},
                     {QStringLiteral("held_24h"), 9},
                     {QStringLiteral("last_activity"), hoursAgo(5)}}},
        {QStringLiteral("overrides"), QJsonObject{{QStringLiteral("count"), qint64(s.overrides.size())}, {QStringLiteral("updated_at"), hoursAgo(3)}}},
        {QStringLiteral("generated_at"), now()}};
}

// ---- Editorial lists, the station inspector and overrides

const QStringList &overrideTextKeys()
{
    static const QStringList keys = {QStringLiteral("name"),    QStringLiteral("url"),        QStringLiteral("url_resolved"),
                                     QStringLiteral("homepage"), QStringLiteral("favicon"),   QStringLiteral("country"),
                                     QStringLiteral("countrycode"), QStringLiteral("iso_3166_2"), QStringLiteral("state"),
                                     QStringLiteral("city"),    QStringLiteral("language"),   QStringLiteral("description")};
    return keys;
}

QStringList tagsOf(const QJsonValue &tags)
{
    QStringList out;
    const QStringList items = tags.isArray() ? [&] {
        QStringList l;
        for (const QJsonValue &v : tags.toArray())
            l.append(v.toString());
        return l;
    }()
                                             : tags.toString().split(u',');
    for (const QString &t : items)
        if (!t.trimmed().isEmpty() && !out.contains(t.trimmed().toLower()))
            out.append(t.trimmed().toLower());
    return out;
}

bool filled(const QJsonValue &v) { return (v.isString() && !v.toString().trimmed().isEmpty()) || v.isDouble(); }

bool healthy(const QJsonObject &raw)
{
    const QString h = raw.value(u"health_status").toString();
    return h.isEmpty() || h == u"ok";
}

// What the catalogue serves: upstream with the override laid over it.
QJsonObject effectiveOf(const State &s, const QString &uuid)
{
    const QJsonObject raw = s.stations.value(uuid);
    if (raw.isEmpty())
        return {};
    QJsonObject e = raw;
    const QJsonObject o = s.overrides.value(uuid);
    for (const QString &k : overrideTextKeys())
        if (filled(o.value(k)))
            e.insert(k, o.value(k).toString().trimmed());
    for (const char *k : {"geo_lat", "geo_long"}) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (v.isDouble())
            e.insert(QLatin1String(k), v);
        else if (filled(v))
            e.insert(QLatin1String(k), v.toString().toDouble());
    }
    QStringList tags = tagsOf(raw.value(u"tags"));
    for (const QString &t : tagsOf(o.value(u"tags_remove")))
        tags.removeAll(t);
    for (const QString &t : tagsOf(o.value(u"tags_add")))
        if (!tags.contains(t))
            tags.append(t);
    e.insert(QStringLiteral("tags"), tags.join(u','));
    e.insert(QStringLiteral("tags_arr"), QJsonArray::fromStringList(tags));
    const bool hidden = o.value(u"hidden").toBool();
    const QJsonValue merged = filled(o.value(u"merged_into")) ? o.value(u"merged_into") : QJsonValue();
    e.insert(QStringLiteral("hidden"), hidden);
    e.insert(QStringLiteral("merged_into"), merged);
    e.insert(QStringLiteral("listed"), !hidden && merged.isNull() && healthy(raw));
    return e;
}

QJsonObject healthOf(const QJsonObject &raw, int n)
{
    const bool ok = healthy(raw);
    QJsonObject h{{QStringLiteral("status"), ok ? QStringLiteral("ok") : raw.value(u"health_status").toString()},
                  {QStringLiteral("http_status"), ok ? QJsonValue(200) : QJsonValue()},
                  {QStringLiteral("checked_at"), hoursAgo(1 + n % 5)},
                  {QStringLiteral("last_ok_at"), ok ? QJsonValue(hoursAgo(1 + n % 5)) : QJsonValue(hoursAgo(24 * 9))},
                  {QStringLiteral("fail_count"), ok ? 0 : 4}};
    h.insert(QStringLiteral("detail"), ok ? QStringLiteral("audio/mpeg, first bytes in 180 ms")
                                          : QStringLiteral("no answer within 10 s"));
    return h;
}

QJsonValue nullIfEmpty(const QJsonValue &v) { return filled(v) || v.isBool() || v.isArray() ? v : QJsonValue(); }

QList<QJsonObject> editorialRows(const State &s, const QString &list)
{
    QList<QJsonObject> rows;
    QStringList uuids = s.overrides.keys();
    std::sort(uuids.begin(), uuids.end(), [&s](const QString &a, const QString &b) {
        return s.overrides.value(a).value(u"updated_at").toString() > s.overrides.value(b).value(u"updated_at").toString();
    });
    for (const QString &uuid : std::as_const(uuids)) {
        const QJsonObject o = s.overrides.value(uuid);
        const QJsonObject e = effectiveOf(s, uuid);
        const QJsonObject raw = s.stations.value(uuid);
        if (list == u"overrides") {
            QJsonObject row;
            for (auto it = o.begin(); it != o.end(); ++it)
                row.insert(it.key(), nullIfEmpty(it.value()));
            row.insert(QStringLiteral("stationuuid"), uuid);
            row.insert(QStringLiteral("effective_name"), e.value(u"name"));
            row.insert(QStringLiteral("listed"), e.value(u"listed"));
            rows.append(row);
        } else if (list == u"hidden" && o.value(u"hidden").toBool()) {
            rows.append(QJsonObject{{QStringLiteral("stationuuid"), uuid}, {QStringLiteral("name"), e.value(u"name")},
                                    {QStringLiteral("url"), e.value(u"url")}, {QStringLiteral("country"), e.value(u"country")},
                                    {QStringLiteral("health_status"), raw.value(u"health_status")}});
        } else if (list == u"merged" && filled(o.value(u"merged_into"))) {
            const QString into = o.value(u"merged_into").toString();
            rows.append(QJsonObject{{QStringLiteral("stationuuid"), uuid}, {QStringLiteral("name"), e.value(u"name")},
                                    {QStringLiteral("url"), e.value(u"url")},
                                    {QStringLiteral("canonical_name"), effectiveOf(s, into).value(u"name")},
                                    {QStringLiteral("merged_into"), into}});
        }
    }
    if (list == u"promoted" || list == u"promotable") {
        for (const QJsonObject &st : std::as_const(s.userStations)) {
            const QString uuid = st.value(u"stationuuid").toString();
            const bool isPromoted = s.promoted.contains(uuid);
            if (list == u"promoted" && isPromoted) {
                const QJsonObject p = s.promoted.value(uuid);
                rows.append(QJsonObject{{QStringLiteral("stationuuid"), uuid}, {QStringLiteral("name"), st.value(u"name")},
                                        {QStringLiteral("url"), st.value(u"url")},
                                        {QStringLiteral("listed"), effectiveOf(s, uuid).value(u"listed")},
                                        {QStringLiteral("promoted_at"), p.value(u"promoted_at")},
                                        {QStringLiteral("promoted_from_user_id"), p.value(u"promoted_from_user_id")}});
            } else if (list == u"promotable" && !isPromoted) {
                QJsonObject row;
                for (const char *k : {"stationuuid", "name", "url", "country", "tags", "last_update", "user_id"})
                    row.insert(QLatin1String(k), st.value(QLatin1String(k)));
                rows.append(row);
            }
        }
    }
    return rows;
}

QList<QJsonObject> searchRows(const State &s, const QString &q)
{
    QStringList uuids = s.stations.keys();
    std::sort(uuids.begin(), uuids.end());
    QList<QJsonObject> rows;
    for (const QString &uuid : std::as_const(uuids)) {
        const QJsonObject raw = s.stations.value(uuid);
        if (!uuid.contains(q, Qt::CaseInsensitive) &&
            !contains(raw, {QStringLiteral("name"), QStringLiteral("url"), QStringLiteral("homepage")}, q) &&
            !contains(effectiveOf(s, uuid), {QStringLiteral("name")}, q))
            continue;
        const QJsonObject e = effectiveOf(s, uuid);
        rows.append(QJsonObject{{QStringLiteral("stationuuid"), uuid}, {QStringLiteral("name"), e.value(u"name")},
                                {QStringLiteral("url"), e.value(u"url")}, {QStringLiteral("listed"), e.value(u"listed")},
                                {QStringLiteral("hidden"), e.value(u"hidden")}, {QStringLiteral("merged_into"), e.value(u"merged_into")},
                                {QStringLiteral("health_status"), raw.value(u"health_status")},
                                {QStringLiteral("source"), raw.value(u"source")}, {QStringLiteral("country"), e.value(u"country")},
                                {QStringLiteral("overridden"), s.overrides.contains(uuid)}});
    }
    return rows;
}

QJsonObject inspectorOf(const State &s, const QString &uuid)
{
    const QJsonObject raw = s.stations.value(uuid);
    QJsonArray merged;
    for (auto it = s.overrides.cbegin(); it != s.overrides.cend(); ++it)
        if (it.value().value(u"merged_into").toString() == uuid)
            merged.append(QJsonObject{{QStringLiteral("stationuuid"), it.key()},
                                      {QStringLiteral("name"), s.stations.value(it.key()).value(u"name")}});
    QJsonValue mine;
    if (s.userStations.contains(uuid)) {
        const QJsonObject st = s.userStations.value(uuid);
        mine = QJsonObject{{QStringLiteral("user_id"), st.value(u"user_id")}, {QStringLiteral("name"), st.value(u"name")},
                           {QStringLiteral("url"), st.value(u"url")},
                           {QStringLiteral("promoted_to"), s.promoted.contains(uuid) ? QJsonValue(uuid) : QJsonValue()}};
    }
    return QJsonObject{{QStringLiteral("raw"), raw.isEmpty() ? QJsonValue() : QJsonValue(raw)},
                       {QStringLiteral("effective"), raw.isEmpty() ? QJsonValue() : QJsonValue(effectiveOf(s, uuid))},
                       {QStringLiteral("health"), raw.isEmpty() ? QJsonValue() : QJsonValue(healthOf(raw, int(qHash(uuid) % 97)))},
                       {QStringLiteral("my_station"), mine},
                       {QStringLiteral("merged_duplicates"), merged},
                       {QStringLiteral("override"), s.overrides.contains(uuid) ? QJsonValue(s.overrides.value(uuid)) : QJsonValue()}};
}

// A whole override replaces the old one; one that overrides nothing is no override at all.
StandinResponse putOverride(State &s, const QString &uuid, const RecordedRequest &r)
{
    const std::optional<QJsonObject> b = body(r);
    if (!b)
        return jsonError("a JSON object body is required", 400);
    for (const char *k : {"tags_add", "tags_remove"})
        if (b->contains(QLatin1String(k)) && !b->value(QLatin1String(k)).isArray())
            return jsonError("tags_add and tags_remove must be lists", 400);
    const QString code = b->value(u"countrycode").toString().trimmed();
    if (!code.isEmpty() && (code.size() != 2 || !code.at(0).isLetter() || !code.at(1).isLetter()))
        return jsonError("countrycode must be two letters", 400);
    for (const char *k : {"geo_lat", "geo_long"}) {
        const QJsonValue v = b->value(QLatin1String(k));
        bool number = true;
        if (v.isString() && !v.toString().trimmed().isEmpty())
            v.toString().trimmed().toDouble(&number);
        if (!number)
            return QString::fromLatin1(k) == u"geo_lat" ? jsonError("geo_lat must be a number", 400)
                                                        : jsonError("geo_long must be a number", 400);
    }
    const QString into = b->value(u"merged_into").toString().trimmed();
    if (into == uuid)
        return jsonError("a station cannot be merged into itself", 400);
    if (!into.isEmpty() && !s.stations.contains(into))
        return jsonError("merged_into names no station", 400);
    bool any = b->value(u"hidden").toBool() || !into.isEmpty() || filled(b->value(u"notes"));
    for (const QString &k : overrideTextKeys())
        any = any || filled(b->value(k));
    for (const char *k : {"geo_lat", "geo_long"})
        any = any || filled(b->value(QLatin1String(k)));
    for (const char *k : {"tags_add", "tags_remove"})
        any = any || !b->value(QLatin1String(k)).toArray().isEmpty();
    if (!any) {
        s.overrides.remove(uuid);
        return ok(QJsonObject{{QStringLiteral("override"), QJsonValue()}});
    }
    QJsonObject stored = *b;
    stored.insert(QStringLiteral("updated_at"), now());
    s.overrides.insert(uuid, stored);
    return ok(QJsonObject{{QStringLiteral("override"), stored}, {QStringLiteral("effective"), effectiveOf(s, uuid)}});
}

StandinResponse stations(State &s, const RecordedRequest &r, const QList<QByteArray> &parts)
{
    if (parts.size() < 2)
        return jsonError("not found", 404);
    const QString name = QUrl::fromPercentEncoding(parts[1]);
    if (parts.size() == 2 && r.method == "GET") {
        if (name == u"search") {
            const QString q = r.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
            if (q.size() < 2)
                return jsonError("q must have at least 2 characters", 400);
            return ok(page(searchRows(s, q), r));
        }
        for (const char *list : {"overrides", "hidden", "merged", "promoted", "promotable"})
            if (name == QLatin1String(list))
                return ok(page(editorialRows(s, name), r));
        if (s.stations.contains(name) || s.userStations.contains(name))
            return ok(inspectorOf(s, name));
        return jsonError("station not found", 404);
    }
    if (parts.size() != 3)
        return jsonError("not found", 404);
    const QByteArray &what = parts[2];
    if (what == "promote" && r.method == "POST") {
        if (!s.userStations.contains(name))
            return jsonError("not a user station", 404);
        if (s.promoted.contains(name))
            return jsonError("already promoted", 409);
        const QJsonObject st = s.userStations.value(name);
        QJsonObject raw = st;
        const bool reachable = st.value(u"url").toString() != u"http://127.0.0.1:9/closed";
        raw.insert(QStringLiteral("source"), QStringLiteral("local"));
        raw.insert(QStringLiteral("health_status"), reachable ? QStringLiteral("ok") : QStringLiteral("unreachable"));
        raw.insert(QStringLiteral("lastcheckok"), reachable ? 1 : 0);
        s.stations.insert(name, raw);
        s.promoted.insert(name, QJsonObject{{QStringLiteral("promoted_at"), now()},
                                            {QStringLiteral("promoted_from_user_id"), st.value(u"user_id")}});
        const QJsonObject probe = reachable ? QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}}
                                            : QJsonObject{{QStringLiteral("status"), QStringLiteral("unreachable")},
                                                          {QStringLiteral("detail"), QStringLiteral("connection refused")}};
        return ok(QJsonObject{{QStringLiteral("stationuuid"), name}, {QStringLiteral("probe"), probe}});
    }
    if (what == "promote" && r.method == "DELETE") {
        if (!s.promoted.contains(name))
            return jsonError("not promoted", 404);
        s.promoted.remove(name);
        s.stations.remove(name);
        s.overrides.remove(name);
        return StandinResponse::empty(204);
    }
    if (!s.stations.contains(name))
        return jsonError("station not found", 404);
    if (what == "adopt" && r.method == "POST") {
        const std::optional<QJsonObject> b = body(r);
        const QString from = b ? b->value(u"from").toString() : QString();
        if (!b || !s.stations.contains(from) || !b->value(u"fields").isArray())
            return jsonError("from and fields are required", 400);
        QJsonObject &target = s.stations[name];
        const QJsonObject source = s.stations.value(from);
        for (const QJsonValue &f : b->value(u"fields").toArray()) {
            const QString key = f.toString();
            if (key == u"geo") {
                target.insert(QStringLiteral("geo_lat"), source.value(u"geo_lat"));
                target.insert(QStringLiteral("geo_long"), source.value(u"geo_long"));
            } else if (key == u"region" || key == u"codec" || key == u"bitrate" || key == u"votes" ||
                       key == u"health_status" || !source.contains(key)) {
                return jsonError("field cannot be adopted", 400);
            } else {
                target.insert(key, source.value(key));
            }
        }
        return StandinResponse::empty(204);
    }
    if (what == "override" && r.method == "PUT")
        return putOverride(s, name, r);
    if (what == "override" && r.method == "DELETE") {
        s.overrides.remove(name);
        return ok(QJsonObject{{QStringLiteral("override"), QJsonValue()}});
    }
    return jsonError("not found", 404);
}

StandinResponse handle(State &s, const RecordedRequest &r)
{
    QList<QByteArray> parts = r.path.mid(int(sizeof("/api/admin/") - 1)).split('/');
    if (parts.isEmpty())
        return jsonError("not found", 404);
    const QByteArray area = parts.first();
    if (area == "me" && parts.size() == 1)
        return ok(QJsonObject{{QStringLiteral("admin"), true}});
    if (area == "overview" && parts.size() == 1 && r.method == "GET")
        return ok(overview(s));
    if (area == "candidates")
        return candidates(s, r, parts);
    if (area == "dups")
        return dups(s, r, parts);
    if (area == "stations")
        return stations(s, r, parts);
    if (area == "config" && parts.size() == 1) {
        if (r.method == "GET")
            return StandinResponse::json(s.config.answer());
        if (r.method != "PUT")
            return jsonError("not found", 404);
        const QString subject = callerClaims(r).value(u"sub").toString();
        return s.config.save(r.body, subject.isEmpty() ? QStringLiteral("admin") : subject);
    }
    return jsonError("not found", 404);
}

StandinResponse gate(State &s, const RecordedRequest &r, bool admin)
{
    if (!admin)
        return jsonError("forbidden", 403);
    QMutexLocker lock(&s.mutex);
    return handle(s, r);
}

// What differs from the seed: the entries set since ("set") and those gone ("gone"), so the data file
// keeps decisions rather than the whole demo catalogue.
template <typename Map>
QJsonObject changesFrom(const Map &seed, const Map &now)
{
    QJsonObject set;
    QJsonArray gone;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (!seed.contains(it.key()) || seed.value(it.key()) != it.value())
            set.insert(QVariant(it.key()).toString(), it.value());
    for (auto it = seed.cbegin(); it != seed.cend(); ++it)
        if (!now.contains(it.key()))
            gone.append(QVariant(it.key()).toString());
    return {{QStringLiteral("set"), set}, {QStringLiteral("gone"), gone}};
}

template <typename Map>
void applyChanges(Map &map, const QJsonObject &changes)
{
    using Key = typename Map::key_type;
    using Value = typename Map::mapped_type;
    const auto key = [](const QString &text) { return QVariant(text).value<Key>(); };
    for (const QJsonValue &k : changes.value(u"gone").toArray())
        map.remove(key(k.toString()));
    const QJsonObject set = changes.value(u"set").toObject();
    for (auto it = set.constBegin(); it != set.constEnd(); ++it) {
        if constexpr (std::is_same_v<Value, QJsonArray>) {
            if (it->isArray())
                map.insert(key(it.key()), it->toArray());
        } else if (it->isObject()) {
            map.insert(key(it.key()), it->toObject());
        }
    }
}

KeptStore keptAdmin(const std::shared_ptr<State> &state)
{
    struct Seed
    {
        decltype(State::candidates) candidates;
        decltype(State::logs) logs;
        decltype(State::groups) groups;
        decltype(State::stations) stations;
        decltype(State::overrides) overrides;
        decltype(State::userStations) userStations;
        decltype(State::promoted) promoted;
    };
    auto seed = std::make_shared<const Seed>(Seed{state->candidates, state->logs, state->groups, state->stations,
                                                  state->overrides, state->userStations, state->promoted});
    return {QStringLiteral("admin"),
            [state, seed](StandinBlobs &) {
                QMutexLocker lock(&state->mutex);
                return QJsonObject{{QStringLiteral("candidates"), changesFrom(seed->candidates, state->candidates)},
                                   {QStringLiteral("logs"), changesFrom(seed->logs, state->logs)},
                                   {QStringLiteral("groups"), changesFrom(seed->groups, state->groups)},
                                   {QStringLiteral("stations"), changesFrom(seed->stations, state->stations)},
                                   {QStringLiteral("overrides"), changesFrom(seed->overrides, state->overrides)},
                                   {QStringLiteral("userStations"), changesFrom(seed->userStations, state->userStations)},
                                   {QStringLiteral("promoted"), changesFrom(seed->promoted, state->promoted)}};
            },
            [state](const QJsonObject &kept, const StandinBlobs &) {
                QMutexLocker lock(&state->mutex);
                applyChanges(state->candidates, kept.value(u"candidates").toObject());
                applyChanges(state->logs, kept.value(u"logs").toObject());
                applyChanges(state->groups, kept.value(u"groups").toObject());
                applyChanges(state->stations, kept.value(u"stations").toObject());
                applyChanges(state->overrides, kept.value(u"overrides").toObject());
                applyChanges(state->userStations, kept.value(u"userStations").toObject());
                applyChanges(state->promoted, kept.value(u"promoted").toObject());
            }};
}

} // namespace

StandinAdmin installAdminRoutes(StandinServer &server, const AdminOptions &options)
{
    auto state = std::make_shared<State>();
    state->options = options;
    if (options.config)
        state->config = *options.config;
    seed(*state);
    server.route("*", "/api/admin/*", [state](const RecordedRequest &r) -> StandinResponse {
        if (!authorized(r))
            return jsonError("unauthorized", 401);
        if (state->options.administratorTokens.contains(caller(r)))
            return gate(*state, r, true);
        // A token of the run command's provider names its account by its subject.
        const QJsonObject claims = callerClaims(r);
        const bool admin = !state->options.signInBaseUrl.isEmpty() &&
                           claims.value(u"iss").toString() == state->options.signInBaseUrl &&
                           state->options.administratorLogins.contains(claims.value(u"sub").toString());
        return gate(*state, r, admin);
    });
    server.keep(keptAdmin(state));
    return StandinAdmin(state);
}

QJsonObject StandinAdmin::candidate(qint64 fid) const
{
    QMutexLocker lock(&state_->mutex);
    return state_->candidates.value(fid);
}

QJsonObject StandinAdmin::group(qint64 id) const
{
    QMutexLocker lock(&state_->mutex);
    const auto it = state_->groups.constFind(id);
    return it == state_->groups.cend() ? QJsonObject() : groupJson(*state_, *it);
}

QJsonObject StandinAdmin::station(const QString &uuid) const
{
    QMutexLocker lock(&state_->mutex);
    return state_->stations.value(uuid);
}

QList<qint64> StandinAdmin::candidateIds(const QString &status) const
{
    QMutexLocker lock(&state_->mutex);
    QList<qint64> out;
    for (const QJsonObject &c : std::as_const(state_->candidates))
        if (c.value(u"status").toString() == status)
            out.append(c.value(u"fcc_facility_id").toInteger());
    return out;
}

QList<qint64> StandinAdmin::groupIds(const QString &dupClass, const QString &status) const
{
    QMutexLocker lock(&state_->mutex);
    QList<qint64> out;
    for (const QJsonObject &g : std::as_const(state_->groups))
        if (g.value(u"class").toString() == dupClass && g.value(u"status").toString() == status)
            out.append(g.value(u"id").toInteger());
    return out;
}

} // namespace wavorly::test
