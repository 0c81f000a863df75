#include "StandinPodcasts.h"

#include "StandinMedia.h"
#include "StandinServer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtEndian>

#include <array>
#include <memory>

namespace wavorly::test {

namespace {

const QByteArray ApiPrefix = QByteArrayLiteral("/api/podcasts/");
const QString MediaPrefix = QStringLiteral("/media/podcasts/");

struct ShowSpec
{
    const char *id;
    const char *title;
    const char *author;
    const char *categories; // one text, as the server gives it
    const char *description;
    const char *language;
    std::array<const char *, 2> speakers; // ASCII, so SubRip's name prefixes read as names
    quint32 colour;                       // artwork, 0xRRGGBB
    int episodes;
    bool inCatalogue;
};

// Descriptions carry markup-looking text on purpose: the screens show feed texts as plain text.
const QList<ShowSpec> &shows()
{
    static const QList<ShowSpec> list = {
        {"loopback-hour", "The Loopback Hour", "Wavorly Demo Team", "Technology",
         "Conversations about machines that talk to themselves. <b>bold</b> & more: nothing here comes from outside.",
         "en", {"Mara", "Tom"}, 0x3F51B5, DemoPodcasts::longShowEpisodes, true},
        {"kitchen-table-science", "Kitchen Table Science", "Dr. Ada Marsh", "Science, Education",
         "Experiments with a spoon, a jar & a little patience. <i>Try this at home.</i>", "en", {"Ada", "Sam"},
         0x2E7D32, 6, true},
        {"nachtschicht", "Nachtschicht – Geschichten aus Köln", "Jörg Bäumer", "History",
         "Späte Geschichten über die Stadt am Rhein — <em>Köln</em> bei Nacht & im Nebel.", "de", {"Lukas", "Mia"},
         0x6A1B9A, 4, true},
        {"morskoi-dnevnik", "Морской дневник", "Анна Волкова", "Fiction",
         "Рассказы о море & маяках. <p>Новая глава каждую неделю.</p>", "ru", {"Anna", "Ivan"}, 0x00838F, 3, true},
        {"quiet-mornings", "Quiet Mornings", "Lena Ito", "Health & Fitness",
         "Ten calm minutes before the day starts &mdash; breathing, stretching, tea.", "en", {"Lena", "Kai"},
         0xEF6C00, 5, true},
        {"signal-and-noise", "Signal & Noise Weekly", "Priya Raman", "Technology, News",
         "The week in networks, in plain words. <a href=\"#notes\">Show notes</a> inside.", "en", {"Priya", "Dev"},
         0xC62828, 4, false},
        {"garden-notes", "Garden Notes", "Tom Ashby", "Leisure", "What to sow, what to prune & what to leave alone.",
         "en", {"Tom", "June"}, 0x558B2F, 3, false},
        {"long-read-aloud", "The Long Read Aloud", "Marguerite Okafor", "Arts, Fiction",
         "Essays read slowly, in full.<br/>No ads, no music.", "en", {"Marguerite", "Olu"}, 0x4E342E, 3, false},
    };
    return list;
}

// "Comedy" has no show, so a chart for it is empty.
const QList<std::pair<int, const char *>> &categories()
{
    static const QList<std::pair<int, const char *>> list = {
        {1, "Arts"},    {2, "Comedy"},  {3, "Education"}, {4, "Fiction"},    {5, "Health & Fitness"},
        {6, "History"}, {7, "Leisure"}, {8, "News"},      {9, "Science"},    {10, "Technology"},
    };
    return list;
}

const QList<const char *> &trendingOrder()
{
    static const QList<const char *> list = {"signal-and-noise", "loopback-hour",   "kitchen-table-science",
                                             "garden-notes",     "quiet-mornings",  "long-read-aloud",
                                             "nachtschicht",     "morskoi-dnevnik"};
    return list;
}

const QHash<QString, QStringList> &lines()
{
    static const QHash<QString, QStringList> table = {
        {QStringLiteral("en"),
         {QStringLiteral("Welcome back to the show."), QStringLiteral("Today we keep everything on this machine."),
          QStringLiteral("That sounds quieter than it is."), QStringLiteral("Let us start with a small question."),
          QStringLiteral("Why does a tone need a transcript at all?"),
          QStringLiteral("Because the screen wants something to follow."),
          QStringLiteral("Fair enough, on to the next part."), QStringLiteral("Thanks for listening, see you soon.")}},
        {QStringLiteral("de"),
         {QStringLiteral("Willkommen zurück in der Nachtschicht."), QStringLiteral("Heute geht es an den Rhein."),
          QStringLiteral("Der Nebel liegt tief über der Brücke."), QStringLiteral("Und die Straßenbahn fährt leer."),
          QStringLiteral("Erzähl von dem Mann mit der Laterne."), QStringLiteral("Das ist eine lange Geschichte."),
          QStringLiteral("Wir haben Zeit bis zum Morgen."), QStringLiteral("Gute Nacht, bis zur nächsten Folge.")}},
        {QStringLiteral("ru"),
         {QStringLiteral("Добро пожаловать в морской дневник."), QStringLiteral("Сегодня мы у старого маяка."),
          QStringLiteral("Ветер с севера, волны высокие."), QStringLiteral("Смотритель зажигает огонь."),
          QStringLiteral("Расскажи, что было дальше."), QStringLiteral("Корабль вернулся утром."),
          QStringLiteral("Все были дома к обеду."), QStringLiteral("До встречи на следующей неделе.")}},
    };
    return table;
}

const QList<const char *> &topics()
{
    static const QList<const char *> list = {"Ports and promises", "Echoes on 127.0.0.1", "The quiet socket",
                                             "Buffers & how they fill", "A tone in A", "Listening to nothing"};
    return list;
}

enum class Format { Json, Vtt, Srt, Html, Text };

struct FormatInfo
{
    Format format;
    const char *extension;
    const char *type;        // the reference's "type"
    const char *contentType; // what the answer carries
};

const QList<FormatInfo> &formats()
{
    static const QList<FormatInfo> list = {
        {Format::Json, "json", "application/json", "application/json; charset=utf-8"},
        {Format::Vtt, "vtt", "text/vtt", "text/vtt; charset=utf-8"},
        {Format::Srt, "srt", "application/x-subrip", "application/x-subrip; charset=utf-8"},
        {Format::Html, "html", "text/html", "text/html; charset=utf-8"},
        {Format::Text, "txt", "text/plain", "text/plain; charset=utf-8"},
    };
    return list;
}

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

const ShowSpec *showById(const QString &id)
{
    for (const ShowSpec &s : shows())
        if (id == text(s.id))
            return &s;
    return nullptr;
}

// Episode numbers run from 1 (oldest) to the show's count; lists give the newest first.
struct EpisodeRef
{
    const ShowSpec *show = nullptr;
    int number = 0;
};

QString episodeId(const ShowSpec &show, int number) { return text(show.id) + QStringLiteral("-e%1").arg(number); }

std::optional<EpisodeRef> episodeById(const QString &id)
{
    const qsizetype cut = id.lastIndexOf(QStringLiteral("-e"));
    if (cut <= 0)
        return std::nullopt;
    const ShowSpec *show = showById(id.left(cut));
    bool ok = false;
    const int number = id.mid(cut + 2).toInt(&ok);
    if (!show || !ok || number < 1 || number > show->episodes || episodeId(*show, number) != id)
        return std::nullopt;
    return EpisodeRef{show, number};
}

// Each episode has its own format; every fourth one also has an HTML page beside it.
QList<FormatInfo> formatsOf(int number)
{
    QList<FormatInfo> out{formats()[number % formats().size()]};
    if (number % 4 == 0 && out.first().format != Format::Html)
        out.append(formats()[3]);
    return out;
}

QDateTime publishedAt(const ShowSpec &show, int number)
{
    const QDateTime newest(QDate(2026, 11, 30), QTime(7, 0), Qt::UTC);
    return newest.addDays(-7 * qint64(show.episodes - number));
}

QString iso(const QDateTime &at) { return at.toString(Qt::ISODate); }

QString artUrl(const QString &base, const ShowSpec &show)
{
    return base + MediaPrefix + QStringLiteral("art/") + text(show.id) + QStringLiteral(".png");
}

QString feedUrl(const QString &base, const ShowSpec &show)
{
    return base + QStringLiteral("/feeds/") + text(show.id) + QStringLiteral(".xml");
}

QString transcriptUrl(const QString &base, const ShowSpec &show, int number, const FormatInfo &f)
{
    return base + MediaPrefix + QStringLiteral("transcripts/") + episodeId(show, number) + u'.' + text(f.extension);
}

QJsonObject showJson(const QString &base, const ShowSpec &show)
{
    return {{QStringLiteral("show_id"), text(show.id)},
            {QStringLiteral("feed_url"), feedUrl(base, show)},
            {QStringLiteral("title"), text(show.title)},
            {QStringLiteral("author"), text(show.author)},
            {QStringLiteral("description"), text(show.description)},
            {QStringLiteral("image_url"), artUrl(base, show)},
            {QStringLiteral("homepage"), QString()},
            {QStringLiteral("categories"), text(show.categories)},
            {QStringLiteral("episode_count"), show.episodes},
            {QStringLiteral("last_published_at"), iso(publishedAt(show, show.episodes))}};
}

QJsonObject episodeJson(const QString &base, const ShowSpec &show, int number)
{
    const QString id = episodeId(show, number);
    QJsonArray transcripts;
    for (const FormatInfo &f : formatsOf(number))
        transcripts.append(QJsonObject{{QStringLiteral("url"), transcriptUrl(base, show, number, f)},
                                       {QStringLiteral("type"), text(f.type)},
                                       {QStringLiteral("language"), text(show.language)}});
    const QString topic = text(topics()[number % topics().size()]);
    return {{QStringLiteral("episode_id"), id},
            {QStringLiteral("show_id"), text(show.id)},
            {QStringLiteral("title"), QStringLiteral("%1. %2").arg(number).arg(topic)},
            {QStringLiteral("description"),
             QStringLiteral("<p>Part <b>%1</b> of %2 & a few notes.</p>").arg(number).arg(text(show.title))},
            {QStringLiteral("audio_url"), base + MediaPrefix + QStringLiteral("audio/") + id + QStringLiteral(".wav")},
            {QStringLiteral("duration_seconds"), DemoPodcasts::episodeSeconds(number)},
            {QStringLiteral("image_url"), artUrl(base, show)},
            {QStringLiteral("published_at"), iso(publishedAt(show, number))},
            {QStringLiteral("transcripts"), transcripts}};
}

QJsonArray episodesNewestFirst(const QString &base, const ShowSpec &show, qsizetype offset, qsizetype limit)
{
    QJsonArray out;
    for (qsizetype i = offset; i < show.episodes && i < offset + limit; ++i)
        out.append(episodeJson(base, show, show.episodes - int(i)));
    return out;
}

// --- transcripts -----------------------------------------------------------------------------------

struct Line
{
    int startMs;
    int endMs;
    QString speaker;
    QString words;
};

// A line every 5 s, each speaker keeping two in a row (so they merge into paragraphs), all within the
// audio's length.
QList<Line> scriptOf(const ShowSpec &show, int number)
{
    const int lengthMs = DemoPodcasts::episodeSeconds(number) * 1000;
    const QStringList &words = lines()[text(show.language)];
    QList<Line> out;
    for (int i = 0; (i + 1) * 5000 <= lengthMs; ++i)
        out.append({i * 5000, i * 5000 + 4500, text(show.speakers[(i / 2) % 2]), words[(i + number) % words.size()]});
    return out;
}

QString clock(int ms, QChar fractionMark)
{
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3'600'000, 2, 10, QChar(u'0'))
        .arg(ms / 60'000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(fractionMark)
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

QString minutesSeconds(int ms)
{
    return QStringLiteral("%1:%2").arg(ms / 60'000, 2, 10, QChar(u'0')).arg(ms / 1000 % 60, 2, 10, QChar(u'0'));
}

QByteArray transcriptText(const ShowSpec &show, int number, Format format)
{
    const QList<Line> script = scriptOf(show, number);
    QString out;
    switch (format) {
    case Format::Json: {
        QJsonArray segments;
        for (const Line &l : script)
            segments.append(QJsonObject{{QStringLiteral("speaker"), l.speaker},
                                        {QStringLiteral("startTime"), l.startMs / 1000.0},
                                        {QStringLiteral("endTime"), l.endMs / 1000.0},
                                        {QStringLiteral("body"), l.words}});
        return QJsonDocument(QJsonObject{{QStringLiteral("version"), QStringLiteral("1.0.0")},
                                         {QStringLiteral("segments"), segments}})
            .toJson(QJsonDocument::Indented);
    }
    case Format::Vtt:
        out = QStringLiteral("WEBVTT\n\nNOTE\n%1, episode %2\n\n").arg(text(show.title)).arg(number);
        for (qsizetype i = 0; i < script.size(); ++i) {
            const Line &l = script[i];
            out += QStringLiteral("%1\n%2 --> %3 align:start\n<v %4>%5</v>\n\n")
                       .arg(i + 1)
                       .arg(clock(l.startMs, u'.'), clock(l.endMs, u'.'), l.speaker, l.words);
        }
        break;
    case Format::Srt:
        for (qsizetype i = 0; i < script.size(); ++i) {
            const Line &l = script[i];
            out += QStringLiteral("%1\r\n%2 --> %3\r\n%4: %5\r\n\r\n")
                       .arg(i + 1)
                       .arg(clock(l.startMs, u','), clock(l.endMs, u','), l.speaker, l.words);
        }
        break;
    case Format::Html:
        out = QStringLiteral("<html>\n<body>\n");
        for (const Line &l : script)
            out += QStringLiteral("<p><span class=\"ts\">[%1]</span> <b>%2:</b> %3</p>\n")
                       .arg(minutesSeconds(l.startMs), l.speaker, l.words);
        out += QStringLiteral("</body>\n</html>\n");
        break;
    case Format::Text:
        for (const Line &l : script)
            out += QStringLiteral("[%1] %2: %3\n").arg(minutesSeconds(l.startMs), l.speaker, l.words);
        break;
    }
    return out.toUtf8();
}

// "<episode id>.<extension>" of a transcript that exists.
StandinResponse transcriptFile(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const auto episode = dot > 0 ? episodeById(name.left(dot)) : std::nullopt;
    if (episode)
        for (const FormatInfo &f : formatsOf(episode->number))
            if (name.mid(dot + 1) == text(f.extension))
                return StandinResponse::text(transcriptText(*episode->show, episode->number, f.format), 200,
                                             f.contentType);
    return jsonError("transcript not found", 404);
}

// --- artwork ---------------------------------------------------------------------------------------

quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFU;
    for (const char b : bytes)
        c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

// A square in the show's colour with a lighter disc, as a PNG (no image library in the stand-in).
QByteArray artwork(quint32 colour)
{
    constexpr int size = 96;
    QByteArray raw;
    raw.reserve((size * 3 + 1) * size);
    const int r = int(colour >> 16 & 0xFF), g = int(colour >> 8 & 0xFF), b = int(colour & 0xFF);
    for (int y = 0; y < size; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2;
            const bool disc = dx * dx + dy * dy < (size / 3) * (size / 3);
            raw.append(char(disc ? (r + 255) / 2 : r));
            raw.append(char(disc ? (g + 255) / 2 : g));
            raw.append(char(disc ? (b + 255) / 2 : b));
        }
    }
    const auto chunk = [](const char *type, const QByteArray &data) {
        QByteArray body = QByteArray(type) + data;
        char be[4];
        qToBigEndian(quint32(data.size()), be);
        QByteArray out(be, 4);
        out += body;
        qToBigEndian(crc32(body), be);
        return out + QByteArray(be, 4);
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(size), header.data());
    qToBigEndian(quint32(size), header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + chunk("IHDR", header) +
           chunk("IDAT", qCompress(raw, 9).mid(4)) + chunk("IEND", {});
}

// --- requests --------------------------------------------------------------------------------------

// A whole-number query value within [min, max]; `fallback` when absent, none when it is anything else.
std::optional<int> number(const RecordedRequest &request, const char *key, int fallback, int min, int max)
{
    const auto v = request.queryValue(QString::fromLatin1(key));
    if (!v)
        return fallback;
    bool ok = false;
    const int n = v->toInt(&ok);
    if (!ok || n < min || n > max)
        return std::nullopt;
    return n;
}

QByteArray compact(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// Feed URLs compare as URLs, so "HTTP://" and "http://" name the same feed.
QString normalisedUrl(const QString &url) { return QUrl(url.trimmed()).toString(QUrl::FullyEncoded); }

const ShowSpec *showByFeed(const QString &base, const QString &url)
{
    const QString wanted = normalisedUrl(url);
    for (const ShowSpec &s : shows())
        if (normalisedUrl(feedUrl(base, s)) == wanted)
            return &s;
    return nullptr;
}

bool isHttpUrl(const QString &url)
{
    const QUrl u(url.trimmed());
    return u.isValid() && (u.scheme() == u"http" || u.scheme() == u"https") && !u.host().isEmpty();
}

bool contains(const char *field, const QString &needle) { return text(field).contains(needle, Qt::CaseInsensitive); }

bool inCategory(const ShowSpec &show, const QString &category)
{
    for (const QString &c : text(show.categories).split(u','))
        if (c.trimmed().compare(category, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Guarded by the server's data mutex.
struct PodcastState
{
    QStringList catalogue;                     // show ids in catalogue order; added feeds go last
    QHash<QString, QStringList> subscriptions; // per caller, in the order subscribed

    bool inCatalogue(const QString &id) const { return catalogue.contains(id); }
    // Adds the show to the catalogue and to the caller's subscriptions, each once.
    void follow(const QString &who, const QString &id)
    {
        if (!catalogue.contains(id))
            catalogue.append(id);
        QStringList &mine = subscriptions[who];
        if (!mine.contains(id))
            mine.append(id);
    }
};

struct OpmlRead
{
    QStringList feedUrls; // each once, in document order
    QString error;        // empty when the text is an OPML document
};

// Lenient about what it does not use (a missing head, nested folders, unknown elements, attribute
// case), strict about well-formedness; no DTD, so no entity can grow the document.
OpmlRead readOpml(const QString &opml)
{
    OpmlRead out;
    QXmlStreamReader xml(opml);
    bool root = true;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            out.error = QStringLiteral("malformed OPML: a DTD is not allowed");
            return out;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (root && xml.name().compare(QLatin1String("opml"), Qt::CaseInsensitive) != 0) {
            out.error = QStringLiteral("not an OPML document");
            return out;
        }
        root = false;
        if (xml.name().compare(QLatin1String("outline"), Qt::CaseInsensitive) != 0)
            continue;
        for (const QXmlStreamAttribute &a : xml.attributes()) {
            if (a.name().compare(QLatin1String("xmlUrl"), Qt::CaseInsensitive) != 0)
                continue;
            const QString url = a.value().toString().trimmed();
            if (!url.isEmpty() && !out.feedUrls.contains(url))
                out.feedUrls.append(url);
        }
    }
    if (xml.hasError())
        out.error = QStringLiteral("malformed OPML: %1 (line %2, column %3)")
                        .arg(xml.errorString())
                        .arg(xml.lineNumber())
                        .arg(xml.columnNumber());
    else if (root)
        out.error = QStringLiteral("not an OPML document");
    return out;
}

StandinResponse errorText(const QString &message, int status)
{
    return jsonResponse(QJsonObject{{QStringLiteral("error"), message}}, status);
}

} // namespace

void installPodcastRoutes(StandinServer &server, const std::optional<StandinMedia> &media)
{
    auto state = std::make_shared<PodcastState>();
    for (const ShowSpec &s : shows())
        if (s.inCatalogue)
            state->catalogue.append(text(s.id));
    auto art = std::make_shared<QHash<QString, QByteArray>>();
    for (const ShowSpec &s : shows())
        art->insert(text(s.id), artwork(s.colour));
    StandinServer *srv = &server; // the routes live inside the server, so it outlives them
    QMutex *data = &server.dataMutex();

    server.route("GET", "/api/podcasts/shows", [state, srv, data](const RecordedRequest &request) {
        const auto limit = number(request, "limit", 50, 0, 200);
        const auto offset = number(request, "offset", 0, 0, 1'000'000);
        if (!limit || !offset)
            return jsonError("bad limit or offset", 400);
        const QString q = request.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
        const QString base = srv->baseUrl();
        QJsonArray out;
        int skipped = 0;
        QMutexLocker lock(data);
        for (const QString &id : state->catalogue) {
            const ShowSpec *s = showById(id);
            if (!q.isEmpty() && !contains(s->title, q) && !contains(s->author, q))
                continue;
            if (skipped++ < *offset)
                continue;
            if (out.size() >= *limit)
                break;
            out.append(showJson(base, *s));
        }
        return StandinResponse::json(compact(out));
    });

    server.route("GET", "/api/podcasts/shows/*", [state, srv, data, media](const RecordedRequest &request) {
        const QList<QByteArray> seg = request.path.mid(ApiPrefix.size() + 6).split('/');
        const QString id = QString::fromUtf8(QByteArray::fromPercentEncoding(seg[0]));
        const ShowSpec *show = showById(id);
        {
            QMutexLocker lock(data);
            if (!show || !state->inCatalogue(id))
                return jsonError("no such show", 404);
        }
        const QString base = srv->baseUrl();
        if (seg.size() == 1)
            return jsonResponse(showJson(base, *show));
        if (seg.size() != 2)
            return jsonError("not found", 404);
        if (seg[1] == "episodes") {
            const auto limit = number(request, "limit", 50, 0, 200);
            const auto offset = number(request, "offset", 0, 0, 1'000'000);
            if (!limit || !offset)
                return jsonError("bad limit or offset", 400);
            return StandinResponse::json(compact(episodesNewestFirst(base, *show, *offset, *limit)));
        }
        if (seg[1] == "progress") {
            if (!authorized(request))
                return jsonError("unauthorized", 401);
            QJsonArray out;
            for (int n = show->episodes; media && n >= 1; --n) {
                const QString episode = episodeId(*show, n);
                const auto saved = media->position(episode);
                if (!saved)
                    continue;
                const QJsonValue duration = saved->value(u"duration_seconds");
                out.append(QJsonObject{
                    {QStringLiteral("episode_id"), episode},
                    {QStringLiteral("position_seconds"), saved->value(u"position_seconds").toInteger()},
                    {QStringLiteral("duration_seconds"),
                     duration.isDouble() ? duration : QJsonValue(DemoPodcasts::episodeSeconds(n))},
                    {QStringLiteral("completed"), saved->value(u"completed").toBool()}});
            }
            return StandinResponse::json(compact(out));
        }
        return jsonError("not found", 404);
    });

    server.route("GET", "/api/podcasts/preview", [srv](const RecordedRequest &request) {
        const QString url = request.queryValue(QStringLiteral("feed_url")).value_or(QString());
        if (url.trimmed().isEmpty())
            return jsonError("feed_url is required", 400);
        const QString base = srv->baseUrl();
        const ShowSpec *show = showByFeed(base, url);
        if (!show)
            return jsonError("feed not found", 404);
        return jsonResponse({{QStringLiteral("show"), showJson(base, *show)},
                             {QStringLiteral("episodes"), episodesNewestFirst(base, *show, 0, 20)}});
    });

    server.route("GET", "/api/podcasts/categories", [](const RecordedRequest &) {
        QJsonArray out;
        for (const auto &[id, name] : categories())
            out.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), text(name)}});
        return StandinResponse::json(compact(out));
    });

    server.route("GET", "/api/podcasts/trending", [srv](const RecordedRequest &request) {
        const auto limit = number(request, "limit", 10, 1, 50);
        if (!limit)
            return jsonError("bad limit", 400);
        const QString cat = request.queryValue(QStringLiteral("cat")).value_or(QString()).trimmed();
        const QString base = srv->baseUrl();
        QJsonArray out;
        for (const char *id : trendingOrder()) {
            const ShowSpec *s = showById(text(id));
            if (out.size() < *limit && (cat.isEmpty() || inCategory(*s, cat)))
                out.append(showJson(base, *s));
        }
        return StandinResponse::json(compact(out));
    });

    // The directory knows every show, in the catalogue or not.
    server.route("GET", "/api/podcasts/discover", [srv](const RecordedRequest &request) {
        const QString q = request.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
        if (q.isEmpty())
            return jsonError("q is required", 400);
        const auto limit = number(request, "limit", 25, 1, 100);
        if (!limit)
            return jsonError("bad limit", 400);
        const QString base = srv->baseUrl();
        QJsonArray out;
        for (const ShowSpec &s : shows())
            if (out.size() < *limit && (contains(s.title, q) || contains(s.author, q) || contains(s.categories, q)))
                out.append(showJson(base, s));
        return StandinResponse::json(compact(out));
    });

    server.route("POST", "/api/podcasts/feeds", [state, srv, data](const RecordedRequest &request) {
        const QString who = caller(request);
        if (who.isEmpty())
            return jsonError("unauthorized", 401);
        const auto body = jsonBody(request);
        if (!body || !body->value(u"feed_url").isString())
            return jsonError("feed_url is required", 400);
        const QString url = body->value(u"feed_url").toString();
        if (!isHttpUrl(url))
            return jsonError("feed_url must be an http(s) URL", 400);
        const QJsonValue source = body->value(u"source");
        if (!source.isUndefined() && source != QJsonValue(QStringLiteral("user")) && source != QJsonValue(QStringLiteral("index")))
            return jsonError("source must be \"user\" or \"index\"", 400);
        const QString base = srv->baseUrl();
        const ShowSpec *show = showByFeed(base, url);
        if (!show)
            return jsonError("feed not found", 404);
        QMutexLocker lock(data);
        state->follow(who, text(show->id));
        return jsonResponse(showJson(base, *show));
    });

    server.route("POST", "/api/podcasts/import-opml", [state, srv, data](const RecordedRequest &request) {
        const QString who = caller(request);
        if (who.isEmpty())
            return jsonError("unauthorized", 401);
        // JSON escaping can double a text, so the body gets room beyond the cap on the text itself.
        if (request.body.size() > 2 * DemoPodcasts::maxOpmlBytes + 64)
            return jsonError("opml too large", 413);
        const auto body = jsonBody(request);
        if (!body || !body->value(u"opml").isString())
            return jsonError("opml is required", 400);
        const QString opml = body->value(u"opml").toString();
        if (opml.toUtf8().size() > DemoPodcasts::maxOpmlBytes)
            return jsonError("opml too large", 413);
        const OpmlRead read = readOpml(opml);
        if (!read.error.isEmpty())
            return errorText(read.error, 400);
        const QString base = srv->baseUrl();
        int added = 0;
        int failed = 0;
        QMutexLocker lock(data);
        for (const QString &url : read.feedUrls) {
            const ShowSpec *show = isHttpUrl(url) ? showByFeed(base, url) : nullptr;
            if (!show) {
                ++failed;
                continue;
            }
            state->follow(who, text(show->id));
            ++added;
        }
        return jsonResponse({{QStringLiteral("added"), added}, {QStringLiteral("failed"), failed}});
    });

    server.route("GET", "/api/podcasts/subscriptions", [state, srv, data](const RecordedRequest &request) {
        const QString who = caller(request);
        if (who.isEmpty())
            return jsonError("unauthorized", 401);
        const QString base = srv->baseUrl();
        QJsonArray out;
        QMutexLocker lock(data);
        for (const QString &id : state->subscriptions.value(who))
            out.append(showJson(base, *showById(id)));
        return StandinResponse::json(compact(out));
    });

    server.route("POST", "/api/podcasts/subscriptions", [state, data](const RecordedRequest &request) {
        const QString who = caller(request);
        if (who.isEmpty())
            return jsonError("unauthorized", 401);
        const auto body = jsonBody(request);
        if (!body || !body->value(u"show_id").isString())
            return jsonError("show_id is required", 400);
        const QString id = body->value(u"show_id").toString();
        QMutexLocker lock(data);
        if (!state->inCatalogue(id))
            return jsonError("no such show", 404);
        state->follow(who, id);
        return StandinResponse::empty(204);
    });

    server.route("DELETE", "/api/podcasts/subscriptions/*", [state, data](const RecordedRequest &request) {
        const QString who = caller(request);
        if (who.isEmpty())
            return jsonError("unauthorized", 401);
        const QByteArray encoded = request.path.mid(ApiPrefix.size() + 14);
        const QString id = QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
        QMutexLocker lock(data);
        if (encoded.contains('/') || !state->inCatalogue(id))
            return jsonError("no such show", 404);
        state->subscriptions[who].removeAll(id);
        return StandinResponse::empty(204);
    });

    // The server reads transcripts for the app; this one knows only its own.
    server.route("GET", "/api/podcasts/transcript", [srv](const RecordedRequest &request) {
        const QString url = request.queryValue(QStringLiteral("url")).value_or(QString());
        if (url.trimmed().isEmpty())
            return jsonError("url is required", 400);
        const QUrl u(url.trimmed());
        const QString dir = MediaPrefix + QStringLiteral("transcripts/");
        if (u.scheme() != u"http" || u.host() != u"127.0.0.1" || u.port() != srv->port() || !u.path().startsWith(dir))
            return jsonError("transcript not found", 404);
        return transcriptFile(u.path().mid(dir.size()));
    });

    server.route("GET", MediaPrefix.toLatin1() + '*', [art](const RecordedRequest &request) {
        const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path)).mid(MediaPrefix.size());
        const qsizetype slash = path.indexOf(u'/');
        const QString kind = path.left(slash);
        const QString name = slash < 0 ? QString() : path.mid(slash + 1);
        if (kind == u"transcripts")
            return transcriptFile(name);
        if (kind == u"art" && name.endsWith(u".png") && art->contains(name.chopped(4)))
            return StandinResponse::text(art->value(name.chopped(4)), 200, "image/png");
        if (kind == u"audio" && name.endsWith(u".wav"))
            if (const auto episode = episodeById(name.chopped(4)))
                return StandinMedia::audioAnswer(request, DemoPodcasts::episodeSeconds(episode->number));
        return jsonError("not found", 404);
    });

    // Only shows the stand-in knows can be in its catalogue.
    server.keep({QStringLiteral("podcasts"),
                 [state, data](StandinBlobs &) {
                     QMutexLocker lock(data);
                     QJsonObject subscriptions;
                     for (auto it = state->subscriptions.cbegin(); it != state->subscriptions.cend(); ++it)
                         subscriptions.insert(it.key(), QJsonArray::fromStringList(it.value()));
                     return QJsonObject{{QStringLiteral("catalogue"), QJsonArray::fromStringList(state->catalogue)},
                                        {QStringLiteral("subscriptions"), subscriptions}};
                 },
                 [state, data](const QJsonObject &kept, const StandinBlobs &) {
                     QMutexLocker lock(data);
                     QStringList known;
                     for (const ShowSpec &spec : shows())
                         known.append(text(spec.id));
                     for (const QJsonValue &id : kept.value(u"catalogue").toArray())
                         if (known.contains(id.toString()) && !state->catalogue.contains(id.toString()))
                             state->catalogue.append(id.toString());
                     const QJsonObject subscriptions = kept.value(u"subscriptions").toObject();
                     for (auto it = subscriptions.constBegin(); it != subscriptions.constEnd(); ++it)
                         for (const QJsonValue &id : it->toArray())
                             if (state->inCatalogue(id.toString()))
                                 state->follow(it.key(), id.toString());
                 }});
}

} // namespace wavorly::test
