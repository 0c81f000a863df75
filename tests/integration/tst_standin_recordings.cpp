// The stand-in's recordings library through Qt's own HTTP client: multipart uploads kept byte for byte
// (a large one from disk included) and played back, refused uploads, edits, bulk changes, crops,
// waveforms and deletions per account, the folder rules, the demo library, and 401 without a token.
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QCoroNetworkReply>
#include <QCryptographicHash>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace wavorly::test;

namespace {

// The token also serves as the account's name: requests send it as the bearer token, and calls on
// the library pass the same text as the account. Changing one use without the other would make a
// test look into a different account from the one it wrote to.
const QByteArray Alice = "tok-alice";
const QByteArray Bob = "tok-bob";

// What is left of a reply once it has been read, so tests can go on using it after the reply is
// gone. object() and array() parse the body afresh on each call and come back empty when it is not
// JSON of that shape, so error() is then an empty text rather than a failure.
struct Answer
{
    // Stays 0 when no HTTP answer arrived, because the reply then has no status attribute; a
    // broken connection therefore shows up as a status mismatch.
    int status = 0;
    QByteArray body;
    QByteArray contentType;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QString error() const { return object().value(u"error").toString(); }
};

// Waits for the reply, copies what tests need and hands the reply to the event loop for deletion.
// An HTTP error status is a normal result here, not an exception, so refusals are checked like
// successes. Don't touch the reply after passing it in.
QCoro::Task<Answer> finish(QNetworkReply *reply)
{
    co_await reply;
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // Deletion is deferred because the coroutine may have been resumed from the reply's own
    // finished signal. Whatever is parented to the reply, such as the multipart body of an upload,
    // goes with it.
    reply->deleteLater();
    co_return a;
}

QNetworkRequest requestTo(const QString &url, const QByteArray &token)
{
    QNetworkRequest request{QUrl(url)};
    // Keeps Qt on HTTP/1.1 instead of letting it negotiate HTTP/2.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // An empty token sends no Authorization header at all. That is how the tests make anonymous
    // requests, and how they show that a session parameter or a signed URL is enough on its own.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    return request;
}

QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// Builds the metadata of one recording. The end is derived from the start: 2026-12-02T10:00:00Z
// with 120 seconds ends at 2026-12-02T10:02:00.000Z. The search test relies on "r1" being the one
// id with a different artist, and on the title, station and tag given here.
QJsonObject recording(const QString &id, const QString &startedAt, qint64 seconds, qint64 fileSize,
                      const std::optional<QString> &folderId = std::nullopt)
{
    const QDateTime start = QDateTime::fromString(startedAt, Qt::ISODate);
    QJsonObject r{{u"id"_s, id},
                  {u"source"_s, u"stream"_s},
                  {u"stationName"_s, u"Station "_s + id},
                  {u"trackTitle"_s, u"Title of "_s + id},
                  {u"artist"_s, id == u"r1" ? u"Miles Davis"_s : u"Somebody"_s},
                  {u"tags"_s, QJsonArray{u"jazz"_s}},
                  {u"startedAt"_s, start.toString(Qt::ISODateWithMs)},
                  {u"endedAt"_s, start.addSecs(seconds).toString(Qt::ISODateWithMs)},
                  {u"fileSize"_s, fileSize}};
    // A recording at the top level has no folderId key, rather than an empty one.
    if (folderId)
        r.insert(u"folderId"_s, *folderId);
    return r;
}

// "id@folder" of each recording in the order listed; "" for the top level.
QString placement(const QJsonArray &list)
{
    // A missing folderId and a null one both turn into an empty text, so either counts as the top
    // level. For example, r1 in folder f and r2 in none give "r1@f,r2@".
    QStringList out;
    for (const QJsonValue &v : list)
        out << v[u"id"].toString() + u'@' + v[u"folderId"].toString();
    return out.join(u',');
}

// The metadata part, then the audio part, as Qt's multipart writer sends them.
QHttpMultiPart *uploadParts(const QByteArray &metadata, QIODevice *audio, const QString &fileName)
{
    // The caller owns the result and has to keep it alive until the request is finished; upload()
    // does so by parenting it to the reply.
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart meta;
    meta.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"metadata\""));
    meta.setBody(metadata);
    multi->append(meta);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"audio\"; filename=\"" + fileName.toUtf8() + '"'));
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    file.setBodyDevice(audio);
    // setBodyDevice() doesn't take ownership, and the device is read while the request is being
    // sent. As a child of the multipart object it lives as long as the body that reads from it,
    // and is deleted along with it.
    audio->setParent(multi);
    multi->append(file);
    return multi;
}

} // namespace

// Each test row gets a server and a library of its own from init(), so rows can't see each other's
// data; the network manager is shared by them. Tests set up data through library->add() or through
// requests, act with send() or upload(), and read the result back mostly through the routes, as a
// client would see it.
class TestStandinRecordings : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandinServer> server;
    // Empty outside a test: init() fills it with the handle that installing the routes returns. It
    // reaches the stored recordings directly, past HTTP and tokens.
    std::optional<StandinRecordings> library;
    QNetworkAccessManager nam;

    QString url(const QString &path) const { return server->baseUrl() + path; }

    // Sends one request and blocks until its answer is complete. Using the custom-request call for
    // each verb lets data rows name the verb as plain bytes, PATCH included.
    Answer send(const QByteArray &verb, const QString &path, const QByteArray &token = Alice,
                const QByteArray &body = {}, const QByteArray &contentType = "application/json")
    {
        QNetworkRequest request = requestTo(url(path), token);
        // A request without a body also goes without a Content-Type.
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return await(finish(nam.sendCustomRequest(request, verb, body)));
    }
    // Streams a multipart body built by uploadParts(). Malformed bodies can't be made that way, so
    // the tests for those write the bytes by hand and use send().
    Answer upload(const QString &id, QHttpMultiPart *multi, const QByteArray &token = Alice)
    {
        QNetworkReply *reply = nam.put(requestTo(url(u"/api/recordings/"_s + id), token), multi);
        // The reply exists only after put(), so ownership is passed on here. From now on the chain
        // is reply, multipart, audio device, and the deleteLater() in finish() frees all three.
        multi->setParent(reply);
        return await(finish(reply));
    }
    QJsonArray list(const QByteArray &token = Alice) { return send("GET", u"/api/recordings"_s, token).array(); }

private Q_SLOTS:
    // The media routes go in first because installing the recording routes takes their result as
    // an argument. Both are in place before the server starts, and baseUrl() is used only after
    // that.
    void init()
    {
        server = std::make_unique<StandinServer>();
        library = installRecordingRoutes(*server, {installMediaRoutes(*server), false});
        QVERIFY(server->start());
    }
    // The server goes first, so no request can still be served once the library object is gone.
    void cleanup()
    {
        server.reset();
        library.reset();
    }

    // The audio is kept as sent, whatever bytes it holds (the multipart delimiter's own characters
    // included), and plays back from the audio route; a large one is read from disk on the way out and
    // is over the server's usual body limit.
    void uploadKeepsTheAudio_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QByteArray>("pattern"); // repeated; empty: random bytes

        // The pattern is 18 bytes long, so 4096 bytes hold it 227 times and then stop 10 bytes
        // into it, in the middle of something that looks like a delimiter line.
        QTest::newRow("text that looks like a delimiter") << qint64(4096) << QByteArray("\r\n--boundary\r\n--\r\n");
        // Not a multiple of four on purpose of the filling code below: 300,001 bytes are 75,000
        // whole words and one byte left over, so both of its loops run.
        QTest::newRow("random bytes") << qint64(300'001) << QByteArray();
        // The length has to be given: a plain "\0" literal would make an empty array, and an empty
        // pattern means random bytes in this table.
        QTest::newRow("one byte") << qint64(1) << QByteArray("\0", 1);
        QTest::newRow("200 MB from a file") << qint64(200) * 1000 * 1000 << QByteArray();
    }
    void uploadKeepsTheAudio()
    {
        QFETCH(qint64, size);
        QFETCH(QByteArray, pattern);
        QTemporaryDir dir;
        // Created on the heap because uploadParts() makes it a child of the multipart body, which
        // deletes it later.
        auto *file = new QFile(dir.filePath(u"take.ogg"_s));
        QVERIFY(file->open(QIODevice::WriteOnly));
        QCryptographicHash sent(QCryptographicHash::Sha256);
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator random(7);
        // Writes in pieces of at most 1 MiB and hashes them on the way, so the test never holds
        // the whole upload itself. 200,000,000 bytes take 191 pieces, the last one 770,560 bytes
        // long.
        for (qint64 written = 0; written < size;) {
            QByteArray chunk(qsizetype(std::min<qint64>(size - written, 1 << 20)), Qt::Uninitialized);
            if (pattern.isEmpty()) {
                // fillRange() counts in 32-bit words, hence the division by four. The loop after
                // it fills the up to three bytes that don't make a whole word, which would
                // otherwise stay uninitialized.
                random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
                for (qsizetype i = chunk.size() / 4 * 4; i < chunk.size(); ++i)
                    chunk[i] = char(random.bounded(256));
            } else {
                // Counting from written, not from the start of the chunk, carries the pattern on
                // without a jump where one chunk ends and the next begins.
                for (qsizetype i = 0; i < chunk.size(); ++i)
                    chunk[i] = pattern[(written + i) % pattern.size()];
            }
            file->write(chunk);
            sent.addData(chunk);
            written += chunk.size();
        }
        // Closing flushes what is still buffered, and opening again puts the read position at the
        // start. The upload needs a device that is open for reading.
        file->close();
        QVERIFY(file->open(QIODevice::ReadOnly));

        // The id "ignored" and the size 0 are deliberately wrong. The checks below expect the id
        // from the path, "up-1", and the number of bytes that really arrived.
        QJsonObject meta = recording(u"ignored"_s, u"2026-12-01T10:00:00Z"_s, 60, 0);
        meta.insert(u"source"_s, u"upload"_s);
        meta.insert(u"originalFilename"_s, u"Take 1.ogg"_s);
        meta.insert(u"filePath"_s, u"/home/alice/take.ogg"_s);
        const Answer a = upload(u"up-1"_s, uploadParts(json(meta), file, u"Take 1.ogg"_s));
        QCOMPARE(a.status, 200);
        const QJsonObject stored = a.object();
        QCOMPARE(stored[u"id"].toString(), u"up-1"_s);
        QCOMPARE(stored[u"fileSize"].toInteger(), size);
        QCOMPARE(stored[u"source"].toString(), u"upload"_s);
        QCOMPARE(stored[u"originalFilename"].toString(), u"Take 1.ogg"_s);
        QVERIFY(!stored.contains(u"filePath")); // the uploader's own path stays with the uploader
        // The list must hold exactly the object that the upload answered with, so a client can use
        // that answer without loading the list again.
        QCOMPARE(list(), QJsonArray{stored});

        // Reads the stored bytes directly from the library, so the comparison doesn't depend on
        // the audio route. Comparing hashes avoids keeping a second full copy of the large row in
        // the test.
        const std::optional<QByteArray> kept = library->audio(QString::fromLatin1(Alice), u"up-1"_s);
        QVERIFY(kept);
        QCOMPARE(kept->size(), size);
        QCOMPARE(QCryptographicHash::hash(*kept, QCryptographicHash::Sha256), sent.result());
        QVERIFY(!library->audio(QString::fromLatin1(Bob), u"up-1"_s));
        // The server logs requests, but may keep no more than loggedBodyBytes of a body. Without
        // that cap the large row would sit in memory twice.
        QVERIFY2(server->requestsTo("/api/recordings/up-1").last().body.size() <= StandinServer::loggedBodyBytes,
                 "the log holds a second copy");
        // The large row stops here: its stored bytes have already been checked by hash, and
        // playing it would only load them all into the test again.
        if (size > 1'000'000)
            return;
        const Answer played = send("GET", u"/api/recordings/up-1/audio"_s);
        QCOMPARE(played.status, 200);
        QCOMPARE(played.body, *kept);
    }

    void refusedUploads_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<qint64>("limit"); // the route's body limit for this row; 0: as installed
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");

        // The boundary is quoted in the header but bare in the body, so the route has to strip the
        // quotes before it looks for delimiters.
        const QByteArray type = "multipart/form-data; boundary=\"b-1\"";
        // This part and the audio part below each run from their delimiter line to a closing CRLF,
        // which belongs to the delimiter that follows. That lets the rows join, repeat or leave
        // out parts by plain concatenation.
        const QByteArray meta = "--b-1\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                                json(recording(u"x"_s, u"2026-12-01T10:00:00Z"_s, 60, 0)) + "\r\n";
        const QByteArray audio = "--b-1\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.mp3\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\nID3 bytes\r\n";
        const QByteArray end = "--b-1--\r\n";

        // If this row fails, the building blocks themselves are wrong and the refusals below prove
        // nothing.
        QTest::newRow("well formed, as a check of the rows") << type << meta + audio + end << Alice << qint64(0) << false << 200 << u""_s;
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << meta + audio + end << Alice << qint64(0)
                                     << false << 400 << u"Malformed upload"_s;
        QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}") << Alice << qint64(0) << false
                                       << 400 << u"Malformed upload"_s;
        // Cutting two bytes removes the CRLF after the audio, and no end line follows, so the body
        // stops inside a part.
        QTest::newRow("cut off before the close delimiter")
            << type << meta + audio.chopped(2) << Alice << qint64(0) << false << 400 << u"Malformed upload"_s;
        QTest::newRow("a part without a name")
            << type << meta + "--b-1\r\nContent-Disposition: form-data\r\n\r\nx\r\n" + audio + end << Alice << qint64(0)
            << false << 400 << u"Malformed upload"_s;
        QTest::newRow("the audio twice") << type << meta + audio + audio + end << Alice << qint64(0) << false << 400
                                         << u"Malformed upload"_s;
        QTest::newRow("no audio") << type << meta + end << Alice << qint64(0) << false << 400 << u"Missing audio"_s;
        QTest::newRow("no metadata") << type << audio + end << Alice << qint64(0) << false << 400 << u"Missing metadata"_s;
        QTest::newRow("metadata not JSON")
            << type << "--b-1\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n{nope\r\n" + audio + end << Alice
            << qint64(0) << false << 400 << u"metadata must be a JSON object"_s;
        QTest::newRow("metadata without a start time")
            << type << "--b-1\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n{\"id\":\"x\"}\r\n" + audio + end
            << Alice << qint64(0) << false << 400 << u"startedAt must be a date and time"_s;
        // 64 bytes are fewer than the metadata part alone takes, so the limit is passed whatever
        // the exact length of the JSON.
        QTest::newRow("over the body limit") << type << meta + audio + end << Alice << qint64(64) << false << 413
                                             << u"Too large"_s;
        // The same limit as in the row above, but the scripted 503 wins over the 413. A test can
        // therefore script a failure without caring about the size of the upload.
        QTest::newRow("a script answers even an oversized upload")
            << type << meta + audio + end << Alice << qint64(64) << true << 503 << u"scripted"_s;
        // An empty error text means that the wording isn't checked, only the status.
        QTest::newRow("no token") << type << meta + audio + end << QByteArray() << qint64(0) << false << 401 << u""_s;
    }
    void refusedUploads()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, token);
        QFETCH(qint64, limit);
        QFETCH(bool, scripted);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Both settings match PUT on the recording paths alone, so the GET requests at the end of
        // the test still reach the normal routes.
        if (limit > 0)
            server->bodyLimit("PUT", "/api/recordings/*", limit);
        if (scripted)
            server->script("PUT", "/api/recordings/*", StandinResponse::json(R"({"error":"scripted"})", 503));
        const Answer a = send("PUT", u"/api/recordings/x"_s, token, body, contentType);
        QCOMPARE(a.status, status);
        if (!error.isEmpty())
            QCOMPARE(a.error(), error);
        // A refused upload must leave nothing behind, not even an entry without audio. The list is
        // read as Alice, also in the row that sent no token.
        QCOMPARE(list().size(), status == 200 ? 1 : 0);
        // The connection is still good for the next request after a body it dropped.
        QCOMPARE(send("GET", u"/api/recordings/folders"_s).status, 200);
    }

    // Alice has r1 (newest, in folder A), r2 and r3; Bob has b1. "{A}" and "{B}" stand for the ids of
    // Alice's two folders.
    void changesToRecordings_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // the error text, or "key=value;…" of the answer object
        QTest::addColumn<QString>("after");    // Alice's list afterwards, as placement()

        // What the list must still look like after a refused request; rows that change only texts,
        // tags or times use it too.
        const QString untouched = u"r1@{A},r2@,r3@"_s;
        // An empty text is a valid value for trackTitle. The artist isn't in the body and is
        // checked to show that a patch leaves other fields alone.
        QTest::newRow("patch some texts and the tags")
            << QByteArray("PATCH") << u"/api/recordings/r2"_s
            << uR"({"trackTitle":"","album":"Blue","tags":["a","b"]})"_s << 200
            << u"trackTitle=;album=Blue;tags=a,b;artist=Somebody"_s << untouched;
        QTest::newRow("patch into a folder") << QByteArray("PATCH") << u"/api/recordings/r3"_s << uR"({"folderId":"{B}"})"_s
                                             << 200 << u"folderId={B}"_s << u"r1@{A},r2@,r3@{B}"_s;
        // The answer is checked by its id only; that the folder is gone shows in the last column,
        // where r1 has nothing after the @.
        QTest::newRow("patch to the top level") << QByteArray("PATCH") << u"/api/recordings/r1"_s
                                                << uR"({"folderId":null})"_s << 200 << u"id=r1"_s << u"r1@,r2@,r3@"_s;
        QTest::newRow("patch into an unknown folder") << QByteArray("PATCH") << u"/api/recordings/r1"_s
                                                      << uR"({"folderId":"nope"})"_s << 400 << u"Unknown folder"_s << untouched;
        QTest::newRow("patch with a number for a text")
            << QByteArray("PATCH") << u"/api/recordings/r1"_s << uR"({"trackTitle":5})"_s << 400
            << u"trackTitle must be a text"_s << untouched;
        QTest::newRow("patch with tags that are not texts") << QByteArray("PATCH") << u"/api/recordings/r1"_s
                                                            << uR"({"tags":[1]})"_s << 400
                                                            << u"tags must be a list of texts"_s << untouched;
        QTest::newRow("patch with a body that is not an object")
            << QByteArray("PATCH") << u"/api/recordings/r1"_s << u"[]"_s << 400 << u"The body must be a JSON object"_s
            << untouched;
        // The answer is the same 404 as for an id that doesn't exist, so it doesn't reveal that
        // another account has this recording.
        QTest::newRow("patch another account's recording") << QByteArray("PATCH") << u"/api/recordings/b1"_s
                                                           << uR"({"album":"x"})"_s << 404 << u"Not found"_s << untouched;

        // Five ids, two applied: r2 and r3 count, the second r3 is a duplicate, b1 belongs to Bob
        // and "nope" is unknown. Ids that don't count are passed over without failing the request.
        QTest::newRow("bulk move and tag counts only the caller's ids, once")
            << QByteArray("POST") << u"/api/recordings/bulk"_s
            << uR"({"ids":["r2","r3","r3","b1","nope"],"set":{"folderId":"{A}","addTags":["jazz","new"]}})"_s << 200
            << u"applied=2"_s << u"r1@{A},r2@{A},r3@{A}"_s;
        QTest::newRow("bulk move to the top level") << QByteArray("POST") << u"/api/recordings/bulk"_s
                                                    << uR"({"ids":["r1"],"set":{"folderId":null}})"_s << 200
                                                    << u"applied=1"_s << u"r1@,r2@,r3@"_s;
        QTest::newRow("bulk into an unknown folder") << QByteArray("POST") << u"/api/recordings/bulk"_s
                                                     << uR"({"ids":["r1"],"set":{"folderId":"nope"}})"_s << 400
                                                     << u"Unknown folder"_s << untouched;
        // With both "delete" and "set" in the body, deleting wins: r1 and r3 go instead of moving
        // to the top level. Bob's b1 is not counted and stays.
        QTest::newRow("bulk delete") << QByteArray("POST") << u"/api/recordings/bulk"_s
                                     << uR"({"ids":["r1","r3","b1"],"delete":true,"set":{"folderId":null}})"_s << 200
                                     << u"applied=2"_s << u"r2@"_s;
        QTest::newRow("bulk without ids") << QByteArray("POST") << u"/api/recordings/bulk"_s << uR"({"delete":true})"_s
                                          << 400 << u"ids must be a list of texts"_s << untouched;

        // r2 lasts 120 seconds and has 6000 bytes but no kept audio, so the size is worked out by
        // proportion: 90 - 30 = 60 seconds is half, hence 3000 bytes. The start stays at 10:00:00
        // and the end becomes 10:01:00.
        QTest::newRow("crop keeps the id and shrinks the end and the size")
            << QByteArray("POST") << u"/api/recordings/r2/crop"_s << uR"({"startSec":30.0,"endSec":90.0})"_s << 200
            << u"id=r2;startedAt=2026-12-02T10:00:00.000Z;endedAt=2026-12-02T10:01:00.000Z;fileSize=3000"_s << untouched;
        QTest::newRow("crop to the whole length") << QByteArray("POST") << u"/api/recordings/r2/crop"_s
                                                  << uR"({"startSec":0,"endSec":120})"_s << 200 << u"fileSize=6000"_s
                                                  << untouched;
        // Half a second over the 120 seconds is refused, not cut back to the end. The empty
        // expected text in this and the next crop rows asks for some error message without fixing
        // its wording.
        QTest::newRow("crop past the end") << QByteArray("POST") << u"/api/recordings/r2/crop"_s
                                           << uR"({"startSec":10,"endSec":120.5})"_s << 400 << u""_s << untouched;
        QTest::newRow("crop of nothing") << QByteArray("POST") << u"/api/recordings/r2/crop"_s
                                         << uR"({"startSec":10,"endSec":10})"_s << 400 << u""_s << untouched;
        QTest::newRow("crop from before the start") << QByteArray("POST") << u"/api/recordings/r2/crop"_s
                                                    << uR"({"startSec":-1,"endSec":10})"_s << 400 << u""_s << untouched;
        QTest::newRow("crop with texts") << QByteArray("POST") << u"/api/recordings/r2/crop"_s
                                         << uR"({"startSec":"0","endSec":"10"})"_s << 400 << u""_s << untouched;

        QTest::newRow("delete") << QByteArray("DELETE") << u"/api/recordings/r1"_s << u""_s << 204 << u""_s << u"r2@,r3@"_s;
        QTest::newRow("delete another account's recording")
            << QByteArray("DELETE") << u"/api/recordings/b1"_s << u""_s << 404 << u"Not found"_s << untouched;
    }
    void changesToRecordings()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(QString, after);

        // The server chooses the folder ids, so the data rows can't know them. The folders are
        // made first because r1 needs the id of A.
        const QString a = send("POST", u"/api/recordings/folders"_s, Alice, R"({"name":"A"})").object()[u"id"].toString();
        const QString b = send("POST", u"/api/recordings/folders"_s, Alice, R"({"name":"B"})").object()[u"id"].toString();
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        // Takes the text by value because replace() changes it in place; the row's own strings
        // stay as they were.
        auto withIds = [&a, &b](QString text) { return text.replace(u"{A}"_s, a).replace(u"{B}"_s, b); };
        // The start times, one day apart, decide the order in the list: r1, r2, r3. Bob's b1 is
        // newer than these, so it would come first if accounts were ever mixed.
        library->add(QString::fromLatin1(Alice), recording(u"r1"_s, u"2026-12-03T10:00:00Z"_s, 60, 1000, a));
        library->add(QString::fromLatin1(Alice), recording(u"r2"_s, u"2026-12-02T10:00:00Z"_s, 120, 6000));
        library->add(QString::fromLatin1(Alice), recording(u"r3"_s, u"2026-12-01T10:00:00Z"_s, 60, 1000));
        library->add(QString::fromLatin1(Bob), recording(u"b1"_s, u"2026-12-04T10:00:00Z"_s, 60, 1000));

        const Answer answer = send(verb, path, Alice, withIds(body).toUtf8());
        QCOMPARE(answer.status, status);
        if (status >= 400) {
            QVERIFY2(!answer.error().isEmpty(), answer.body.constData());
            if (!expected.isEmpty())
                QCOMPARE(answer.error(), expected);
        } else if (!expected.isEmpty()) {
            // Rebuilds each "key=value" pair from the answer and compares it with the text of the
            // row, so a failure names the key. A null or missing value is shown as empty.
            for (const QString &check : withIds(expected).split(u';')) {
                const QString key = check.section(u'=', 0, 0);
                const QJsonValue v = answer.object().value(key);
                QStringList tags;
                for (const QJsonValue &t : v.toArray())
                    tags << t.toString();
                // Lists are joined with commas, as in "a,b", and numbers are written as integers,
                // as in "3000"; anything else is read as a text.
                const QString shown = v.isArray() ? tags.join(u',') : v.isDouble() ? QString::number(v.toInteger()) : v.toString();
                QCOMPARE(key + u'=' + shown, check);
            }
        }
        // Checked in each row, refused or not, so a request that answers with an error but still
        // changes something is caught. Bob's list must never change.
        QCOMPARE(placement(list()), withIds(after));
        QCOMPARE(placement(list(Bob)), u"b1@"_s);
        // r2 and r3 already had "jazz", so adding "jazz" and "new" must give two tags, not three.
        // r1 is skipped because the bulk row doesn't name it.
        if (path.startsWith(u"/api/recordings/bulk") && status == 200 && body.contains(u"addTags"))
            for (const QJsonValue &r : list())
                if (r[u"id"] != u"r1"_s)
                    QCOMPARE(r[u"tags"].toArray(), (QJsonArray{u"jazz"_s, u"new"_s}));
    }

    void searchAndWaveform()
    {
        library->add(QString::fromLatin1(Alice), recording(u"r1"_s, u"2026-12-03T10:00:00Z"_s, 60, 1000));
        library->add(QString::fromLatin1(Alice), recording(u"r2"_s, u"2026-12-04T10:00:00Z"_s, 60, 1000));
        library->add(QString::fromLatin1(Bob), recording(u"b1"_s, u"2026-12-04T10:00:00Z"_s, 60, 1000));

        // The query goes into the URL as it stands, so callers encode spaces themselves as %20.
        // Each hit becomes "id:snippet", which checks the order, the match and the text shown for
        // it in one comparison.
        auto hits = [this](const QString &q) {
            QStringList out;
            for (const QJsonValue &h : send("GET", u"/api/recordings/search?q="_s + q).array())
                out << h[u"id"].toString() + u':' + h[u"snippet"].toString();
            return out;
        };
        // Case doesn't matter and part of a field is enough: "MILES" finds the artist of r1, and
        // the snippet is the whole field in its own spelling.
        QCOMPARE(hits(u"MILES"_s), QStringList{u"r1:Miles Davis"_s});
        QCOMPARE(hits(u"title%20of"_s), (QStringList{u"r2:Title of r2"_s, u"r1:Title of r1"_s})); // newest first
        QCOMPARE(hits(u"JAZ"_s), (QStringList{u"r2:jazz"_s, u"r1:jazz"_s}));
        QCOMPARE(hits(u"b1"_s), QStringList()); // Bob's
        // Decodes to an m with a space on each side. Nothing may come back, although both
        // recordings have texts with an m in them.
        QCOMPARE(hits(u"%20m%20"_s), QStringList());

        // Without kept audio there is nothing to draw.
        auto peaks = [this](const QString &target) { return send("GET", target).object()[u"peaks"].toArray(); };
        QCOMPARE(peaks(u"/api/recordings/r1/waveform?buckets=5"_s), QJsonArray());
        // Zero and a word that isn't a number are both refused, while Bob's recording is simply
        // not found for Alice.
        QCOMPARE(send("GET", u"/api/recordings/r1/waveform?buckets=0"_s).status, 400);
        QCOMPARE(send("GET", u"/api/recordings/r1/waveform?buckets=many"_s).status, 400);
        QCOMPARE(send("GET", u"/api/recordings/b1/waveform?buckets=5"_s).status, 404);
    }

    // Kept audio that decodes: the peaks of its samples, crops by its own length and cut as WAV.
    void waveformAndCropOfRealAudio()
    {
        // One silent second, then one at half and one at full scale (8 kHz, 16-bit mono).
        QByteArray pcm;
        // The sign flips with each sample, so a stretch of any length contains its full level.
        // Half scale is lround(0.5 × 32767) = 16384 and full scale 32767. The three seconds make
        // 24,000 samples, or 48,000 bytes, written low byte first as WAV wants them.
        for (int i = 0; i < 3 * 8000; ++i) {
            const double level = i < 8000 ? 0 : i < 16000 ? 0.5 : 1.0;
            const qint16 v = qint16(std::lround((i % 2 ? 1 : -1) * level * 32767));
            pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
        }
        // Writes the lowest n bytes of v, low byte first: le(8000, 4) gives 40 1F 00 00 in hex.
        auto le = [](quint32 v, int n) { QByteArray b; for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xff)); return b; };
        // The 44-byte header of a PCM file: one channel, 8000 samples a second, 16,000 bytes a
        // second, 2 bytes a frame and 16 bits a sample. The RIFF size covers what follows it, 36 +
        // 48,000 = 48,036 bytes.
        const QByteArray wav = "RIFF" + le(36 + pcm.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
                               le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(pcm.size(), 4) + pcm;
        // The time stamps say a minute; the audio has three seconds.
        auto put = [this](const QString &id, const QByteArray &audio) {
            const QByteArray body = "--zz\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                                    json(recording(id, u"2026-12-01T10:00:00Z"_s, 60, 0)) +
                                    "\r\n--zz\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.wav\"\r\n"
                                    "Content-Type: audio/wav\r\n\r\n" + audio + "\r\n--zz--\r\n";
            return send("PUT", u"/api/recordings/"_s + id, Alice, body, "multipart/form-data; boundary=zz").status;
        };
        QCOMPARE(put(u"w"_s, wav), 200);
        auto peaks = [this](const QString &target) { return send("GET", target).object()[u"peaks"].toArray(); };
        // Three buckets over three seconds take one second each, so each shows one of the levels.
        QCOMPARE(peaks(u"/api/recordings/w/waveform?buckets=3"_s), (QJsonArray{0.0, 0.5, 1.0}));
        // 2000 is the number of buckets when the request names none. A number that is too high is
        // cut to the maximum rather than refused, unlike zero.
        QCOMPARE(peaks(u"/api/recordings/w/waveform"_s).size(), 2000);
        QCOMPARE(peaks(u"/api/recordings/w/waveform?buckets=2000000"_s).size(), StandinRecordings::maxWaveformBuckets);

        // Four seconds would fit the minute in the time stamps but not the three seconds of audio,
        // so the refusal shows that decoded length is what counts.
        QCOMPARE(send("POST", u"/api/recordings/w/crop"_s, Alice, R"({"startSec":1,"endSec":4})").status, 400);
        // A length a frame longer than the decoder's still means the end.
        const Answer cropped = send("POST", u"/api/recordings/w/crop"_s, Alice, R"({"startSec":1.5,"endSec":3.2})");
        // An end of 3.2 is accepted and treated as 3.0, which leaves 1.5 seconds. The new end is
        // therefore the start plus 1.5 seconds, not plus 1.7.
        QCOMPARE(cropped.status, 200);
        QCOMPARE(cropped.object()[u"endedAt"].toString(), u"2026-12-01T10:00:01.500Z"_s);
        const Answer audio = send("GET", u"/api/recordings/w/audio"_s);
        QCOMPARE(audio.contentType, QByteArray("audio/wav"));
        // 1.5 seconds at 8000 samples a second are 12,000 samples of two bytes, plus the 44-byte
        // header: 24,044 bytes. The recording's fileSize has to follow the file that was cut.
        QCOMPARE(audio.body.size(), 44 + 12000 * 2);
        QCOMPARE(cropped.object()[u"fileSize"].toInteger(), audio.body.size());
        // What remains is 1.5 to 3.0 of the original, half a second to each bucket: the first lies
        // in the half-scale second and the other two in the full-scale one.
        QCOMPARE(peaks(u"/api/recordings/w/waveform?buckets=3"_s), (QJsonArray{0.5, 1.0, 1.0}));

        // An upload isn't decoded when it arrives, so bytes that aren't audio are stored like
        // others. The waveform is where it shows, with a 422.
        QCOMPARE(put(u"junk"_s, "not audio at all"), 200);
        QCOMPARE(send("GET", u"/api/recordings/junk/waveform"_s).status, 422);
    }

    // Jazz › Live sets and Talk; r1 in Jazz, r2 in Live sets, r3 at the top. "{Jazz}" etc. stand for ids.
    void folderRules_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // the error text, or what the answer says
        QTest::addColumn<QString>("folders");  // "name@parent name" of every folder, in order
        QTest::addColumn<QString>("after");    // placement() with folder names

        // Folders are listed in the order they were made, not by name: the row that adds a second
        // Jazz expects it after Talk. Renaming or moving a folder keeps its place.
        const QString tree = u"Jazz@,Live sets@Jazz,Talk@"_s;
        const QString filed = u"r1@Jazz,r2@Live sets,r3@"_s;
        // Names are trimmed and compared without regard to case, so " jAZZ " collides with "Jazz".
        QTest::newRow("a name taken by a sibling, in another case")
            << QByteArray("POST") << u"/api/recordings/folders"_s << uR"({"name":" jAZZ ","parentId":null})"_s << 409
            << u"A folder with this name already exists"_s << tree << filed;
        QTest::newRow("the same name under another parent")
            << QByteArray("POST") << u"/api/recordings/folders"_s << uR"({"name":" Jazz ","parentId":"{Talk}"})"_s << 201
            << u"Jazz@Talk"_s << tree + u",Jazz@Talk"_s << filed;
        QTest::newRow("a blank name") << QByteArray("POST") << u"/api/recordings/folders"_s << uR"({"name":"  "})"_s
                                      << 400 << u"Name required"_s << tree << filed;
        QTest::newRow("no name") << QByteArray("POST") << u"/api/recordings/folders"_s << uR"({"parentId":null})"_s << 400
                                 << u"Name required"_s << tree << filed;
        QTest::newRow("an unknown parent") << QByteArray("POST") << u"/api/recordings/folders"_s
                                           << uR"({"name":"New","parentId":"nope"})"_s << 400
                                           << u"Unknown parent folder"_s << tree << filed;
        QTest::newRow("rename onto a sibling's name") << QByteArray("PATCH") << u"/api/recordings/folders/{Talk}"_s
                                                      << uR"({"name":"JAZZ"})"_s << 409
                                                      << u"A folder with this name already exists"_s << tree << filed;
        // A folder must not count as its own sibling in the name check, or changing "Talk" to
        // "TALK" would be refused as taken.
        QTest::newRow("rename, changing only the case") << QByteArray("PATCH") << u"/api/recordings/folders/{Talk}"_s
                                                        << uR"({"name":"TALK"})"_s << 200 << u"TALK@"_s
                                                        << u"Jazz@,Live sets@Jazz,TALK@"_s << filed;
        QTest::newRow("move into itself") << QByteArray("PATCH") << u"/api/recordings/folders/{Jazz}"_s
                                          << uR"({"parentId":"{Jazz}"})"_s << 400
                                          << u"Cannot move a folder into itself"_s << tree << filed;
        // Live sets lies inside Jazz, so this move would make a ring cut off from the top level.
        // The check has to follow the parents upwards, not just compare the two ids.
        QTest::newRow("move below itself") << QByteArray("PATCH") << u"/api/recordings/folders/{Jazz}"_s
                                           << uR"({"parentId":"{Live sets}"})"_s << 400
                                           << u"Cannot move a folder into itself"_s << tree << filed;
        // Only the moved folder gets a new parent. Live sets stays under Jazz and the recordings
        // keep their folders, so the whole subtree comes along.
        QTest::newRow("move into another folder") << QByteArray("PATCH") << u"/api/recordings/folders/{Jazz}"_s
                                                  << uR"({"parentId":"{Talk}"})"_s << 200 << u"Jazz@Talk"_s
                                                  << u"Jazz@Talk,Live sets@Jazz,Talk@"_s << filed;
        QTest::newRow("move to the top level") << QByteArray("PATCH") << u"/api/recordings/folders/{Live sets}"_s
                                               << uR"({"parentId":null})"_s << 200 << u"Live sets@"_s
                                               << u"Jazz@,Live sets@,Talk@"_s << filed;
        // Only the direct contents move: r1 and Live sets go to the top level, while r2 stays in
        // Live sets. The 0 is the number of recordings deleted.
        QTest::newRow("lift: contents move up a level")
            << QByteArray("DELETE") << u"/api/recordings/folders/{Jazz}?mode=lift"_s << u""_s << 200 << u"0"_s
            << u"Live sets@,Talk@"_s << u"r1@,r2@Live sets,r3@"_s;
        QTest::newRow("lift from a lower level")
            << QByteArray("DELETE") << u"/api/recordings/folders/{Live sets}?mode=lift"_s << u""_s << 200 << u"0"_s
            << u"Jazz@,Talk@"_s << u"r1@Jazz,r2@Jazz,r3@"_s;
        // r1 in Jazz and r2 in Live sets below it both go, hence 2; r3 was never in the subtree.
        QTest::newRow("delete: the subtree and its recordings go")
            << QByteArray("DELETE") << u"/api/recordings/folders/{Jazz}?mode=delete"_s << u""_s << 200 << u"2"_s
            << u"Talk@"_s << u"r3@"_s;
        QTest::newRow("delete without a mode") << QByteArray("DELETE") << u"/api/recordings/folders/{Jazz}"_s << u""_s
                                               << 400 << u"mode must be lift or delete"_s << tree << filed;
        QTest::newRow("delete an unknown folder") << QByteArray("DELETE") << u"/api/recordings/folders/nope?mode=lift"_s
                                                  << u""_s << 404 << u"Not found"_s << tree << filed;
    }
    void folderRules()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, expected);
        QFETCH(QString, folders);
        QFETCH(QString, after);

        QHash<QString, QString> ids; // name → id
        // The parent has to be made before its children, as its id is looked up here; an empty
        // parent is sent as JSON null.
        auto make = [this, &ids](const QString &name, const QString &parent) {
            const QJsonObject made = send("POST", u"/api/recordings/folders"_s, Alice,
                                          json({{u"name"_s, name},
                                                {u"parentId"_s, parent.isEmpty() ? QJsonValue() : QJsonValue(ids[parent])}}))
                                         .object();
            ids[name] = made[u"id"].toString();
        };
        make(u"Jazz"_s, {});
        make(u"Live sets"_s, u"Jazz"_s);
        make(u"Talk"_s, {});
        // Looking up an unknown parent with ids[] would add an entry for it, so a count of three
        // also shows that the parents were made in the right order.
        QCOMPARE(ids.size(), 3);
        library->add(QString::fromLatin1(Alice), recording(u"r1"_s, u"2026-12-03T10:00:00Z"_s, 60, 1000, ids[u"Jazz"_s]));
        library->add(QString::fromLatin1(Alice), recording(u"r2"_s, u"2026-12-02T10:00:00Z"_s, 60, 1000, ids[u"Live sets"_s]));
        library->add(QString::fromLatin1(Alice), recording(u"r3"_s, u"2026-12-01T10:00:00Z"_s, 60, 1000));
        // Bob's folder of the same name is his own business.
        QCOMPARE(send("POST", u"/api/recordings/folders"_s, Bob, R"({"name":"Jazz"})").status, 201);

        // The key is replaced together with its braces, in the path as well as in the body,
        // because rows address folders in both.
        for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
            path.replace(u'{' + it.key() + u'}', it.value());
            body.replace(u'{' + it.key() + u'}', it.value());
        }
        const Answer answer = send(verb, path, Alice, body.toUtf8());
        QCOMPARE(answer.status, status);
        const QJsonObject o = answer.object();
        // The expected text is read in three ways: an error message, the number of deleted
        // recordings, or "name@parent" of the folder. The default of -1 keeps an answer without a
        // count from passing as 0.
        if (status >= 400)
            QCOMPARE(answer.error(), expected);
        else if (verb == "DELETE")
            QCOMPARE(QString::number(o[u"deletedRecordings"].toInt(-1)), expected);
        else
            QCOMPARE(o[u"name"].toString() + u'@' + ids.key(o[u"parentId"].toString()), expected);

        QHash<QString, QString> names;
        QStringList shown;
        const QJsonArray now = send("GET", u"/api/recordings/folders"_s).array();
        // The names are collected in a pass of their own because a child can be listed before its
        // parent, as Jazz is after its move into Talk.
        for (const QJsonValue &f : now)
            names[f[u"id"].toString()] = f[u"name"].toString();
        // "?" for a folder that is not there (any more).
        auto nameOf = [&names](const QJsonValue &id) { return id.isString() ? names.value(id.toString(), u"?"_s) : QString(); };
        for (const QJsonValue &f : now)
            shown << f[u"name"].toString() + u'@' + nameOf(f[u"parentId"]);
        QCOMPARE(shown.join(u','), folders);
        QStringList placed;
        for (const QJsonValue &r : list())
            placed << r[u"id"].toString() + u'@' + nameOf(r[u"folderId"]);
        QCOMPARE(placed.join(u','), after);
        // Whatever Alice did, Bob still has his one folder.
        QCOMPARE(send("GET", u"/api/recordings/folders"_s, Bob).array().size(), 1);
    }

    // The audio route plays what the account has: an upload's own bytes (in ranges too), the tone for
    // the rest, and nothing for an id it lacks, also through a URL signed before the recording went.
    void audioFollowsTheLibrary()
    {
        library->add(QString::fromLatin1(Alice), recording(u"r1"_s, u"2026-12-03T10:00:00Z"_s, 60, 1000));
        QCOMPARE(send("GET", u"/api/recordings/r1/audio"_s).body, StandinMedia::recordingAudio());
        QCOMPARE(send("GET", u"/api/recordings/r1/audio"_s, Bob).status, 404);
        QCOMPARE(send("GET", u"/api/recordings/nope/audio"_s).status, 404);
        QCOMPARE(send("GET", u"/api/recordings/nope/signed-url"_s).status, 404);

        const QByteArray type = "multipart/form-data; boundary=zz";
        const QByteArray body = "--zz\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n" +
                                json(recording(u"up"_s, u"2026-12-01T10:00:00Z"_s, 60, 0)) +
                                "\r\n--zz\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"u.mp3\"\r\n"
                                "Content-Type: audio/mpeg\r\n\r\n0123456789\r\n--zz--\r\n";
        QCOMPARE(send("PUT", u"/api/recordings/up"_s, Alice, body, type).status, 200);
        // Sent without an Authorization header: the token travels in the session parameter, for
        // players that can only be given a URL.
        const Answer whole = send("GET", u"/api/recordings/up/audio?session="_s + QString::fromLatin1(Alice), {});
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.body, QByteArray("0123456789"));
        QCOMPARE(whole.contentType, QByteArray("audio/mpeg"));
        QNetworkRequest ranged = requestTo(url(u"/api/recordings/up/audio"_s), Alice);
        // Both ends of a byte range are inclusive, so 3-5 is three bytes: "345".
        ranged.setRawHeader("Range", "bytes=3-5");
        const Answer part = await(finish(nam.get(ranged)));
        QCOMPARE(part.status, 206);
        QCOMPARE(part.body, QByteArray("345"));
        // These ten bytes can't be decoded, so the crop goes by the time stamps. Seconds 30 to 60
        // of a 60-second recording are the second half, which leaves bytes 5 to 9.
        QCOMPARE(send("POST", u"/api/recordings/up/crop"_s, Alice, R"({"startSec":30,"endSec":60})").status, 200);
        QCOMPARE(send("GET", u"/api/recordings/up/audio"_s).body, QByteArray("56789"));

        // The signed URL is complete, with the server's address, and is fetched below without a
        // token. It gives the bytes as they are now, after the crop.
        const QString signedUrl = send("GET", u"/api/recordings/up/signed-url"_s).object()[u"url"].toString();
        QVERIFY(signedUrl.startsWith(server->baseUrl()));
        QCOMPARE(await(finish(nam.get(requestTo(signedUrl, {})))).body, QByteArray("56789"));
        QCOMPARE(send("DELETE", u"/api/recordings/up"_s).status, 204);
        // The same URL as before, now without a recording behind it: a signature doesn't keep
        // deleted audio reachable.
        QCOMPARE(await(finish(nam.get(requestTo(signedUrl, {})))).status, 404);
        QVERIFY(!library->audio(QString::fromLatin1(Alice), u"up"_s));
    }

    // Several paths name things that don't exist, such as folder "f". They must still answer 401,
    // so the token is checked before anything is looked up.
    void everyRouteWantsAToken_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::newRow("list") << QByteArray("GET") << u"/api/recordings"_s;
        QTest::newRow("search") << QByteArray("GET") << u"/api/recordings/search?q=jazz"_s;
        QTest::newRow("bulk") << QByteArray("POST") << u"/api/recordings/bulk"_s;
        QTest::newRow("patch") << QByteArray("PATCH") << u"/api/recordings/r1"_s;
        QTest::newRow("crop") << QByteArray("POST") << u"/api/recordings/r1/crop"_s;
        QTest::newRow("waveform") << QByteArray("GET") << u"/api/recordings/r1/waveform?buckets=5"_s;
        QTest::newRow("delete") << QByteArray("DELETE") << u"/api/recordings/r1"_s;
        QTest::newRow("upload") << QByteArray("PUT") << u"/api/recordings/r1"_s;
        QTest::newRow("folders") << QByteArray("GET") << u"/api/recordings/folders"_s;
        QTest::newRow("new folder") << QByteArray("POST") << u"/api/recordings/folders"_s;
        QTest::newRow("change folder") << QByteArray("PATCH") << u"/api/recordings/folders/f"_s;
        QTest::newRow("delete folder") << QByteArray("DELETE") << u"/api/recordings/folders/f?mode=delete"_s;
        QTest::newRow("audio") << QByteArray("GET") << u"/api/recordings/r1/audio"_s;
    }
    void everyRouteWantsAToken()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        library->add(QString::fromLatin1(Alice), recording(u"r1"_s, u"2026-12-03T10:00:00Z"_s, 60, 1000));
        // One body serves the whole table. It matters most for the bulk route, where it would
        // delete r1 if it were acted on before the token check.
        QCOMPARE(send(verb, path, {}, R"({"ids":["r1"],"delete":true})").status, 401);
        // r1 is still there, so none of the refused requests had an effect. Reading the list
        // through the session parameter also shows that this form of the token works here.
        QCOMPARE(send("GET", u"/api/recordings?session="_s + QString::fromLatin1(Alice), {}).array().size(), 1);
    }

    // The run command's library: every account starts with it, consistent in itself.
    void demoLibrary()
    {
        // A server of its own, since init() doesn't install the demo library on the shared one.
        // The helper below is needed because send() talks to the shared server.
        StandinServer demo;
        installDemoRoutes(demo, {});
        QVERIFY(demo.start());
        auto get = [this, &demo](const QString &path, const QByteArray &token) {
            return await(finish(nam.get(requestTo(demo.baseUrl() + path, token))));
        };
        const QJsonArray folders = get(u"/api/recordings/folders"_s, "anyone").array();
        QHash<QString, QJsonObject> byId;
        for (const QJsonValue &f : folders)
            byId[f[u"id"].toString()] = f.toObject();
        // A hash has no fixed order, so the paths are sorted before they are compared. Each path
        // takes in one parent, which is enough for a tree of two levels.
        QStringList paths;
        for (const QJsonObject &f : byId) {
            const QJsonObject parent = byId.value(f[u"parentId"].toString());
            paths << (parent.isEmpty() ? QString() : parent[u"name"].toString() + u" › "_s) + f[u"name"].toString();
            QVERIFY(f[u"parentId"].isNull() || byId.contains(f[u"parentId"].toString()));
        }
        paths.sort();
        QCOMPARE(paths, (QStringList{u"Jazz"_s, u"Jazz › Live sets"_s, u"Talk"_s, u"Talk › Interviews"_s}));

        const QJsonArray recordings = get(u"/api/recordings"_s, "anyone").array();
        QVERIFY(recordings.size() >= 10);
        QSet<QString> sources;
        int filed = 0;
        // Starting from the present makes the first comparison reject a recording that starts in
        // the future; after that, each one must not be newer than the one before it.
        QDateTime previous = QDateTime::currentDateTimeUtc();
        for (const QJsonValue &r : recordings) {
            sources << r[u"source"].toString();
            const QDateTime started = QDateTime::fromString(r[u"startedAt"].toString(), Qt::ISODateWithMs);
            const QDateTime ended = QDateTime::fromString(r[u"endedAt"].toString(), Qt::ISODateWithMs);
            QVERIFY2(started <= previous, qPrintable(r[u"id"].toString())); // newest first, none in the future
            previous = started;
            // Tests for the key itself because recordings at the top level don't have it. A folder
            // that is named has to be in the list read above.
            if (r.toObject().contains(u"folderId")) {
                ++filed;
                QVERIFY(byId.contains(r[u"folderId"].toString()));
            }
            // The tone lasts as long as the recording says.
            const Answer audio = get(u"/api/recordings/"_s + r[u"id"].toString() + u"/audio"_s, "anyone");
            QCOMPARE(audio.status, 200);
            // The audio is a WAV file with a 44-byte header and 16,000 bytes a second, so a
            // 60-second recording must have 960,044 bytes, both in its metadata and as played.
            QCOMPARE(qint64(audio.body.size()), r[u"fileSize"].toInteger());
            QCOMPARE(qint64(audio.body.size() - 44), started.secsTo(ended) * 16000);
        }
        QCOMPARE(sources, (QSet<QString>{u"stream"_s, u"mic"_s, u"upload"_s}));
        // At least three recordings are in folders and at least one is not, so the demo shows both
        // cases.
        QVERIFY(filed >= 3 && filed < recordings.size());
        // Each account has its own copy.
        QCOMPARE(await(finish(nam.sendCustomRequest(requestTo(demo.baseUrl() + u"/api/recordings/demo-r01"_s, "anyone"),
                                                    "DELETE"))).status,
                 204);
        // The deletion takes one recording from the first account. The second account is used here
        // for the first time and still gets the full number.
        QCOMPARE(get(u"/api/recordings"_s, "anyone").array().size(), recordings.size() - 1);
        QCOMPARE(get(u"/api/recordings"_s, "someone else").array().size(), recordings.size());
    }
};

// Runs the tests with a core application: there is an event loop for the network replies, but no
// display is needed.
QTEST_GUILESS_MAIN(TestStandinRecordings)
#include "tst_standin_recordings.moc"
