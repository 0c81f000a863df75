// The recordings client on the wire, through the stand-in's raw log: every request as sent, the two
// error forms, the streamed upload's multipart body and its refusals, and the streamed download.
#include "services/RecordingsApi.h"

#include "StandinServer.h"
#include "TestAwait.h"

#include <QBuffer>
#include <QtTest>
#include <functional>

using namespace wavorly;
using namespace wavorly::test;

using Call = std::function<QCoro::Task<void>(const RecordingsApi &)>;
Q_DECLARE_METATYPE(Call)

namespace {
template <class T> Call call(std::function<QCoro::Task<T>(const RecordingsApi &)> f)
{
    return [f](const RecordingsApi &api) -> QCoro::Task<void> {
        auto pending = f(api);
        co_await std::move(pending);
    };
}
Call voidCall(std::function<QCoro::Task<void>(const RecordingsApi &)> f) { return f; }
using Recs = QList<Recording>;
using Folder = RecordingFolder;

const QByteArray kRecording = "{\"id\":\"r1\",\"startedAt\":\"2024-03-01T10:00:00Z\"}";
const QByteArray kFolder = "{\"id\":\"f1\",\"name\":\"Jazz\"}";

struct Op
{
    const char *name;
    Call op;
    QByteArray method;
    QByteArray target;
    QByteArray body; // empty: no body at all
    bool bodyForm;   // errors carry the answer's body
};

// Every JSON operation with what it must send; the bearer is "tok" and the caller's token "sess".
QList<Op> operations()
{
    const auto s = std::optional<QString>(u"sess"_qs);
    return {
        {"list", call<Recs>([s](const RecordingsApi &a) { return a.list(s); }), "GET", "/api/recordings", {}, false},
        {"search", call<QList<RecordingSearchHit>>([s](const RecordingsApi &a) { return a.search(s, u"jazz & blues"_qs); }),
         "GET", "/api/recordings/search?q=jazz+%26+blues", {}, false},
        {"bulk delete sends nothing else", call<qint64>([s](const RecordingsApi &a) {
             return a.bulk(s, {u"a"_qs, u"b"_qs},
                           BulkChange{.addTags = {u"x"_qs}, .remove = true, .folderId = u"f"_qs, .moveToRoot = true});
         }),
         "POST", "/api/recordings/bulk", "{\"ids\":[\"a\",\"b\"],\"delete\":true}", true},
        {"bulk to the top level wins over a folder", call<qint64>([s](const RecordingsApi &a) {
             return a.bulk(s, {u"a"_qs}, BulkChange{.folderId = u"f"_qs, .moveToRoot = true});
         }),
         "POST", "/api/recordings/bulk", "{\"ids\":[\"a\"],\"set\":{\"folderId\":null}}", true},
        {"bulk into a folder with tags", call<qint64>([s](const RecordingsApi &a) {
             return a.bulk(s, {u"a"_qs}, BulkChange{.addTags = {u"t1"_qs, u"t2"_qs}, .folderId = u"f"_qs});
         }),
         "POST", "/api/recordings/bulk", "{\"ids\":[\"a\"],\"set\":{\"folderId\":\"f\",\"addTags\":[\"t1\",\"t2\"]}}", true},
        {"bulk with empty tags sends an empty set", call<qint64>([s](const RecordingsApi &a) {
             return a.bulk(s, {u"a"_qs}, BulkChange{});
         }),
         "POST", "/api/recordings/bulk", "{\"ids\":[\"a\"],\"set\":{}}", true},
        {"update with nothing given", call<Recording>([s](const RecordingsApi &a) {
             return a.updateMetadata(s, u"r 1/x"_qs, {});
         }),
         "PATCH", "/api/recordings/r%201%2Fx", "{}", false},
        {"update of everything, in order", call<Recording>([s](const RecordingsApi &a) {
             return a.updateMetadata(s, u"r1"_qs,
                                     MetadataChange{.folderId = u"f"_qs, .trackTitle = u"T"_qs, .artist = u""_qs,
                                                    .album = u"Al"_qs, .stationName = u"S"_qs,
                                                    .description = u"D"_qs, .tags = QStringList{u"a"_qs}});
         }),
         "PATCH", "/api/recordings/r1",
         "{\"folderId\":\"f\",\"trackTitle\":\"T\",\"artist\":\"\",\"album\":\"Al\",\"stationName\":\"S\","
         "\"description\":\"D\",\"tags\":[\"a\"]}",
         false},
        {"update to the top level", call<Recording>([s](const RecordingsApi &a) {
             return a.updateMetadata(s, u"r1"_qs, MetadataChange{.folderId = u"f"_qs, .moveToRoot = true});
         }),
         "PATCH", "/api/recordings/r1", "{\"folderId\":null}", false},
        {"crop of whole seconds", call<Recording>([s](const RecordingsApi &a) { return a.crop(s, u"r1"_qs, 12, 30); }),
         "POST", "/api/recordings/r1/crop", "{\"startSec\":12.0,\"endSec\":30.0}", false},
        {"crop of fractions", call<Recording>([s](const RecordingsApi &a) { return a.crop(s, u"r1"_qs, 0.5, 61.25); }),
         "POST", "/api/recordings/r1/crop", "{\"startSec\":0.5,\"endSec\":61.25}", false},
        {"waveform", call<QList<double>>([s](const RecordingsApi &a) { return a.waveform(s, u"r1"_qs); }), "GET",
         "/api/recordings/r1/waveform?buckets=2000", {}, false},
        {"delete of an id that climbs", voidCall([s](const RecordingsApi &a) { return a.remove(s, u"../folders"_qs); }),
         "DELETE", "/api/recordings/..%2Ffolders", {}, false},
        {"signed URL", call<SignedAudioUrl>([](const RecordingsApi &a) { return a.signedAudioUrl(u"sess"_qs, u"r1"_qs); }),
         "GET", "/api/recordings/r1/signed-url", {}, false},
        {"folders", call<QList<Folder>>([s](const RecordingsApi &a) { return a.listFolders(s); }), "GET",
         "/api/recordings/folders", {}, false},
        {"create at the top level", call<Folder>([s](const RecordingsApi &a) {
             return a.createFolder(s, u"Jazz \"live\""_qs, std::nullopt);
         }),
         "POST", "/api/recordings/folders", "{\"name\":\"Jazz \\\"live\\\"\",\"parentId\":null}", true},
        {"create inside a folder", call<Folder>([s](const RecordingsApi &a) {
             return a.createFolder(s, u"Inner"_qs, u"f1"_qs);
         }),
         "POST", "/api/recordings/folders", "{\"name\":\"Inner\",\"parentId\":\"f1\"}", true},
        {"rename", call<Folder>([s](const RecordingsApi &a) {
             return a.updateFolder(s, u"f/1"_qs, FolderChange{.name = u"New"_qs});
         }),
         "PATCH", "/api/recordings/folders/f%2F1", "{\"name\":\"New\"}", true},
        {"move to the top level", call<Folder>([s](const RecordingsApi &a) {
             return a.updateFolder(s, u"f1"_qs, FolderChange{.parentId = u"p"_qs, .moveToRoot = true});
         }),
         "PATCH", "/api/recordings/folders/f1", "{\"parentId\":null}", true},
        {"move into a folder", call<Folder>([s](const RecordingsApi &a) {
             return a.updateFolder(s, u"f1"_qs, FolderChange{.parentId = u"p"_qs});
         }),
         "PATCH", "/api/recordings/folders/f1", "{\"parentId\":\"p\"}", true},
        {"delete a folder, lifting its contents",
         call<qint64>([s](const RecordingsApi &a) { return a.deleteFolder(s, u"f1"_qs, false); }), "DELETE",
         "/api/recordings/folders/f1?mode=lift", {}, true},
        {"delete a folder with its recordings",
         call<qint64>([s](const RecordingsApi &a) { return a.deleteFolder(s, u"f1"_qs, true); }), "DELETE",
         "/api/recordings/folders/f1?mode=delete", {}, true},
    };
}

// The upload of a small file, with what the progress callback saw.
struct Upload
{
    QList<qint64> progress;
    Call op(QByteArray bytes, std::optional<QString> token = u"sess"_qs, QString name = u"track 1.ogg"_qs)
    {
        return [this, bytes, token, name](const RecordingsApi &a) -> QCoro::Task<void> {
            Recording rec;
            rec.id = QStringLiteral("r 1");
            rec.filePath = QStringLiteral("/home/someone/Documents/recordings/track 1.ogg");
            rec.stationName = QStringLiteral("Radio Ä");
            rec.startedAt = QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
            auto device = std::make_shared<QBuffer>();
            device->setData(bytes);
            device->open(QIODevice::ReadOnly);
            std::function<void(qint64)> onProgress = [this](qint64 total) { progress.append(total); };
            auto pending = a.uploadStream(token, rec, device, bytes.size(), name, onProgress);
            co_await std::move(pending);
        };
    }
};

// The boundary of a multipart body as its content type names it.
QByteArray boundaryOf(const RecordedRequest &r)
{
    const QByteArray type = r.header("Content-Type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

} // namespace

class TestRecordingsApi : public QObject
{
    Q_OBJECT

    StandinServer server;

    RecordingsApi api(std::optional<QString> bearer = QStringLiteral("tok")) const
    {
        RecordingsApi a(server.baseUrl(), nullptr);
        a.setBearerToken(std::move(bearer));
        return a;
    }

    void addOperationColumns()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("bodyForm");
        for (const Op &o : operations())
            QTest::newRow(o.name) << o.op << o.method << o.target << o.body << o.bodyForm;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        // The shape each operation reads.
        server.route("*", "/api/recordings*", [](const RecordedRequest &r) {
            const QByteArray &p = r.path;
            if (p == "/api/recordings" || p == "/api/recordings/search" || p == "/api/recordings/folders")
                return r.method == "POST" ? StandinResponse::json(kFolder) : StandinResponse::json("[]");
            if (p == "/api/recordings/bulk")
                return StandinResponse::json("{\"applied\":2}");
            if (p.startsWith("/api/recordings/folders/"))
                return r.method == "DELETE" ? StandinResponse::json("{\"deletedRecordings\":3}")
                                            : StandinResponse::json(kFolder);
            if (p.endsWith("/waveform"))
                return StandinResponse::json("{\"peaks\":[0.5,1,0]}");
            if (p.endsWith("/signed-url"))
                return StandinResponse::json("{\"url\":\"http://127.0.0.1:9/a.mp3\"}");
            if (r.method == "DELETE")
                return StandinResponse::empty(204);
            return StandinResponse::json(kRecording);
        });
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }

    // Method, raw path with its encoding, query in order, body bytes in key order, and the headers.
    void requests_data() { addOperationColumns(); }
    void requests()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        await(op(api()));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
        QCOMPARE(sent.header("Content-Type").value_or(QByteArray()),
                 body.isEmpty() ? QByteArray() : QByteArray("application/json"));
    }

    // Without a bearer of its own the client puts the caller's token into "session", after the query;
    // with one, no request carries it.
    void session_data() { addOperationColumns(); }
    void session()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, target);
        await(op(api(std::nullopt)));
        const QByteArray withSession = target + (target.contains('?') ? "&" : "?") + "session=sess";
        QCOMPARE(server.requests().last().target, withSession);
        QVERIFY(!server.requests().last().header("Authorization"));
    }

    // Outside 2xx: the plain form is the status alone, the body form adds the answer's text, so that
    // screens can show the server's own reason.
    void errorForms_data() { addOperationColumns(); }
    void errorForms()
    {
        QFETCH(Call, op);
        QFETCH(bool, bodyForm);
        server.script("*", "/api/recordings*", StandinResponse::json("{\"error\":\"Name taken\"}", 409));
        QCOMPARE(failureOf(op(api())), bodyForm ? u"Exception: HTTP 409: {\"error\":\"Name taken\"}"_qs
                                                : u"Exception: HTTP 409"_qs);
    }

    void answers()
    {
        const RecordingsApi a = api();
        const auto s = std::optional<QString>(u"sess"_qs);
        QCOMPARE(await(a.bulk(s, {u"a"_qs}, {})), qint64(2));
        QCOMPARE(await(a.waveform(s, u"r1"_qs)), (QList<double>{0.5, 1.0, 0.0}));
        QCOMPARE(await(a.deleteFolder(s, u"f1"_qs, true)), qint64(3));
        // Counts and peaks that the server leaves out read as nothing.
        server.script("*", "/api/recordings/bulk", StandinResponse::json("{}"));
        QCOMPARE(await(a.bulk(s, {u"a"_qs}, {})), qint64(0));
        server.script("*", "/api/recordings/folders/*", StandinResponse::json("{}"));
        QCOMPARE(await(a.deleteFolder(s, u"f1"_qs, false)), qint64(0));
        server.script("*", "/api/recordings/r1/waveform", StandinResponse::json("{\"peaks\":null}"));
        QCOMPARE(await(a.waveform(s, u"r1"_qs)), QList<double>());
        server.script("*", "/api/recordings/r1/waveform", StandinResponse::json("{\"peaks\":[\"loud\"]}"));
        QVERIFY(!failureOf(a.waveform(s, u"r1"_qs)).isEmpty());
    }

    // The URLs that make no request: only audioUrl carries the token, whatever the client holds.
    void audioAddresses()
    {
        const QString base = server.baseUrl();
        const RecordingsApi withBearer = api();
        QCOMPARE(withBearer.audioUrl(u"se ss"_qs, u"r/1"_qs), base + u"/api/recordings/r%2F1/audio?session=se+ss"_qs);
        QCOMPARE(withBearer.audioUri(u"r/1"_qs), base + u"/api/recordings/r%2F1/audio"_qs);
        QCOMPARE(withBearer.audioUri(u"r1"_qs, true), base + u"/api/recordings/r1/audio?download=1"_qs);
        QCOMPARE(withBearer.authHeaders(), (QMap<QString, QString>{{u"Authorization"_qs, u"Bearer tok"_qs}}));
        QCOMPARE(api(std::nullopt).audioUri(u"r1"_qs, true), base + u"/api/recordings/r1/audio?download=1"_qs);
        QVERIFY(api(std::nullopt).authHeaders().isEmpty());
    }

    // The whole multipart body, boundary aside: the metadata without the local path, the file part
    // with its name, type and bytes; only the bearer and the body's own headers.
    void uploadBody()
    {
        Upload upload;
        static const char raw[] = "OggS\0\1\2 audio \r\n--not a boundary";
        const QByteArray bytes(raw, sizeof raw - 1);
        await(upload.op(bytes)(api()));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.method, QByteArray("PUT"));
        QCOMPARE(sent.target, QByteArray("/api/recordings/r%201"));
        QCOMPARE(sent.header("Authorization").value_or(QByteArray()), QByteArray("Bearer tok"));
        QVERIFY(!sent.header("Accept"));
        const QByteArray b = boundaryOf(sent);
        QVERIFY(b.size() >= 16);
        const QByteArray expected =
            "--" + b + "\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n"
            "{\"id\":\"r 1\",\"stationName\":\"Radio \xC3\x84\",\"stationuuid\":\"\",\"trackTitle\":\"\","
            "\"description\":\"\",\"tags\":[],\"codec\":\"\",\"bitrate\":0,"
            "\"startedAt\":\"2024-03-01T10:00:00.000Z\",\"fileSize\":0,\"source\":\"stream\"}\r\n"
            "--" + b + "\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"track 1.ogg\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + b + "--\r\n";
        QCOMPARE(sent.body, expected);
        QCOMPARE(sent.header("Content-Length").value_or(QByteArray()), QByteArray::number(expected.size()));
        QVERIFY(!upload.progress.isEmpty());
        QCOMPARE(upload.progress.last(), qint64(bytes.size()));
        QVERIFY(std::is_sorted(upload.progress.begin(), upload.progress.end()));
    }

    // Without a bearer the token rides in "session"; a name with quotes or line breaks cannot break out
    // of its header.
    void uploadWithoutBearerAndAnAwkwardName()
    {
        Upload upload;
        await(upload.op("x", u"se ss"_qs, u"a\"b\r\nX-Evil: 1.ogg"_qs)(api(std::nullopt)));
        const RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.target, QByteArray("/api/recordings/r%201?session=se+ss"));
        QVERIFY(!sent.header("Authorization"));
        QVERIFY(sent.body.contains("; filename=\"a%22b%0D%0AX-Evil: 1.ogg\"\r\nContent-Type"));
    }

    // A file that holds less than its announced length (cut while it was read) fails the upload
    // instead of leaving the request waiting for bytes that never come.
    void uploadOfAShortFile()
    {
        const RecordingsApi a = api();
        Recording rec;
        rec.id = QStringLiteral("r1");
        rec.startedAt = QDateTime::currentDateTimeUtc();
        auto device = std::make_shared<QBuffer>();
        device->setData("only this");
        device->open(QIODevice::ReadOnly);
        QElapsedTimer timer;
        timer.start();
        const QString failure = failureOf(a.uploadStream(u"s"_qs, rec, device, 1000, u"x.ogg"_qs));
        QVERIFY2(!failure.isEmpty(), "the upload succeeded");
        QVERIFY2(timer.elapsed() < 10'000, qPrintable(failure));
    }

    void uploadRefused_data()
    {
        QTest::addColumn<StandinResponse>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("JSON error text") << StandinResponse::json("{\"error\":\"Quota exceeded\"}", 413) << 413
                                         << u"Quota exceeded"_qs;
        QTest::newRow("HTML page") << StandinResponse::text("<html><body>Bad gateway</body></html>", 502, "text/html")
                                   << 502 << u"HTTP 502"_qs;
        QTest::newRow("error not a text") << StandinResponse::json("{\"error\":{\"code\":7}}", 400) << 400
                                          << u"HTTP 400"_qs;
        QTest::newRow("no error key") << StandinResponse::json("{\"message\":\"no\"}", 401) << 401 << u"HTTP 401"_qs;
        QTest::newRow("not an object") << StandinResponse::json("[\"error\"]", 500) << 500 << u"HTTP 500"_qs;
        QTest::newRow("empty") << StandinResponse::empty(503) << 503 << u"HTTP 503"_qs;
    }
    void uploadRefused()
    {
        QFETCH(StandinResponse, answer);
        QFETCH(int, status);
        QFETCH(QString, text);
        server.script("PUT", "/api/recordings/*", answer);
        Upload upload;
        try {
            await(upload.op("abc")(api()));
            QFAIL("the upload succeeded");
        } catch (const UploadFailed &e) {
            QCOMPARE(e.status(), status);
            QCOMPARE(e.errorText(), text);
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("UploadFailed(%1): %2").arg(status).arg(text));
            QCOMPARE(errorText(e), QString::fromUtf8(e.what()));
        }
    }

    void contentDisposition_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QVariant>("filename"); // null: none
        QTest::newRow("quoted, with spaces") << QByteArray("attachment; filename=\"My show 1.ogg\"")
                                            << QVariant(u"My show 1.ogg"_qs);
        QTest::newRow("not quoted") << QByteArray("attachment; filename=show.ogg") << QVariant();
        QTest::newRow("empty quotes") << QByteArray("attachment; filename=\"\"") << QVariant(u""_qs);
        QTest::newRow("after an extended name") << QByteArray("attachment; filename*=UTF-8''x.ogg; filename=\"a b.mp3\"")
                                                << QVariant(u"a b.mp3"_qs);
        QTest::newRow("no name") << QByteArray("inline") << QVariant();
        QTest::newRow("unclosed quote") << QByteArray("attachment; filename=\"half") << QVariant();
    }
    void contentDisposition()
    {
        QFETCH(QByteArray, header);
        QFETCH(QVariant, filename);
        const std::optional<QString> got = contentDispositionFilename(header);
        QCOMPARE(got.has_value(), !filename.isNull());
        if (got)
            QCOMPARE(*got, filename.toString());
    }

    // The body comes as a stream, in pieces, with the announced length and the header's file name.
    void downloadStreams()
    {
        QByteArray audio(300 * 1024, '\0');
        for (qsizetype i = 0; i < audio.size(); ++i)
            audio[i] = char(i * 7);
        StandinResponse answer = StandinResponse::text(audio, 200, "audio/ogg");
        answer.headers.append({QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"Morning show.ogg\"")});
        server.script("GET", "/api/recordings/r1/audio", answer);
        const AudioDownload download = await(api().openDownload(u"sess"_qs, u"r1"_qs));
        QCOMPARE(server.requests().first().target, QByteArray("/api/recordings/r1/audio?download=1"));
        QCOMPARE(download.filename, std::optional(u"Morning show.ogg"_qs));
        QCOMPARE(download.length, std::optional<qint64>(audio.size()));
        QByteArray got;
        int pieces = 0;
        while (const std::optional<QByteArray> piece = await(download.stream->next())) {
            got += *piece;
            ++pieces;
        }
        QCOMPARE(got, audio);
        QVERIFY(pieces > 1);
    }

    void downloadWithoutBearerAndRefused()
    {
        server.script("GET", "/api/recordings/r1/audio", StandinResponse::text("no", 404));
        QCOMPARE(failureOf(api(std::nullopt).openDownload(u"se ss"_qs, u"r1"_qs)), u"Exception: HTTP 404"_qs);
        QCOMPARE(server.requests().first().target, QByteArray("/api/recordings/r1/audio?session=se+ss&download=1"));
        QVERIFY(!server.requests().first().header("Authorization"));
    }
};

QTEST_GUILESS_MAIN(TestRecordingsApi)
#include "tst_recordings_api.moc"
