// The offer to continue here what another of the user's devices played last.
#include "providers/playback/HandoffNotifier.h"

#include "StandinServer.h"
#include "TestAwait.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "services/PodcastApi.h"

#include <QJsonDocument>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

const QString kThisDevice = QStringLiteral("this-device");
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-15T12:00:00Z"), Qt::ISODate);

QJsonObject parse(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

QByteArray episodeRecord(const QString &device, const QString &name, double position, const QDateTime &at)
{
    return QStringLiteral("{\"item\":{\"type\":\"podcast\",\"episode\":{\"id\":\"e1\",\"title\":\"The Long Night\"},"
                          "\"show\":{\"id\":\"s1\",\"title\":\"Show\"}},\"position_seconds\":%1,\"is_playing\":false,"
                          "\"device_id\":\"%2\",\"device_name\":\"%3\",\"updated_at\":\"%4\"}")
        .arg(position)
        .arg(device, name, at.toString(Qt::ISODateWithMs))
        .toUtf8();
}

} // namespace

class TestHandoff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void offers_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("text"); // empty: no offer
        QTest::newRow("episode at 754.6 s")
            << episodeRecord(QStringLiteral("laptop"), QStringLiteral("Laptop"), 754.6, kNow.addSecs(-60))
            << QStringLiteral("Continue “The Long Night” from 12:34 — last played on Laptop");
        QTest::newRow("11 h 59 min old")
            << episodeRecord(QStringLiteral("laptop"), QStringLiteral("Laptop"), 3725, kNow.addSecs(-(12 * 3600 - 60)))
            << QStringLiteral("Continue “The Long Night” from 62:05 — last played on Laptop");
        QTest::newRow("12 h 1 min old")
            << episodeRecord(QStringLiteral("laptop"), QStringLiteral("Laptop"), 10, kNow.addSecs(-(12 * 3600 + 60)))
            << QString();
        QTest::newRow("in the future")
            << episodeRecord(QStringLiteral("laptop"), QStringLiteral(""), 0.5, kNow.addSecs(600))
            << QStringLiteral("Continue “The Long Night” — last played on another device");
        QTest::newRow("this device") << episodeRecord(kThisDevice, QStringLiteral("Me"), 10, kNow) << QString();
        QTest::newRow("station")
            << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{\"name\":\"Jazz FM\"}},\"position_seconds\":0,"
                          "\"device_id\":\"phone\",\"device_name\":\"Phone\",\"updated_at\":\"2026-12-15T11:00:00Z\"}")
            << QStringLiteral("Continue “Jazz FM” — last played on Phone");
        QTest::newRow("other item type")
            << QByteArray("{\"item\":{\"type\":\"recording\"},\"position_seconds\":null,\"device_id\":\"phone\","
                          "\"device_name\":\"Phone\",\"updated_at\":\"2026-12-15T11:00:00Z\"}")
            << QStringLiteral("Continue “last played” — last played on Phone");
        QTest::newRow("no item") << QByteArray("{\"item\":null,\"device_id\":\"phone\",\"updated_at\":\"2026-12-15T11:00:00Z\"}")
                                 << QString();
        QTest::newRow("no device") << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{}},\"updated_at\":\"2026-12-15T11:00:00Z\"}")
                                   << QString();
        QTest::newRow("bad time") << QByteArray("{\"item\":{\"type\":\"radio\",\"station\":{}},\"device_id\":\"p\",\"updated_at\":\"yesterday\"}")
                                  << QString();
    }
    void offers()
    {
        QFETCH(QByteArray, record);
        QFETCH(QString, text);
        const auto candidate = HandoffCandidate::fromRecord(parse(record), kThisDevice, kNow);
        QCOMPARE(candidate.has_value(), !text.isEmpty());
        if (candidate)
            QCOMPARE(candidate->bannerText(), text);
    }

    void aTitleOfTheWrongTypeFails()
    {
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 HandoffCandidate::titleOf(parse("{\"type\":\"radio\",\"station\":{\"name\":7}}")));
        QCOMPARE(HandoffCandidate::titleOf(parse("{\"type\":\"radio\",\"station\":{}}")), QStringLiteral("station"));
    }

    // Recomputed when the token changes, never otherwise; a failure hides the offer.
    // The offer is an account's: a token refresh asks nothing, another account's offer goes at once
    // (before its own answer), and signed out there is none.
    void followsTheAccountNotTheToken()
    {
        StandinServer server;
        QVERIFY(server.start());
        server.route("GET", "/api/podcasts/now-playing", [](const RecordedRequest &) {
            return StandinResponse::json(episodeRecord(QStringLiteral("laptop"), QStringLiteral("Laptop"), 30,
                                                       QDateTime::currentDateTimeUtc()));
        });
        std::optional<QString> token = QStringLiteral("t1");
        std::optional<QString> account = QStringLiteral("ann");
        AsyncValue<DeviceIdentity> identity([]() -> QCoro::Task<DeviceIdentity> {
            co_return DeviceIdentity{kThisDevice, QStringLiteral("Linux")};
        });
        HandoffNotifier::Dependencies deps;
        deps.accessToken = [&] { return token; };
        deps.account = [&] { return account; };
        deps.podcastApi = [&] {
            auto api = std::make_shared<PodcastApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
            api->setBearerToken(token);
            return api;
        };
        deps.deviceIdentity = &identity;
        deps.clock = Clock::system();
        HandoffNotifier handoff(deps);
        handoff.onAccountChanged();
        QTRY_VERIFY(handoff.available());
        QCOMPARE(handoff.text(), QStringLiteral("Continue “The Long Night” from 0:30 — last played on Laptop"));
        token = QStringLiteral("t1-refreshed");
        handoff.onAccountChanged(); // the same account: nothing asked
        QTest::qWait(100);
        QCOMPARE(server.requestsTo("/api/podcasts/now-playing").size(), 1);
        QVERIFY(handoff.available());

        server.script("GET", "/api/podcasts/now-playing", StandinResponse::empty(500));
        token = QStringLiteral("t2");
        account = QStringLiteral("ben");
        handoff.onAccountChanged();
        QVERIFY(!handoff.available()); // at once
        QTRY_COMPARE(server.requestsTo("/api/podcasts/now-playing").size(), 2);
        token.reset();
        account.reset();
        handoff.onAccountChanged();
        QTest::qWait(100);
        QCOMPARE(server.requestsTo("/api/podcasts/now-playing").size(), 2);
        QVERIFY(!handoff.available());
    }
};

QTEST_GUILESS_MAIN(TestHandoff)
#include "tst_handoff.moc"
