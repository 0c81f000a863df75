#include "StandinCatalogue.h"

#include "StandinServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMutex>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <memory>

namespace wavorly::test {

namespace {

struct Region
{
    const char *code;
    const char *name;
    const char *type;
    QList<const char *> cities;
};
struct Country
{
    const char *code;
    const char *name;
    QList<Region> regions;
    QList<const char *> words; // station name parts in the country's script
    QList<const char *> tags;
    int weight;
};

// Names and tags in the scripts the screens must cope with: Latin with accents, Cyrillic, Greek,
// Japanese, Arabic.
const QList<Country> &countries()
{
    static const QList<Country> list = {
        {"DE", "Germany",
         {{"DE-BY", "Bayern", "State", {"München", "Nürnberg", "Würzburg"}},
          {"DE-BE", "Berlin", "State", {"Berlin"}},
          {"DE-NW", "Nordrhein-Westfalen", "State", {"Köln", "Düsseldorf"}}},
         {"Radio", "Welle", "Klänge", "Bärenfunk", "Süd", "Hörfunk"},
         {"pop", "news", "klassik", "schlager", "jazz"},
         5},
        {"FR", "France",
         {{"FR-IDF", "Île-de-France", "Region", {"Paris", "Versailles"}},
          {"FR-ARA", "Auvergne-Rhône-Alpes", "Region", {"Lyon", "Grenoble"}}},
         {"Radio", "Ondes", "Évasion", "Cœur", "Étoile", "Forêt"},
         {"chanson", "pop", "jazz", "actualités", "électro"},
         4},
        {"US", "United States",
         {{"US-CA", "California", "State", {"Los Angeles", "San Francisco", "San José"}},
          {"US-NY", "New York", "State", {"New York", "Buffalo"}},
          {"US-TX", "Texas", "State", {"Austin"}}},
         {"Radio", "FM", "Wave", "Country", "Public", "Jazz"},
         {"rock", "country", "news", "jazz", "talk", "blues"},
         6},
        {"RU", "Russia",
         {{"RU-MOW", "Москва", "Federal city", {"Москва"}},
          {"RU-SPE", "Санкт-Петербург", "Federal city", {"Санкт-Петербург"}}},
         {"Радио", "Волна", "Европа", "Маяк", "Ретро", "Шансон"},
         {"поп", "новости", "рок", "шансон", "jazz"},
         3},
        {"GR", "Greece",
         {{"GR-I", "Αττική", "Region", {"Αθήνα", "Πειραιάς"}},
          {"GR-B", "Κεντρική Μακεδονία", "Region", {"Θεσσαλονίκη"}}},
         {"Ράδιο", "Κύμα", "Μελωδία", "Λαϊκά", "Αέρας"},
         {"λαϊκά", "ειδήσεις", "ροκ", "jazz"},
         2},
        {"JP", "Japan",
         {{"JP-13", "東京都", "Prefecture", {"東京", "八王子"}},
          {"JP-27", "大阪府", "Prefecture", {"大阪"}}},
         {"ラジオ", "エフエム", "東京", "さくら", "ジャズ"},
         {"jpop", "アニメ", "ニュース", "jazz"},
         2},
        {"EG", "Egypt",
         {{"EG-C", "القاهرة", "Governorate", {"القاهرة"}},
          {"EG-ALX", "الإسكندرية", "Governorate", {"الإسكندرية"}}},
         {"إذاعة", "نجوم", "النيل", "موسيقى", "القرآن"},
         {"عربي", "أخبار", "طرب", "pop"},
         2},
        {"BR", "Brazil",
         {{"BR-SP", "São Paulo", "State", {"São Paulo", "Campinas"}},
          {"BR-RJ", "Rio de Janeiro", "State", {"Rio de Janeiro"}}},
         {"Rádio", "Música", "Coração", "Sertão", "Notícias"},
         {"samba", "mpb", "notícias", "pop"},
         3},
    };
    return list;
}

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// A small deterministic generator: the same catalogue on every run and every machine.
quint32 mix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

struct Catalogue
{
    QList<QJsonObject> stations;
    QHash<QString, qsizetype> byId;
};

QString cityKey(const QString &city) { return city.toLower(); }

std::shared_ptr<const Catalogue> buildCatalogue(const CatalogueOptions &options)
{
    auto out = std::make_shared<Catalogue>();
    int totalWeight = 0;
    for (const Country &c : countries())
        totalWeight += c.weight;
    const QUuid ns = QUuid::fromString(QStringLiteral("{6f1c2a52-8d33-4c1e-9a57-0c6a2b7d9e41}"));
    const QString stream = options.streamBase.isEmpty() ? QStringLiteral("http://127.0.0.1:9/demo") : options.streamBase;
    static const QList<const char *> codecs = {"MP3", "AAC", "OGG", "AAC+"};
    static const QList<int> bitrates = {64, 96, 128, 192, 320, 0};

    for (int i = 0; i < options.stationCount; ++i) {
        const quint32 r = mix(quint32(i) * 2654435761U + 1);
        int pick = int(r % quint32(totalWeight));
        const Country *country = &countries().first();
        for (const Country &c : countries()) {
            if (pick < c.weight) {
                country = &c;
                break;
            }
            pick -= c.weight;
        }
        // About one in eight has no region, one in six of the rest no city.
        const Region *region = (r >> 8) % 8 == 0 ? nullptr : &country->regions[(r >> 11) % country->regions.size()];
        QString city;
        if (region && (r >> 14) % 6 != 0)
            city = text(region->cities[(r >> 17) % region->cities.size()]);

        const QString w1 = text(country->words[(r >> 3) % country->words.size()]);
        const QString w2 = text(country->words[(r >> 19) % country->words.size()]);
        QString name = w1 == w2 ? w1 : w1 + u' ' + w2;
        name += u' ' + QString::number(i + 1);
        QStringList tags;
        tags << text(country->tags[(r >> 5) % country->tags.size()]);
        const QString second = text(country->tags[(r >> 23) % country->tags.size()]);
        if (!tags.contains(second))
            tags << second;

        const QString id = QUuid::createUuidV5(ns, QStringLiteral("demo-%1").arg(i)).toString(QUuid::WithoutBraces);
        QJsonObject s;
        s.insert(QStringLiteral("stationuuid"), id);
        s.insert(QStringLiteral("name"), name);
        s.insert(QStringLiteral("url"), stream);
        s.insert(QStringLiteral("url_resolved"), stream);
        s.insert(QStringLiteral("favicon"), QString());
        s.insert(QStringLiteral("homepage"), QString());
        s.insert(QStringLiteral("country"), text(country->name));
        s.insert(QStringLiteral("countrycode"), text(country->code));
        s.insert(QStringLiteral("region"), region ? text(region->name) : QString());
        s.insert(QStringLiteral("iso_3166_2"), region ? text(region->code) : QString());
        s.insert(QStringLiteral("city"), city);
        s.insert(QStringLiteral("tags"), tags.join(u','));
        s.insert(QStringLiteral("codec"), text(codecs[(r >> 7) % codecs.size()]));
        s.insert(QStringLiteral("bitrate"), bitrates[(r >> 9) % bitrates.size()]);
        s.insert(QStringLiteral("description"), i % 4 == 0 ? QStringLiteral("Demo station %1 of the stand-in.").arg(i + 1) : QString());
        s.insert(QStringLiteral("votes"), qint64(mix(r) % 100000));
        out->byId.insert(id, out->stations.size());
        out->stations.append(s);
    }
    return out;
}

QString field(const QJsonObject &s, const char *key) { return s.value(QLatin1String(key)).toString(); }

QByteArray jsonOf(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }
QByteArray jsonOf(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

StandinResponse error(int status, const char *message)
{
    return StandinResponse::json(jsonOf(QJsonObject{{QStringLiteral("error"), QString::fromUtf8(message)}}), status);
}

// The decoded segments of a path after a prefix; empty segments kept so that "a//b" stays wrong.
QStringList segmentsAfter(const QByteArray &path, const QByteArray &prefix)
{
    QStringList out;
    if (!path.startsWith(prefix))
        return out;
    const QByteArray rest = path.mid(prefix.size());
    if (rest.isEmpty())
        return out;
    for (const QByteArray &part : rest.split('/'))
        out << QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    return out;
}

struct Page
{
    int limit = 100;
    int offset = 0;
    bool ok = true;
};

Page pageOf(const RecordedRequest &request)
{
    Page p;
    const auto number = [&](const QString &key, int fallback, int min, int max) {
        const auto v = request.queryValue(key);
        if (!v)
            return fallback;
        bool ok = false;
        const int n = v->toInt(&ok);
        if (!ok || n < min || n > max) {
            p.ok = false;
            return fallback;
        }
        return n;
    };
    p.limit = number(QStringLiteral("limit"), 100, 0, 1000);
    p.offset = number(QStringLiteral("offset"), 0, 0, 1'000'000);
    return p;
}

StandinResponse pageAnswer(const QList<QJsonObject> &matches, const RecordedRequest &request)
{
    const Page p = pageOf(request);
    if (!p.ok)
        return error(400, "bad limit or offset");
    QJsonArray out;
    for (qsizetype i = p.offset; i < matches.size() && i < qsizetype(p.offset) + p.limit; ++i)
        out.append(matches[i]);
    return StandinResponse::json(jsonOf(out));
}

template <class Test> QList<QJsonObject> filter(const Catalogue &c, Test test)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : c.stations)
        if (test(s))
            out.append(s);
    return out;
}

bool hasTag(const QJsonObject &s, const QString &tag)
{
    for (const QString &t : field(s, "tags").split(u','))
        if (t.trimmed().compare(tag, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

StandinResponse stations(const Catalogue &c, const RecordedRequest &request)
{
    const QStringList seg = segmentsAfter(request.path, "/api/radio/stations/");
    if (seg.isEmpty())
        return error(404, "not found");
    const QString kind = seg[0];
    if (kind == u"topvote" && seg.size() == 2) {
        bool ok = false;
        const int count = seg[1].toInt(&ok);
        if (!ok || count < 0)
            return error(400, "bad count");
        QList<QJsonObject> all = c.stations;
        std::stable_sort(all.begin(), all.end(), [](const QJsonObject &a, const QJsonObject &b) {
            return a.value(QStringLiteral("votes")).toInteger() > b.value(QStringLiteral("votes")).toInteger();
        });
        QJsonArray out;
        for (qsizetype i = 0; i < all.size() && i < count; ++i)
            out.append(all[i]);
        return StandinResponse::json(jsonOf(out));
    }
    if (kind == u"bycountry" && seg.size() == 2) {
        // A code, or a country name where the browse list has no code.
        const QString key = seg[1];
        return pageAnswer(filter(c, [&](const QJsonObject &s) {
                              return field(s, "countrycode").compare(key, Qt::CaseInsensitive) == 0 ||
                                     field(s, "country") == key;
                          }),
                          request);
    }
    if (kind == u"bytag" && seg.size() == 2) {
        const QString tag = seg[1];
        return pageAnswer(filter(c, [&](const QJsonObject &s) { return hasTag(s, tag); }), request);
    }
    if (kind == u"byplace" && seg.size() == 1) {
        const auto cc = request.queryValue(QStringLiteral("cc"));
        if (!cc || cc->isEmpty())
            return error(400, "cc is required");
        const auto region = request.queryValue(QStringLiteral("region"));
        const auto city = request.queryValue(QStringLiteral("city"));
        return pageAnswer(filter(c,
                                 [&](const QJsonObject &s) {
                                     if (field(s, "countrycode").compare(*cc, Qt::CaseInsensitive) != 0)
                                         return false;
                                     const QString iso = field(s, "iso_3166_2");
                                     if (region && (*region == u"-" ? !iso.isEmpty()
                                                                     : iso.compare(*region, Qt::CaseInsensitive) != 0))
                                         return false;
                                     const QString key = cityKey(field(s, "city"));
                                     if (city && (*city == u"-" ? !key.isEmpty() : key != cityKey(*city)))
                                         return false;
                                     return true;
                                 }),
                          request);
    }
    if (kind == u"search" && seg.size() == 1) {
        const QString q = request.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
        return pageAnswer(filter(c,
                                 [&](const QJsonObject &s) {
                                     return q.isEmpty() || field(s, "name").contains(q, Qt::CaseInsensitive) ||
                                            field(s, "tags").contains(q, Qt::CaseInsensitive);
                                 }),
                          request);
    }
    // "<id>/similar" and "<id>".
    const auto found = c.byId.constFind(kind);
    if (found == c.byId.cend())
        return error(404, "no such station");
    const QJsonObject &station = c.stations[*found];
    if (seg.size() == 2 && seg[1] == u"similar") {
        const QString firstTag = field(station, "tags").section(u',', 0, 0);
        return pageAnswer(filter(c,
                                 [&](const QJsonObject &s) {
                                     return field(s, "stationuuid") != kind && hasTag(s, firstTag);
                                 }),
                          request);
    }
    if (seg.size() == 1)
        return StandinResponse::json(jsonOf(station));
    return error(404, "not found");
}

StandinResponse tags(const Catalogue &c)
{
    QMap<QString, qint64> counts;
    for (const QJsonObject &s : c.stations)
        for (const QString &t : field(s, "tags").split(u',', Qt::SkipEmptyParts))
            ++counts[t.trimmed()];
    QJsonArray out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        // Counts as text, as the real server has sent them at times.
        out.append(QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("stationcount"), QString::number(it.value())}});
    return StandinResponse::json(jsonOf(out));
}

StandinResponse countryList(const Catalogue &c)
{
    QJsonArray out;
    for (const Country &country : countries()) {
        const QString code = text(country.code);
        const qint64 n = filter(c, [&](const QJsonObject &s) { return field(s, "countrycode") == code; }).size();
        // Lower case on the wire; readers upper-case it.
        out.append(QJsonObject{{QStringLiteral("name"), text(country.name)},
                               {QStringLiteral("countrycode"), code.toLower()},
                               {QStringLiteral("stationcount"), n}});
    }
    return StandinResponse::json(jsonOf(out));
}

StandinResponse places(const Catalogue &c, const RecordedRequest &request)
{
    const QStringList seg = segmentsAfter(request.path, "/api/radio/places/");
    if (seg.isEmpty() || seg.size() > 2)
        return error(404, "not found");
    const Country *country = nullptr;
    for (const Country &k : countries())
        if (seg[0].compare(text(k.code), Qt::CaseInsensitive) == 0)
            country = &k;
    if (!country)
        return error(404, "no such country");
    const QString cc = text(country->code);
    const QList<QJsonObject> inCountry = filter(c, [&](const QJsonObject &s) { return field(s, "countrycode") == cc; });

    if (seg.size() == 1) {
        QJsonArray children;
        qint64 other = 0;
        for (const QJsonObject &s : inCountry)
            other += field(s, "iso_3166_2").isEmpty() ? 1 : 0;
        for (const Region &region : country->regions) {
            const QString code = text(region.code);
            qint64 n = 0;
            for (const QJsonObject &s : inCountry)
                n += field(s, "iso_3166_2") == code ? 1 : 0;
            children.append(QJsonObject{{QStringLiteral("code"), code},
                                        {QStringLiteral("name"), text(region.name)},
                                        {QStringLiteral("type"), text(region.type)},
                                        {QStringLiteral("stationcount"), n}});
        }
        return StandinResponse::json(jsonOf(QJsonObject{{QStringLiteral("name"), text(country->name)},
                                                        {QStringLiteral("countrycode"), cc},
                                                        {QStringLiteral("stationcount"), qint64(inCountry.size())},
                                                        {QStringLiteral("children"), children},
                                                        {QStringLiteral("other"), other}}));
    }

    const Region *region = nullptr;
    for (const Region &r : country->regions)
        if (seg[1].compare(text(r.code), Qt::CaseInsensitive) == 0)
            region = &r;
    if (!region)
        return error(404, "no such region");
    const QString code = text(region->code);
    qint64 total = 0;
    qint64 other = 0;
    QJsonArray children;
    for (const QJsonObject &s : inCountry)
        if (field(s, "iso_3166_2") == code) {
            ++total;
            other += field(s, "city").isEmpty() ? 1 : 0;
        }
    for (const char *cityName : region->cities) {
        const QString city = text(cityName);
        qint64 n = 0;
        for (const QJsonObject &s : inCountry)
            n += field(s, "iso_3166_2") == code && field(s, "city") == city ? 1 : 0;
        children.append(QJsonObject{{QStringLiteral("city"), cityKey(city)},
                                    {QStringLiteral("name"), city},
                                    {QStringLiteral("stationcount"), n}});
    }
    return StandinResponse::json(jsonOf(QJsonObject{{QStringLiteral("name"), text(region->name)},
                                                    {QStringLiteral("code"), code},
                                                    {QStringLiteral("stationcount"), total},
                                                    {QStringLiteral("children"), children},
                                                    {QStringLiteral("other"), other}}));
}

// Discovery never fetches the website: it answers from the address alone. "none" in it finds nothing,
// "many" finds three streams, anything else one stream at the stream base.
StandinResponse discover(const RecordedRequest &request, const QString &stream)
{
    if (caller(request).isEmpty())
        return error(401, "unauthorized");
    const auto body = jsonBody(request);
    if (!body || !body->value(QStringLiteral("url")).isString())
        return error(400, "url is required");
    const QString website = body->value(QStringLiteral("url")).toString();
    const QUrl url = QUrl::fromUserInput(website);
    if (!url.isValid() || url.host().isEmpty())
        return error(422, "not a website address");
    QJsonObject answer;
    const QString host = url.host();
    answer.insert(QStringLiteral("metadata"),
                  QJsonObject{{QStringLiteral("name"), host.section(u'.', 0, 0).toUpper() + QStringLiteral(" Radio")},
                              {QStringLiteral("favicon"), QString()}});
    if (website.contains(u"none"))
        return StandinResponse::json(jsonOf(answer));
    const auto streamOf = [&](const QString &u, const char *type, const char *codec, int bitrate) {
        return QJsonObject{{QStringLiteral("url"), u},
                           {QStringLiteral("type"), QString::fromUtf8(type)},
                           {QStringLiteral("codec"), QString::fromUtf8(codec)},
                           {QStringLiteral("bitrate"), bitrate}};
    };
    QJsonArray streams{streamOf(stream, "mp3", "MP3", 128)};
    if (website.contains(u"many")) {
        streams.append(streamOf(stream + QStringLiteral("?quality=low"), "aac", "AAC", 64));
        streams.append(streamOf(stream + QStringLiteral(".m3u8"), "hls", "AAC", 0));
    }
    answer.insert(QStringLiteral("streams"), streams);
    return StandinResponse::json(jsonOf(answer));
}

struct UserStations
{
    QMutex mutex;
    // Per caller, in the order stations were added.
    QHash<QString, QList<QJsonObject>> lists;
    qint64 nextVersion = 1;
};

StandinResponse myStations(UserStations &store, const RecordedRequest &request)
{
    const QString who = caller(request);
    if (who.isEmpty())
        return error(401, "unauthorized");
    QMutexLocker lock(&store.mutex);
    QList<QJsonObject> &list = store.lists[who];
    if (request.path == "/api/my-stations") {
        if (request.method != "GET")
            return error(405, "method not allowed");
        QJsonArray out;
        for (const QJsonObject &s : list)
            out.append(s);
        return StandinResponse::json(jsonOf(out));
    }
    const QStringList seg = segmentsAfter(request.path, "/api/my-stations/");
    if (seg.size() != 1 || seg[0].isEmpty())
        return error(404, "not found");
    const QString id = seg[0];
    const auto at = std::find_if(list.begin(), list.end(),
                                 [&](const QJsonObject &s) { return field(s, "stationuuid") == id; });
    if (request.method == "DELETE") {
        if (at == list.end())
            return error(404, "no such station");
        list.erase(at);
        return StandinResponse::empty(204);
    }
    if (request.method != "PUT" && request.method != "POST")
        return error(405, "method not allowed");
    auto body = jsonBody(request);
    if (!body)
        return error(400, "a station object is required");
    if (field(*body, "stationuuid") != id)
        return error(400, "stationuuid does not match the path");
    if (field(*body, "name").trimmed().isEmpty() || field(*body, "url").trimmed().isEmpty())
        return error(400, "name and url are required");
    if (request.method == "POST" && at == list.end())
        return error(404, "no such station");
    body->insert(QStringLiteral("version"), QString::number(store.nextVersion++));
    if (at == list.end())
        list.append(*body);
    else
        *at = *body;
    return StandinResponse::json(jsonOf(*body), request.method == "PUT" ? 201 : 200);
}

} // namespace

QList<QJsonObject> demoStations(const CatalogueOptions &options)
{
    return buildCatalogue(options)->stations;
}

void installCatalogueRoutes(StandinServer &server, CatalogueOptions options)
{
    const std::shared_ptr<const Catalogue> catalogue = buildCatalogue(options);
    const QString stream = options.streamBase.isEmpty() ? QStringLiteral("http://127.0.0.1:9/demo") : options.streamBase;
    auto store = std::make_shared<UserStations>();

    server.route("GET", "/api/radio/stations/*",
                 [catalogue](const RecordedRequest &request) { return stations(*catalogue, request); });
    server.route("GET", "/api/radio/tags", [catalogue](const RecordedRequest &) { return tags(*catalogue); });
    server.route("GET", "/api/radio/countries",
                 [catalogue](const RecordedRequest &) { return countryList(*catalogue); });
    server.route("GET", "/api/radio/places/*",
                 [catalogue](const RecordedRequest &request) { return places(*catalogue, request); });
    server.route("POST", "/api/radio/discover-stream",
                 [stream](const RecordedRequest &request) { return discover(request, stream); });
    server.keep({QStringLiteral("myStations"),
                 [store](StandinBlobs &) {
                     QMutexLocker lock(&store->mutex);
                     QJsonObject lists;
                     for (auto it = store->lists.cbegin(); it != store->lists.cend(); ++it) {
                         QJsonArray list;
                         for (const QJsonObject &station : it.value())
                             list.append(station);
                         lists.insert(it.key(), list);
                     }
                     return QJsonObject{{QStringLiteral("lists"), lists}, {QStringLiteral("nextVersion"), store->nextVersion}};
                 },
                 [store](const QJsonObject &kept, const StandinBlobs &) {
                     QMutexLocker lock(&store->mutex);
                     const QJsonObject lists = kept.value(u"lists").toObject();
                     for (auto it = lists.constBegin(); it != lists.constEnd(); ++it) {
                         QList<QJsonObject> &list = store->lists[it.key()];
                         for (const QJsonValue &station : it.value().toArray())
                             if (station.isObject())
                                 list.append(station.toObject());
                     }
                     store->nextVersion = std::max(store->nextVersion, qint64(kept.value(u"nextVersion").toDouble()));
                 }});
    server.route("*", "/api/my-stations", [store](const RecordedRequest &request) { return myStations(*store, request); });
    server.route("*", "/api/my-stations/*",
                 [store](const RecordedRequest &request) { return myStations(*store, request); });
}

} // namespace wavorly::test
