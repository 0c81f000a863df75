#include "StandinRecordings.h"

#include "StandinAudio.h"
#include "StandinServer.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace wavorly::test {

namespace {

const QByteArray Prefix = QByteArrayLiteral("/api/recordings/");
const QByteArray FoldersPrefix = QByteArrayLiteral("/api/recordings/folders/");
// How far past the decoded length an end may lie and still mean the end.
constexpr double kCropSlackSec = 0.5;

struct Folder
{
    QString id;
    QString name;
    std::optional<QString> parentId;
};

struct Stored
{
    QJsonObject json;
    // An upload's whole request body, kept once; the audio is the slice [audioAt, audioAt + audioLength).
    QByteArray body;
    qsizetype audioAt = 0;
    qsizetype audioLength = -1; // none kept
    QByteArray contentType;
};

struct Account
{
    QHash<QString, Stored> recordings;
    QList<Folder> folders; // in the order made
};

QString iso(const QDateTime &at) { return at.toUTC().toString(Qt::ISODateWithMs); }

std::optional<QDateTime> dateTime(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QDateTime at = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

// --- demo library ----------------------------------------------------------------------------------

struct DemoRecording
{
    const char *id;
    const char *source;
    const char *station;
    const char *stationUuid;
    const char *title;
    const char *artist;
    const char *album;
    const char *description;
    QList<const char *> tags;
    const char *folderId; // nullptr: top level
    const char *originalFilename;
    int daysAgo;
    int hour;
    int seconds; // what the tone then lasts
};

const QList<Folder> &demoFolders()
{
    static const QList<Folder> list = {
        {QStringLiteral("demo-f-jazz"), QStringLiteral("Jazz"), std::nullopt},
        {QStringLiteral("demo-f-live"), QStringLiteral("Live sets"), QStringLiteral("demo-f-jazz")},
        {QStringLiteral("demo-f-talk"), QStringLiteral("Talk"), std::nullopt},
        {QStringLiteral("demo-f-interviews"), QStringLiteral("Interviews"), QStringLiteral("demo-f-talk")},
    };
    return list;
}

const QList<DemoRecording> &demoRecordings()
{
    static const QList<DemoRecording> list = {
        {"demo-r01", "stream", "Jazz FM", "9617a958-0601-11e8-ae97-52543be04c81", "So What", "Miles Davis",
         "Kind of Blue", "", {"jazz", "modal"}, "demo-f-jazz", "", 3, 21, 48},
        {"demo-r02", "stream", "WBGO Jazz 88.3", "c4b1a2d0-9d3e-4f4e-8a77-1f2b3c4d5e6f", "Take Five",
         "The Dave Brubeck Quartet", "Time Out", "", {"jazz"}, "demo-f-jazz", "", 6, 19, 42},
        {"demo-r03", "stream", "KCSM Jazz 91", "5e2b7c1a-3f44-4d8e-9b0a-7c6d5e4f3a21", "Village Vanguard, second set",
         "Bill Evans Trio", "", "Recorded from the Sunday night broadcast.", {"jazz", "live"}, "demo-f-live", "", 9,
         23, 70},
        {"demo-r04", "stream", "Radio Swiss Jazz", "a1b2c3d4-e5f6-4711-8899-aabbccddeeff", "Montreux encore",
         "Ahmad Jamal", "", "", {"live", "piano"}, "demo-f-live", "", 15, 22, 55},
        {"demo-r05", "mic", "", "", "Voice memo: podcast intro", "", "", "First take of the intro, a bit fast.",
         {"idea"}, "demo-f-talk", "", 1, 9, 20},
        {"demo-r06", "mic", "", "", "Interview with Dr. Ada Marsh", "", "", "About kitchen experiments for children.",
         {"interview", "science"}, "demo-f-interviews", "", 4, 15, 65},
        {"demo-r07", "upload", "", "", "Harbour at dawn", "", "", "Gulls, a ferry horn, rigging in the wind.",
         {"field recording"}, nullptr, "harbour-at-dawn.wav", 2, 7, 38},
        {"demo-r08", "stream", "BBC Radio 4", "0a1b2c3d-4e5f-4061-9283-a4b5c6d7e8f9", "The Food Programme", "", "",
         "The part about sourdough.", {"food"}, "demo-f-talk", "", 11, 12, 50},
        {"demo-r09", "stream", "FIP", "7d8e9f0a-1b2c-4d3e-8f4a-5b6c7d8e9f0a", "Cantaloupe Island", "Herbie Hancock",
         "Empyrean Isles", "", {"jazz"}, nullptr, "", 5, 17, 44},
        {"demo-r10", "stream", "NTS Radio 1", "3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f", "Late night ambient mix", "", "",
         "", {"ambient"}, nullptr, "", 18, 1, 75},
        {"demo-r11", "upload", "", "", "Lecture: Signals and Systems, week 3", "", "", "", {"lecture"}, "demo-f-talk",
         "lecture-week-3.wav", 20, 10, 60},
        {"demo-r12", "mic", "", "", "Band rehearsal, new song", "", "", "", {"rehearsal"}, nullptr, "", 25, 20, 33},
        {"demo-r13", "upload", "", "", "Jörg Bäumer on Cologne at night", "", "", "For the Nachtschicht episode.",
         {"interview"}, "demo-f-interviews", "baeumer-interview.wav", 8, 18, 52},
    };
    return list;
}

qint64 toneBytes(int seconds) { return 44 + qint64(seconds) * 8000 * 2; }

Account demoAccount()
{
    Account account;
    account.folders = demoFolders();
    const QDateTime today(QDateTime::currentDateTimeUtc().date(), QTime(0, 0), Qt::UTC);
    for (const DemoRecording &d : demoRecordings()) {
        const QDateTime started = today.addDays(-d.daysAgo).addSecs(d.hour * 3600 + 7 * 60);
        QJsonArray tags;
        for (const char *t : d.tags)
            tags.append(QString::fromUtf8(t));
        QJsonObject json{{QStringLiteral("id"), QString::fromUtf8(d.id)},
                         {QStringLiteral("source"), QString::fromUtf8(d.source)},
                         {QStringLiteral("stationName"), QString::fromUtf8(d.station)},
                         {QStringLiteral("stationuuid"), QString::fromUtf8(d.stationUuid)},
                         {QStringLiteral("trackTitle"), QString::fromUtf8(d.title)},
                         {QStringLiteral("artist"), QString::fromUtf8(d.artist)},
                         {QStringLiteral("album"), QString::fromUtf8(d.album)},
                         {QStringLiteral("description"), QString::fromUtf8(d.description)},
                         {QStringLiteral("tags"), tags},
                         {QStringLiteral("codec"), QStringLiteral("wav")},
                         {QStringLiteral("streamContentType"), QStringLiteral("audio/wav")},
                         {QStringLiteral("bitrate"), 128},
                         {QStringLiteral("startedAt"), iso(started)},
                         {QStringLiteral("endedAt"), iso(started.addSecs(d.seconds))},
                         {QStringLiteral("fileSize"), toneBytes(d.seconds)},
                         {QStringLiteral("originalFilename"), QString::fromUtf8(d.originalFilename)}};
        if (d.folderId)
            json.insert(QStringLiteral("folderId"), QString::fromUtf8(d.folderId));
        account.recordings.insert(QString::fromUtf8(d.id), Stored{json, {}, 0, -1, {}});
    }
    return account;
}

} // namespace

struct StandinRecordings::State
{
    mutable QMutex mutex;
    QHash<QString, Account> accounts;
    bool demo = false;
    qint64 kept = 0; // bytes of all kept upload bodies
    quint64 nextFolder = 1;

    // Guarded by `mutex`.
    Account &account(const QString &who)
    {
        auto it = accounts.find(who);
        if (it == accounts.end())
            it = accounts.insert(who, demo ? demoAccount() : Account{});
        return *it;
    }
};

namespace {

using State = StandinRecordings::State;

QByteArray compact(const QJsonArray &array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

StandinResponse errorText(const QString &message, int status)
{
    return jsonResponse(QJsonObject{{QStringLiteral("error"), message}}, status);
}

// The one path segment after `prefix` (before `rest`, when given), decoded; none for another shape.
std::optional<QString> segmentId(const QByteArray &path, const QByteArray &prefix, const QByteArray &rest = {})
{
    if (!path.startsWith(prefix))
        return std::nullopt;
    QByteArray encoded = path.mid(prefix.size());
    if (!rest.isEmpty()) {
        if (!encoded.endsWith('/' + rest))
            return std::nullopt;
        encoded.chop(rest.size() + 1);
    }
    if (encoded.isEmpty() || encoded.contains('/'))
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

QJsonObject folderJson(const Folder &f)
{
    return {{QStringLiteral("id"), f.id},
            {QStringLiteral("name"), f.name},
            {QStringLiteral("parentId"), f.parentId ? QJsonValue(*f.parentId) : QJsonValue(QJsonValue::Null)}};
}

const Folder *folderById(const Account &account, const QString &id)
{
    for (const Folder &f : account.folders)
        if (f.id == id)
            return &f;
    return nullptr;
}

QSet<QString> subtree(const Account &account, const QString &id)
{
    QSet<QString> out{id};
    QList<QString> work{id};
    while (!work.isEmpty()) {
        const QString at = work.takeLast();
        for (const Folder &f : account.folders)
            if (f.parentId == at && !out.contains(f.id)) {
                out.insert(f.id);
                work.append(f.id);
            }
    }
    return out;
}

bool siblingNamed(const Account &account, const std::optional<QString> &parentId, const QString &name,
                  const QString &except = {})
{
    for (const Folder &f : account.folders)
        if (f.id != except && f.parentId == parentId && f.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A folder reference of a body: absent, null (the top level) or a text naming one of the account's folders.
struct FolderRef
{
    bool given = false;
    std::optional<QString> id;
    QString error;
};

FolderRef folderRef(const Account &account, const QJsonObject &body, const QString &key, const char *unknown)
{
    FolderRef ref;
    if (!body.contains(key))
        return ref;
    ref.given = true;
    const QJsonValue v = body.value(key);
    if (v.isNull())
        return ref;
    if (!v.isString()) {
        ref.error = key + QStringLiteral(" must be a text or null");
        return ref;
    }
    ref.id = v.toString();
    if (!folderById(account, *ref.id))
        ref.error = QString::fromUtf8(unknown);
    return ref;
}

const QStringList &editableTexts()
{
    static const QStringList keys = {QStringLiteral("trackTitle"), QStringLiteral("artist"), QStringLiteral("album"),
                                     QStringLiteral("stationName"), QStringLiteral("description")};
    return keys;
}

bool isTextList(const QJsonValue &v)
{
    if (!v.isArray())
        return false;
    const QJsonArray a = v.toArray();
    return std::all_of(a.begin(), a.end(), [](const QJsonValue &t) { return t.isString(); });
}

// The type errors of the recording fields a body carries; empty when they are all right.
QString typeError(const QJsonObject &body, const QStringList &texts)
{
    for (const QString &key : texts)
        if (body.contains(key) && !body.value(key).isString())
            return key + QStringLiteral(" must be a text");
    if (body.contains(u"tags") && !isTextList(body.value(u"tags")))
        return QStringLiteral("tags must be a list of texts");
    return {};
}

QList<const Stored *> newestFirst(const Account &account)
{
    QList<const Stored *> out;
    for (const Stored &s : account.recordings)
        out.append(&s);
    std::sort(out.begin(), out.end(), [](const Stored *a, const Stored *b) {
        const QDateTime x = dateTime(a->json.value(u"startedAt")).value_or(QDateTime());
        const QDateTime y = dateTime(b->json.value(u"startedAt")).value_or(QDateTime());
        if (x != y)
            return x > y;
        return a->json.value(u"id").toString() < b->json.value(u"id").toString();
    });
    return out;
}

// The match and a little around it, with ellipses where the text was cut.
QString snippetOf(const QString &text, qsizetype at, qsizetype length)
{
    constexpr qsizetype around = 30;
    const qsizetype from = std::max<qsizetype>(0, at - around);
    const qsizetype to = std::min(text.size(), at + length + around);
    QString out = text.mid(from, to - from);
    if (from > 0)
        out.prepend(u'…');
    if (to < text.size())
        out.append(u'…');
    return out;
}

std::optional<QJsonObject> searchHit(const QJsonObject &r, const QString &q)
{
    for (const QString &key : {QStringLiteral("trackTitle"), QStringLiteral("artist"), QStringLiteral("album"),
                               QStringLiteral("stationName"), QStringLiteral("description")}) {
        const QString text = r.value(key).toString();
        const qsizetype at = text.indexOf(q, 0, Qt::CaseInsensitive);
        if (at >= 0)
            return QJsonObject{{QStringLiteral("id"), r.value(u"id")},
                               {QStringLiteral("snippet"), snippetOf(text, at, q.size())},
                               {QStringLiteral("matchedIn"), key}};
    }
    for (const QJsonValue &t : r.value(u"tags").toArray())
        if (t.toString().contains(q, Qt::CaseInsensitive))
            return QJsonObject{{QStringLiteral("id"), r.value(u"id")},
                               {QStringLiteral("snippet"), t.toString()},
                               {QStringLiteral("matchedIn"), QStringLiteral("tags")}};
    return std::nullopt;
}

// --- multipart/form-data ---------------------------------------------------------------------------

struct Part
{
    QString name;
    std::optional<QString> filename;
    QByteArray contentType;
    qsizetype at = 0;
    qsizetype length = 0;
};

// Splits at ';' outside double quotes.
QList<QByteArray> parameters(const QByteArray &header)
{
    QList<QByteArray> out{QByteArray()};
    bool quoted = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const char c = header[i];
        if (quoted && c == '\\' && i + 1 < header.size()) {
            out.last() += c;
            out.last() += header[++i];
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted)
            out.append(QByteArray());
        else
            out.last() += c;
    }
    for (QByteArray &p : out)
        p = p.trimmed();
    return out;
}

// "name=value" or name="quoted \"value\"": the name in lower case and the value; none when malformed.
std::optional<std::pair<QByteArray, QByteArray>> parameter(const QByteArray &p)
{
    const qsizetype eq = p.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    const QByteArray name = p.left(eq).trimmed().toLower();
    QByteArray value = p.mid(eq + 1).trimmed();
    if (value.startsWith('"')) {
        if (value.size() < 2 || !value.endsWith('"'))
            return std::nullopt;
        QByteArray plain;
        for (qsizetype i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\\' && i + 2 < value.size())
                ++i;
            plain += value[i];
        }
        value = plain;
    }
    return std::pair{name, value};
}

QByteArray boundaryOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = parameters(contentType);
    if (params.value(0).toLower() != "multipart/form-data")
        return {};
    for (qsizetype i = 1; i < params.size(); ++i) {
        const auto p = parameter(params[i]);
        if (p && p->first == "boundary" && !p->second.isEmpty() && p->second.size() <= 70)
            return p->second;
    }
    return {};
}

// The parts of a multipart body, as slices of it; none when the body is not whole and well formed.
std::optional<QList<Part>> multipartParts(const QByteArray &body, const QByteArray &boundary)
{
    constexpr qsizetype maxPartHead = 16 * 1024;
    const QByteArrayView all(body);
    const QByteArray dash = "--" + boundary;
    const QByteArray delimiter = "\r\n" + dash;
    auto startsAt = [&all](qsizetype at, QByteArrayView what) {
        return at >= 0 && at + what.size() <= all.size() && all.sliced(at, what.size()) == what;
    };
    qsizetype pos = 0;
    if (!startsAt(0, dash)) {
        pos = body.indexOf(delimiter);
        if (pos < 0)
            return std::nullopt;
        pos += 2;
    }
    QList<Part> parts;
    for (;;) {
        pos += dash.size();
        if (startsAt(pos, "--"))
            return parts; // what follows the close delimiter is an epilogue
        while (pos < all.size() && (all[pos] == ' ' || all[pos] == '\t'))
            ++pos;
        if (!startsAt(pos, "\r\n"))
            return std::nullopt;
        pos += 2;
        qsizetype contentAt = pos + 2;
        QByteArray head;
        if (!startsAt(pos, "\r\n")) {
            const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
            if (headEnd < 0 || headEnd - pos > maxPartHead)
                return std::nullopt;
            head = body.mid(pos, headEnd - pos);
            contentAt = headEnd + 4;
        }
        Part part;
        bool formData = false;
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return std::nullopt;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-type") {
                part.contentType = value;
            } else if (name == "content-disposition") {
                const QList<QByteArray> params = parameters(value);
                formData = params.value(0).toLower() == "form-data";
                for (qsizetype i = 1; i < params.size(); ++i) {
                    const auto p = parameter(params[i]);
                    if (!p)
                        return std::nullopt;
                    if (p->first == "name")
                        part.name = QString::fromUtf8(p->second);
                    else if (p->first == "filename")
                        part.filename = QString::fromUtf8(p->second);
                }
            }
        }
        if (!formData || part.name.isEmpty())
            return std::nullopt;
        const qsizetype next = body.indexOf(delimiter, contentAt);
        if (next < 0)
            return std::nullopt; // cut short
        part.at = contentAt;
        part.length = next - contentAt;
        parts.append(part);
        pos = next + 2;
    }
}

// A recording as the server keeps it, from an upload's metadata; the error text when it is not one.
std::optional<QJsonObject> recordingFromMetadata(const QJsonObject &meta, const QString &id, QString *error)
{
    static const QStringList texts = {QStringLiteral("trackTitle"),  QStringLiteral("artist"),
                                      QStringLiteral("album"),       QStringLiteral("stationName"),
                                      QStringLiteral("description"), QStringLiteral("stationuuid"),
                                      QStringLiteral("codec"),       QStringLiteral("streamContentType"),
                                      QStringLiteral("source"),      QStringLiteral("originalFilename")};
    *error = typeError(meta, texts);
    if (!error->isEmpty())
        return std::nullopt;
    if (!dateTime(meta.value(u"startedAt"))) {
        *error = QStringLiteral("startedAt must be a date and time");
        return std::nullopt;
    }
    const QJsonValue ended = meta.value(u"endedAt");
    if (!ended.isUndefined() && !ended.isNull() && !dateTime(ended)) {
        *error = QStringLiteral("endedAt must be a date and time or null");
        return std::nullopt;
    }
    if (meta.contains(u"bitrate") && !meta.value(u"bitrate").isDouble()) {
        *error = QStringLiteral("bitrate must be a number");
        return std::nullopt;
    }
    QJsonObject out{{QStringLiteral("id"), id}};
    for (const QString &key : texts)
        out.insert(key, meta.value(key).toString());
    out.insert(QStringLiteral("tags"), meta.value(u"tags").toArray());
    out.insert(QStringLiteral("bitrate"), meta.value(u"bitrate").toInteger());
    out.insert(QStringLiteral("startedAt"), meta.value(u"startedAt"));
    if (dateTime(ended))
        out.insert(QStringLiteral("endedAt"), ended);
    return out;
}

// --- routes ----------------------------------------------------------------------------------------

using Handler = std::function<StandinResponse(const RecordedRequest &, Account &, State &)>;

// Every route: 401 without a token, then the caller's account under the lock.
StandinServer::Handler withAccount(const std::shared_ptr<State> &state, Handler handler)
{
    return [state, handler = std::move(handler)](const RecordedRequest &request) {
        if (!authorized(request))
            return jsonError("unauthorized", 401);
        QMutexLocker lock(&state->mutex);
        return handler(request, state->account(caller(request)), *state);
    };
}

StandinResponse upload(const RecordedRequest &request, Account &account, State &state)
{
    const auto id = segmentId(request.path, Prefix);
    if (!id)
        return jsonError("Not found", 404);
    const QByteArray boundary = boundaryOf(request.header("Content-Type").value_or(QByteArray()));
    const auto parts = boundary.isEmpty() ? std::nullopt : multipartParts(request.body, boundary);
    if (!parts)
        return jsonError("Malformed upload", 400);
    const Part *metadata = nullptr;
    const Part *audio = nullptr;
    for (const Part &p : *parts) {
        const Part **slot = p.name == u"metadata" ? &metadata : p.name == u"audio" ? &audio : nullptr;
        if (slot && *slot)
            return jsonError("Malformed upload", 400); // the same field twice
        if (slot)
            *slot = &p;
    }
    if (!metadata)
        return jsonError("Missing metadata", 400);
    if (!audio)
        return jsonError("Missing audio", 400);
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body.mid(metadata->at, metadata->length), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject())
        return jsonError("metadata must be a JSON object", 400);
    QString error;
    std::optional<QJsonObject> json = recordingFromMetadata(doc.object(), *id, &error);
    if (!json)
        return errorText(error, 400);
    const FolderRef folder = folderRef(account, doc.object(), QStringLiteral("folderId"), "Unknown folder");
    if (!folder.error.isEmpty())
        return errorText(folder.error, 400);
    if (folder.id)
        json->insert(QStringLiteral("folderId"), *folder.id);
    json->insert(QStringLiteral("fileSize"), qint64(audio->length));

    const auto old = account.recordings.constFind(*id);
    const qint64 freed = old == account.recordings.constEnd() ? 0 : old->body.size();
    if (state.kept - freed + request.body.size() > StandinRecordings::maxKeptBytes)
        return jsonError("Storage full", 507);
    state.kept += request.body.size() - freed;
    const QByteArray type = audio->contentType.isEmpty() || audio->contentType == "application/octet-stream"
                                ? json->value(u"streamContentType").toString().toUtf8()
                                : audio->contentType;
    account.recordings.insert(*id, Stored{*json, request.body, audio->at, audio->length, type});
    return jsonResponse(*json);
}

StandinResponse patchRecording(const RecordedRequest &request, Account &account, State &)
{
    const auto id = segmentId(request.path, Prefix);
    const auto it = id ? account.recordings.find(*id) : account.recordings.end();
    if (it == account.recordings.end())
        return jsonError("Not found", 404);
    const auto body = jsonBody(request);
    if (!body)
        return jsonError("The body must be a JSON object", 400);
    const QString error = typeError(*body, editableTexts());
    if (!error.isEmpty())
        return errorText(error, 400);
    const FolderRef folder = folderRef(account, *body, QStringLiteral("folderId"), "Unknown folder");
    if (!folder.error.isEmpty())
        return errorText(folder.error, 400);
    QJsonObject &json = it->json;
    for (const QString &key : editableTexts())
        if (body->contains(key))
            json.insert(key, body->value(key));
    if (body->contains(u"tags"))
        json.insert(QStringLiteral("tags"), body->value(u"tags"));
    if (folder.given) {
        if (folder.id)
            json.insert(QStringLiteral("folderId"), *folder.id);
        else
            json.remove(QStringLiteral("folderId"));
    }
    return jsonResponse(json);
}

StandinResponse crop(const RecordedRequest &request, Account &account, State &state)
{
    const auto id = segmentId(request.path, Prefix, "crop");
    const auto it = id ? account.recordings.find(*id) : account.recordings.end();
    if (it == account.recordings.end())
        return jsonError("Not found", 404);
    const auto body = jsonBody(request);
    if (!body)
        return jsonError("The body must be a JSON object", 400);
    const QJsonValue startValue = body->value(u"startSec");
    const QJsonValue endValue = body->value(u"endSec");
    if (!startValue.isDouble() || !endValue.isDouble())
        return jsonError("startSec and endSec must be numbers", 400);
    QJsonObject &json = it->json;
    const auto started = dateTime(json.value(u"startedAt"));
    const auto ended = dateTime(json.value(u"endedAt"));
    const double start = startValue.toDouble();
    double end = endValue.toDouble();
    // Audio that decodes is cut by its own length, as the server does; the time stamps only say when
    // it was made.
    if (it->audioLength >= 0) {
        const QByteArrayView kept = QByteArrayView(it->body).sliced(it->audioAt, it->audioLength);
        QString error;
        if (const auto facts = readAudio(kept, &error)) {
            const double length = facts->seconds();
            if (end > length && end <= length + kCropSlackSec)
                end = length; // a player's length may differ from the decoder's by a frame or so
            if (!(start >= 0 && start < end && end <= length))
                return jsonError("startSec and endSec must lie within the recording, start before end", 400);
            auto cut = cutToWav(kept, start, end, StandinRecordings::maxUploadBytes, &error);
            if (!cut)
                return errorText(QStringLiteral("Cannot crop: ") + error, 422);
            state.kept += cut->size() - it->body.size();
            it->body = *cut;
            it->audioAt = 0;
            it->audioLength = cut->size();
            it->contentType = QByteArrayLiteral("audio/wav");
            json.insert(QStringLiteral("fileSize"), qint64(cut->size()));
            json.insert(QStringLiteral("codec"), QStringLiteral("WAV"));
            const QDateTime from = started.value_or(QDateTime::currentDateTimeUtc());
            json.insert(QStringLiteral("endedAt"), iso(from.addMSecs(qRound64((end - start) * 1000))));
            return jsonResponse(json);
        }
    }
    if (!started || !ended || *ended <= *started)
        return jsonError("The recording has no length to crop", 400);
    const double length = started->msecsTo(*ended) / 1000.0;
    if (!(start >= 0 && start < end && end <= length))
        return jsonError("startSec and endSec must lie within the recording, start before end", 400);
    json.insert(QStringLiteral("endedAt"), iso(started->addMSecs(qRound64((end - start) * 1000))));
    // Bytes that are no audio are cut in proportion.
    if (it->audioLength >= 0) {
        const qsizetype from = qsizetype(it->audioLength * (start / length));
        const qsizetype to = qsizetype(it->audioLength * (end / length));
        it->audioAt += from;
        it->audioLength = to - from;
        json.insert(QStringLiteral("fileSize"), qint64(it->audioLength));
    } else {
        json.insert(QStringLiteral("fileSize"), qRound64(json.value(u"fileSize").toDouble() * (end - start) / length));
    }
    return jsonResponse(json);
}

StandinResponse bulk(const RecordedRequest &request, Account &account, State &state)
{
    const auto body = jsonBody(request);
    if (!body)
        return jsonError("The body must be a JSON object", 400);
    if (!isTextList(body->value(u"ids")))
        return jsonError("ids must be a list of texts", 400);
    QStringList ids;
    for (const QJsonValue &v : body->value(u"ids").toArray())
        if (account.recordings.contains(v.toString()) && !ids.contains(v.toString()))
            ids.append(v.toString());
    const QJsonValue del = body->value(u"delete");
    if (!del.isUndefined() && !del.isBool())
        return jsonError("delete must be true or false", 400);
    if (del.toBool()) {
        for (const QString &id : ids)
            state.kept -= account.recordings.take(id).body.size();
        return jsonResponse({{QStringLiteral("applied"), int(ids.size())}});
    }
    if (!body->value(u"set").isObject())
        return jsonError("set must be an object, or delete true", 400);
    const QJsonObject set = body->value(u"set").toObject();
    const FolderRef folder = folderRef(account, set, QStringLiteral("folderId"), "Unknown folder");
    if (!folder.error.isEmpty())
        return errorText(folder.error, 400);
    if (set.contains(u"addTags") && !isTextList(set.value(u"addTags")))
        return jsonError("addTags must be a list of texts", 400);
    for (const QString &id : ids) {
        QJsonObject &json = account.recordings[id].json;
        if (folder.given) {
            if (folder.id)
                json.insert(QStringLiteral("folderId"), *folder.id);
            else
                json.remove(QStringLiteral("folderId"));
        }
        QJsonArray tags = json.value(u"tags").toArray();
        for (const QJsonValue &tag : set.value(u"addTags").toArray())
            if (!tags.contains(tag))
                tags.append(tag);
        json.insert(QStringLiteral("tags"), tags);
    }
    return jsonResponse({{QStringLiteral("applied"), int(ids.size())}});
}

StandinResponse createFolder(const RecordedRequest &request, Account &account, State &state)
{
    const auto body = jsonBody(request);
    if (!body)
        return jsonError("The body must be a JSON object", 400);
    if (!body->value(u"name").isString())
        return jsonError("Name required", 400);
    const QString name = body->value(u"name").toString().trimmed();
    if (name.isEmpty())
        return jsonError("Name required", 400);
    if (name.size() > 200)
        return jsonError("The name is too long", 400);
    const FolderRef parent = folderRef(account, *body, QStringLiteral("parentId"), "Unknown parent folder");
    if (!parent.error.isEmpty())
        return errorText(parent.error, 400);
    if (siblingNamed(account, parent.id, name))
        return jsonError("A folder with this name already exists", 409);
    const Folder folder{QStringLiteral("f-%1").arg(state.nextFolder++), name, parent.id};
    account.folders.append(folder);
    return jsonResponse(folderJson(folder), 201);
}

StandinResponse updateFolder(const RecordedRequest &request, Account &account, State &)
{
    const auto id = segmentId(request.path, FoldersPrefix);
    const auto it = std::find_if(account.folders.begin(), account.folders.end(),
                                 [&id](const Folder &f) { return id && f.id == *id; });
    if (it == account.folders.end())
        return jsonError("Not found", 404);
    const auto body = jsonBody(request);
    if (!body)
        return jsonError("The body must be a JSON object", 400);
    Folder changed = *it;
    if (body->contains(u"name")) {
        if (!body->value(u"name").isString())
            return jsonError("Name required", 400);
        changed.name = body->value(u"name").toString().trimmed();
        if (changed.name.isEmpty())
            return jsonError("Name required", 400);
        if (changed.name.size() > 200)
            return jsonError("The name is too long", 400);
    }
    const FolderRef parent = folderRef(account, *body, QStringLiteral("parentId"), "Unknown parent folder");
    if (!parent.error.isEmpty())
        return errorText(parent.error, 400);
    if (parent.given) {
        if (parent.id && subtree(account, changed.id).contains(*parent.id))
            return jsonError("Cannot move a folder into itself", 400);
        changed.parentId = parent.id;
    }
    if (siblingNamed(account, changed.parentId, changed.name, changed.id))
        return jsonError("A folder with this name already exists", 409);
    *it = changed;
    return jsonResponse(folderJson(changed));
}

StandinResponse deleteFolder(const RecordedRequest &request, Account &account, State &state)
{
    const auto id = segmentId(request.path, FoldersPrefix);
    const Folder *found = id ? folderById(account, *id) : nullptr;
    if (!found)
        return jsonError("Not found", 404);
    const Folder folder = *found;
    const QString mode = request.queryValue(QStringLiteral("mode")).value_or(QString());
    if (mode != u"lift" && mode != u"delete")
        return jsonError("mode must be lift or delete", 400);
    int deleted = 0;
    if (mode == u"lift") {
        // Its recordings and folders move up to where it was.
        for (Stored &s : account.recordings)
            if (s.json.value(u"folderId").toString() == folder.id && s.json.contains(u"folderId")) {
                if (folder.parentId)
                    s.json.insert(QStringLiteral("folderId"), *folder.parentId);
                else
                    s.json.remove(QStringLiteral("folderId"));
            }
        for (Folder &f : account.folders)
            if (f.parentId == folder.id)
                f.parentId = folder.parentId;
        account.folders.removeIf([&folder](const Folder &f) { return f.id == folder.id; });
    } else {
        const QSet<QString> gone = subtree(account, folder.id);
        for (auto it = account.recordings.begin(); it != account.recordings.end();) {
            const QJsonValue in = it->json.value(u"folderId");
            if (in.isString() && gone.contains(in.toString())) {
                state.kept -= it->body.size();
                it = account.recordings.erase(it);
                ++deleted;
            } else {
                ++it;
            }
        }
        account.folders.removeIf([&gone](const Folder &f) { return gone.contains(f.id); });
    }
    return jsonResponse({{QStringLiteral("deletedRecordings"), deleted}});
}

} // namespace

std::optional<QByteArray> StandinRecordings::audio(const QString &account, const QString &id) const
{
    QMutexLocker lock(&state_->mutex);
    const auto a = state_->accounts.constFind(account);
    if (a == state_->accounts.constEnd())
        return std::nullopt;
    const auto r = a->recordings.constFind(id);
    if (r == a->recordings.constEnd() || r->audioLength < 0)
        return std::nullopt;
    return r->body.mid(r->audioAt, r->audioLength);
}

QList<QJsonObject> StandinRecordings::recordings(const QString &account) const
{
    QMutexLocker lock(&state_->mutex);
    QList<QJsonObject> out;
    for (const Stored *s : newestFirst(state_->account(account)))
        out.append(s->json);
    return out;
}

void StandinRecordings::add(const QString &account, const QJsonObject &recording)
{
    QMutexLocker lock(&state_->mutex);
    Account &a = state_->account(account);
    const QString id = recording.value(u"id").toString();
    state_->kept -= a.recordings.value(id).body.size();
    a.recordings.insert(id, Stored{recording, {}, 0, -1, {}});
}

namespace {

// Each account's recordings with the name of their kept audio, and its folders.
QJsonObject keptLibrary(State &state, StandinBlobs &audio)
{
    QMutexLocker lock(&state.mutex);
    QJsonObject accounts;
    for (auto a = state.accounts.cbegin(); a != state.accounts.cend(); ++a) {
        QJsonArray recordings;
        for (const Stored &r : a->recordings) {
            QJsonObject kept{{QStringLiteral("json"), r.json}};
            if (r.audioLength >= 0) {
                kept.insert(QStringLiteral("audio"), audio.put(r.body, r.audioAt, r.audioLength));
                kept.insert(QStringLiteral("contentType"), QString::fromUtf8(r.contentType));
            }
            recordings.append(kept);
        }
        QJsonArray folders;
        for (const Folder &f : a->folders)
            folders.append(QJsonObject{{QStringLiteral("id"), f.id},
                                       {QStringLiteral("name"), f.name},
                                       {QStringLiteral("parentId"), f.parentId ? QJsonValue(*f.parentId) : QJsonValue()}});
        accounts.insert(a.key(), QJsonObject{{QStringLiteral("recordings"), recordings}, {QStringLiteral("folders"), folders}});
    }
    return {{QStringLiteral("accounts"), accounts}, {QStringLiteral("nextFolder"), qint64(state.nextFolder)}};
}

// A recording whose audio is gone keeps its record, and plays the tone.
void loadLibrary(State &state, const QJsonObject &kept, const StandinBlobs &audio)
{
    QMutexLocker lock(&state.mutex);
    const QJsonObject accounts = kept.value(u"accounts").toObject();
    for (auto a = accounts.constBegin(); a != accounts.constEnd(); ++a) {
        Account account;
        for (const QJsonValue &f : a->toObject().value(u"folders").toArray()) {
            const QJsonObject o = f.toObject();
            if (o.value(u"id").toString().isEmpty())
                continue;
            const QJsonValue parent = o.value(u"parentId");
            account.folders.append({o.value(u"id").toString(), o.value(u"name").toString(),
                                    parent.isString() ? std::optional(parent.toString()) : std::nullopt});
        }
        for (const QJsonValue &r : a->toObject().value(u"recordings").toArray()) {
            const QJsonObject json = r.toObject().value(u"json").toObject();
            const QString id = json.value(u"id").toString();
            if (id.isEmpty())
                continue;
            Stored stored{json, {}, 0, -1, {}};
            if (const QString name = r.toObject().value(u"audio").toString(); !name.isEmpty())
                if (const auto bytes = audio.get(name)) {
                    stored = Stored{json, *bytes, 0, bytes->size(), r.toObject().value(u"contentType").toString().toUtf8()};
                    state.kept += bytes->size();
                }
            account.recordings.insert(id, stored);
        }
        state.accounts.insert(a.key(), account);
    }
    state.nextFolder = std::max<quint64>(state.nextFolder, quint64(kept.value(u"nextFolder").toDouble()));
}

} // namespace

StandinRecordings installRecordingRoutes(StandinServer &server, const RecordingOptions &options)
{
    auto state = std::make_shared<StandinRecordings::State>();
    state->demo = options.demo;

    if (options.media) {
        StandinMedia media = *options.media;
        for (const DemoRecording &d : demoRecordings())
            if (options.demo)
                media.setAudioSeconds(QString::fromUtf8(d.id), d.seconds);
        media.attachLibrary([state](const QString &account, const QString &id) -> std::optional<StandinMedia::LibraryAudio> {
            if (account.isEmpty())
                return std::nullopt;
            QMutexLocker lock(&state->mutex);
            const Account &a = state->account(account);
            const auto r = a.recordings.constFind(id);
            if (r == a.recordings.constEnd())
                return std::nullopt;
            if (r->audioLength < 0)
                return StandinMedia::LibraryAudio{};
            return StandinMedia::LibraryAudio{r->body, r->audioAt, r->audioLength, r->contentType};
        });
    }

    server.route("GET", "/api/recordings", withAccount(state, [](const RecordedRequest &, Account &account, State &) {
        QJsonArray out;
        for (const Stored *s : newestFirst(account))
            out.append(s->json);
        return StandinResponse::json(compact(out));
    }));
    server.route("GET", "/api/recordings/search",
                 withAccount(state, [](const RecordedRequest &request, Account &account, State &) {
                     const QString q = request.queryValue(QStringLiteral("q")).value_or(QString()).trimmed();
                     QJsonArray out;
                     if (q.size() >= 2)
                         for (const Stored *s : newestFirst(account))
                             if (const auto hit = searchHit(s->json, q))
                                 out.append(*hit);
                     return StandinResponse::json(compact(out));
                 }));
    server.route("POST", "/api/recordings/bulk", withAccount(state, bulk));
    server.route("PATCH", Prefix + '*', withAccount(state, patchRecording));
    server.route("POST", Prefix + "*/crop", withAccount(state, crop));
    server.route("GET", Prefix + "*/waveform", withAccount(state, [](const RecordedRequest &request, Account &account, State &) {
        const auto id = segmentId(request.path, Prefix, "waveform");
        if (!id || !account.recordings.contains(*id))
            return jsonError("Not found", 404);
        int buckets = 2000;
        if (const auto asked = request.queryValue(QStringLiteral("buckets"))) {
            bool ok = false;
            buckets = asked->toInt(&ok);
            if (!ok || buckets < 1)
                return jsonError("buckets must be a whole number of at least 1", 400);
        }
        buckets = std::min(buckets, StandinRecordings::maxWaveformBuckets);
        // The peaks of the kept audio itself; a recording without any has none to show.
        const Stored &stored = account.recordings[*id];
        QJsonArray peaks;
        if (stored.audioLength >= 0) {
            QString error;
            const auto facts = readAudio(QByteArrayView(stored.body).sliced(stored.audioAt, stored.audioLength), &error);
            if (!facts)
                return errorText(QStringLiteral("Cannot read the audio: ") + error, 422);
            for (const double p : waveformPeaks(*facts, buckets))
                peaks.append(p);
        }
        return jsonResponse({{QStringLiteral("peaks"), peaks}});
    }));
    server.route("DELETE", Prefix + '*', withAccount(state, [](const RecordedRequest &request, Account &account, State &s) {
        const auto id = segmentId(request.path, Prefix);
        const auto it = id ? account.recordings.find(*id) : account.recordings.end();
        if (it == account.recordings.end())
            return jsonError("Not found", 404);
        s.kept -= it->body.size();
        account.recordings.erase(it);
        return StandinResponse::empty(204);
    }));
    server.route("PUT", Prefix + '*', withAccount(state, upload));
    server.bodyLimit("PUT", Prefix + '*', StandinRecordings::maxUploadBytes);

    server.route("GET", "/api/recordings/folders", withAccount(state, [](const RecordedRequest &, Account &account, State &) {
        QJsonArray out;
        for (const Folder &f : account.folders)
            out.append(folderJson(f));
        return StandinResponse::json(compact(out));
    }));
    server.route("POST", "/api/recordings/folders", withAccount(state, createFolder));
    server.route("PATCH", FoldersPrefix + '*', withAccount(state, updateFolder));
    server.route("DELETE", FoldersPrefix + '*', withAccount(state, deleteFolder));
    server.keep({QStringLiteral("recordings"), [state](StandinBlobs &audio) { return keptLibrary(*state, audio); },
                 [state](const QJsonObject &kept, const StandinBlobs &audio) { loadLibrary(*state, kept, audio); }});
    return StandinRecordings(state);
}

} // namespace wavorly::test
