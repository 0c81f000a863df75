// The run command's stand-in program with a data file: what users made through the API (an uploaded
// recording with its audio, an edit, a deletion, a folder, an own station) is there again in the next
// run, however the first one ended; a damaged data file is set aside whole and the stand-in starts with
// its demo data.
#include "TestAwait.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace wavorly::test;

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;

    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
};

QCoro::Task<Answer> finish(QNetworkReply *reply)
{
    co_await reply;
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    co_return a;
}

// A token as the test provider issues them: a JWT whose subject names the account, so the data file
// keys the account by "alice" and never holds the token itself.
QByteArray tokenOf(const QString &subject)
{
    const auto part = [](const QByteArray &json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return part("{\"alg\":\"RS256\",\"typ\":\"JWT\"}") + '.' +
           part(QJsonDocument(QJsonObject{{u"sub"_s, subject}, {u"name"_s, subject}}).toJson(QJsonDocument::Compact)) +
           ".c2lnbmF0dXJl";
}

QStringList ids(const QJsonArray &list)
{
    QStringList out;
    for (const QJsonValue &v : list)
        out << v[u"id"].toString();
    return out;
}

// The stand-in program on a port of its own, with the data file under `dir`.
class Program
{
public:
    explicit Program(const QString &dir) : dir_(dir) {}
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QString dataFile() const { return dir_ + u"/data/standin.json"_s; }

    bool start()
    {
        QFile::remove(dir_ + u"/port"_s);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral(WAVORLY_STANDIN_PROGRAM),
                       {u"--port"_s, u"0"_s, u"--port-file"_s, dir_ + u"/port"_s, u"--data-file"_s, dataFile()});
        if (!process_.waitForStarted(5000))
            return false;
        QFile port(dir_ + u"/port"_s);
        // Under the sanitisers on a busy machine the demo data takes a few seconds to build.
        const QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (port.open(QIODevice::ReadOnly)) {
                const QByteArray text = port.readAll().trimmed();
                port.close();
                if (!text.isEmpty()) {
                    base_ = u"http://127.0.0.1:"_s + QString::fromLatin1(text);
                    return true;
                }
            }
            QTest::qWait(20);
        }
        qWarning("the stand-in did not start: %s", process_.readAllStandardError().constData());
        return false;
    }

    // Ends the program with `signal`; what it wrote to stderr over its whole run.
    QByteArray stop(int signal)
    {
        ::kill(pid_t(process_.processId()), signal);
        process_.waitForFinished(10000);
        return process_.readAllStandardError();
    }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }

    Answer send(const QByteArray &verb, const QString &path, const QByteArray &body = {},
                const QByteArray &token = tokenOf(u"alice"_s))
    {
        QNetworkRequest request{QUrl(base_ + path)};
        request.setRawHeader("Authorization", "Bearer " + token);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        return await(finish(nam_.sendCustomRequest(request, verb, body)));
    }

    Answer upload(const QString &id, const QJsonObject &metadata, const QByteArray &audio)
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart meta;
        meta.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArrayLiteral("form-data; name=\"metadata\""));
        meta.setBody(QJsonDocument(metadata).toJson(QJsonDocument::Compact));
        multi->append(meta);
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QByteArrayLiteral("form-data; name=\"audio\"; filename=\"take.ogg\""));
        file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("audio/ogg"));
        file.setBody(audio);
        multi->append(file);
        QNetworkRequest request{QUrl(base_ + u"/api/recordings/"_s + id)};
        request.setRawHeader("Authorization", "Bearer " + tokenOf(u"alice"_s));
        QNetworkReply *reply = nam_.put(request, multi);
        multi->setParent(reply);
        return await(finish(reply));
    }

private:
    QString dir_;
    QString base_;
    QProcess process_;
    QNetworkAccessManager nam_;
};

const QString OwnStation = u"6f1c2a3b-0d4e-4f50-9a61-7b8c9d0e1f23"_s;

bool fileMentions(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

} // namespace

class TestStandinDataFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // However the first run ends, once its changes are saved (a kill only after the file shows the last
    // of them), the second run has them all, the uploaded audio byte for byte.
    void keepsWhatUsersMadeAcrossRuns_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("waitForSave");
        QTest::newRow("stopped by SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("stopped by SIGINT") << int(SIGINT) << false;
        QTest::newRow("killed after the save") << int(SIGKILL) << true;
    }
    void keepsWhatUsersMadeAcrossRuns()
    {
        QFETCH(int, signal);
        QFETCH(bool, waitForSave);
        QTemporaryDir dir;
        QRandomGenerator random(48);
        QByteArray audio(200'000, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(audio.data()), audio.size() / 4);

        {
            Program first(dir.path());
            QVERIFY(first.start());
            QVERIFY(ids(first.send("GET", u"/api/recordings"_s).array()).contains(u"demo-r01"_s));
            const Answer folder = first.send("POST", u"/api/recordings/folders"_s, "{\"name\":\"Kept\"}");
            QCOMPARE(folder.status, 201);
            const QString folderId = folder.object().value(u"id").toString();
            QJsonObject meta{{u"source"_s, u"stream"_s},
                             {u"stationName"_s, u"Wavorly Demo FM"_s},
                             {u"trackTitle"_s, u"Captured"_s},
                             {u"startedAt"_s, u"2026-12-17T21:00:00.000Z"_s},
                             {u"endedAt"_s, u"2026-12-17T21:03:00.000Z"_s},
                             {u"folderId"_s, folderId}};
            QCOMPARE(first.upload(u"cap-1"_s, meta, audio).status, 200);
            QCOMPARE(first.send("PATCH", u"/api/recordings/cap-1"_s, "{\"trackTitle\":\"Edited title\"}").status, 200);
            QCOMPARE(first.send("DELETE", u"/api/recordings/demo-r01"_s).status, 204);
            const QJsonObject station{{u"stationuuid"_s, OwnStation},
                                      {u"name"_s, u"My Own Station"_s},
                                      {u"url"_s, u"http://127.0.0.1:9/own"_s}};
            QCOMPARE(first.send("PUT", u"/api/my-stations/"_s + OwnStation, QJsonDocument(station).toJson()).status, 201);
            if (waitForSave)
                QTRY_VERIFY_WITH_TIMEOUT(fileMentions(first.dataFile(), "My Own Station"), 5000);
            first.stop(signal);
            if (!waitForSave)
                QCOMPARE(first.exitCode(), 0);
        }

        // Owner-only, and the token never reaches the disk.
        const QFileInfo data(dir.filePath(u"data/standin.json"_s));
        QCOMPARE(data.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        const QFileInfo audioFolder(data.filePath() + u".audio"_s);
        QVERIFY(audioFolder.isDir());
        QCOMPARE(audioFolder.permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
                 QFileDevice::Permissions());
        QVERIFY(!fileMentions(data.filePath(), tokenOf(u"alice"_s)));

        Program second(dir.path());
        QVERIFY(second.start());
        const QJsonArray recordings = second.send("GET", u"/api/recordings"_s).array();
        QVERIFY(ids(recordings).contains(u"cap-1"_s));
        QVERIFY(!ids(recordings).contains(u"demo-r01"_s));
        QVERIFY(ids(recordings).contains(u"demo-r02"_s));
        QJsonObject captured;
        for (const QJsonValue &r : recordings)
            if (r[u"id"] == u"cap-1"_s)
                captured = r.toObject();
        QCOMPARE(captured.value(u"trackTitle").toString(), u"Edited title"_s);
        const Answer folders = second.send("GET", u"/api/recordings/folders"_s);
        QVERIFY(folders.body.contains("\"Kept\""));
        QCOMPARE(captured.value(u"folderId"), folders.array().last()[u"id"]);
        const Answer played = second.send("GET", u"/api/recordings/cap-1/audio"_s);
        QCOMPARE(played.status, 200);
        QVERIFY(played.body == audio);
        const QJsonArray stations = second.send("GET", u"/api/my-stations"_s).array();
        QCOMPARE(stations.size(), 1);
        QCOMPARE(stations[0][u"name"].toString(), u"My Own Station"_s);
        // Another account sees none of it.
        QVERIFY(second.send("GET", u"/api/my-stations"_s, {}, tokenOf(u"bob"_s)).array().isEmpty());
        // A new folder after the restart does not take the kept folder's id.
        const Answer another = second.send("POST", u"/api/recordings/folders"_s, "{\"name\":\"Next\"}");
        QCOMPARE(another.status, 201);
        QVERIFY(another.object().value(u"id") != captured.value(u"folderId"));
    }

    // A damaged file is moved aside as it was and named on stderr; the stand-in starts with demo data
    // and saves what the new run makes into a fresh file.
    void setsADamagedFileAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut off") << QByteArray("{\"format\":\"wavorly-standin-data\",\"version\":1,\"stores\":{\"myStat");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not ours") << QByteArray("{\"format\":\"something-else\",\"version\":1,\"stores\":{}}");
        QTest::newRow("a later version") << QByteArray("{\"format\":\"wavorly-standin-data\",\"version\":2,\"stores\":{}}");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe{", 4);
    }
    void setsADamagedFileAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        Program run(dir.path());
        QVERIFY(QDir().mkpath(dir.filePath(u"data"_s)));
        {
            QFile damaged(run.dataFile());
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(content);
        }
        QVERIFY(run.start());
        QVERIFY(ids(run.send("GET", u"/api/recordings"_s).array()).contains(u"demo-r01"_s));
        const QJsonObject station{{u"stationuuid"_s, OwnStation},
                                  {u"name"_s, u"After the damage"_s},
                                  {u"url"_s, u"http://127.0.0.1:9/own"_s}};
        QCOMPARE(run.send("PUT", u"/api/my-stations/"_s + OwnStation, QJsonDocument(station).toJson()).status, 201);
        const QByteArray log = run.stop(SIGTERM);
        QCOMPARE(run.exitCode(), 0);

        const QStringList aside = QDir(dir.filePath(u"data"_s)).entryList({u"standin.json.damaged-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(u"data/"_s + aside[0]));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);
        QVERIFY2(log.contains("damaged") && log.contains(aside[0].toUtf8()), log.constData());
        QVERIFY(fileMentions(run.dataFile(), "After the damage"));
    }
};

QTEST_GUILESS_MAIN(TestStandinDataFile)
#include "tst_standin_data_file.moc"
