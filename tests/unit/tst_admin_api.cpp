// The admin console's client on the wire, against the stand-in's admin routes: every endpoint's method,
// path, query order, body and time-out in the raw log, the two error forms, and the answers decoded.
#include "services/AdminApi.h"

#include "StandinAdmin.h"
#include "StandinServer.h"
#include "TestAccounts.h"
#include "TestAwait.h"

#include <QtTest>
#include <functional>

using namespace wavorly;
using namespace wavorly::test;

using Call = std::function<QCoro::Task<void>(const AdminApi &)>;
Q_DECLARE_METATYPE(Call)

namespace {

template <class F> Call call(F f)
{
    return [f](const AdminApi &api) -> QCoro::Task<void> {
        auto pending = f(api);
        co_await std::move(pending);
    };
}

// Passes every request on and keeps the time limit each one was sent with.
class TimeoutRecorder : public HttpClient
{
public:
    QCoro::Task<HttpResponse> send(HttpRequest request, HttpTimeouts timeouts) override
    {
        heads.append(timeouts.head);
        co_return co_await inner.send(std::move(request), timeouts);
    }
    PlatformHttpClient inner;
    QList<std::optional<std::chrono::milliseconds>> heads;
};

enum class Refusal { Admin, Plain, AdminTest };

struct Op
{
    const char *name;
    Call op;
    QByteArray method;
    QByteArray target;
    QByteArray body; // empty: no body at all
    int timeoutSeconds;
    Refusal refusal;
};

using S = QString;

QList<Op> operations()
{
    return {
        {"isAdmin", call([](const AdminApi &a) { return a.isAdmin(); }), "GET", "/api/admin/me", {}, 30, Refusal::AdminTest},
        {"overview", call([](const AdminApi &a) { return a.overview(); }), "GET", "/api/admin/overview", {}, 30, Refusal::Admin},
        {"listCandidates without a search", call([](const AdminApi &a) { return a.listCandidates(50, 0, S(), u"resolved"_qs); }),
         "GET", "/api/admin/candidates?status=resolved&limit=50&offset=0", {}, 30, Refusal::Plain},
        {"listCandidates with a search", call([](const AdminApi &a) { return a.listCandidates(20, 40, u"k qed&x"_qs, u"all"_qs); }),
         "GET", "/api/admin/candidates?status=all&q=k+qed%26x&limit=20&offset=40", {}, 30, Refusal::Plain},
        {"candidateStats", call([](const AdminApi &a) { return a.candidateStats(); }), "GET", "/api/admin/candidates/stats", {}, 30, Refusal::Plain},
        {"candidateLog", call([](const AdminApi &a) { return a.candidateLog(10000); }), "GET", "/api/admin/candidates/10000/log", {}, 30, Refusal::Plain},
        {"rejectCandidate with empty notes", call([](const AdminApi &a) { return a.rejectCandidate(10001, S()); }),
         "POST", "/api/admin/candidates/10001/reject", "{}", 30, Refusal::Admin},
        {"rejectCandidate with notes", call([](const AdminApi &a) { return a.rejectCandidate(10002, u"a \"sister\""_qs); }),
         "POST", "/api/admin/candidates/10002/reject", "{\"notes\":\"a \\\"sister\\\"\"}", 30, Refusal::Admin},
        {"resolveCandidate", call([](const AdminApi &a) { return a.resolveCandidate(10003); }),
         "POST", "/api/admin/candidates/10003/resolve", "{}", 240, Refusal::Admin},
        {"setCandidateWebsite", call([](const AdminApi &a) { return a.setCandidateWebsite(10004, u"https://k.example/"_qs); }),
         "PUT", "/api/admin/candidates/10004/website", "{\"url\":\"https://k.example/\"}", 30, Refusal::Admin},
        {"setCandidateWebsite cleared", call([](const AdminApi &a) { return a.setCandidateWebsite(10004, std::nullopt); }),
         "PUT", "/api/admin/candidates/10004/website", "{\"url\":null}", 30, Refusal::Admin},
        {"setCandidateStream", call([](const AdminApi &a) { return a.setCandidateStream(10005, u"http://127.0.0.1:9/s"_qs); }),
         "PUT", "/api/admin/candidates/10005/stream", "{\"url\":\"http://127.0.0.1:9/s\"}", 30, Refusal::Admin},
        {"promoteCandidate", call([](const AdminApi &a) { return a.promoteCandidate(10006); }),
         "POST", "/api/admin/candidates/10006/promote", "{}", 30, Refusal::Admin},
        {"bulkCandidates keeps the order given", call([](const AdminApi &a) { return a.bulkCandidates(u"reject"_qs, {10009, 10007}, u"dupes"_qs); }),
         "POST", "/api/admin/candidates/bulk", "{\"action\":\"reject\",\"fids\":[10009,10007],\"notes\":\"dupes\"}", 120, Refusal::Admin},
        {"bulkCandidates without notes", call([](const AdminApi &a) { return a.bulkCandidates(u"promote"_qs, {10010}, u""_qs); }),
         "POST", "/api/admin/candidates/bulk", "{\"action\":\"promote\",\"fids\":[10010]}", 120, Refusal::Admin},
        {"listDups without a search, status all", call([](const AdminApi &a) { return a.listDups(u"near_name"_qs, 50, 50, S(), u"all"_qs); }),
         "GET", "/api/admin/dups?status=all&class=near_name&limit=50&offset=50", {}, 30, Refusal::Plain},
        {"listDups with a search", call([](const AdminApi &a) { return a.listDups(u"exact_url"_qs, 50, 0, u"ä b"_qs, u"pending"_qs); }),
         "GET", "/api/admin/dups?status=pending&class=exact_url&q=%C3%A4+b&limit=50&offset=0", {}, 30, Refusal::Plain},
        {"dupStats", call([](const AdminApi &a) { return a.dupStats(); }), "GET", "/api/admin/dups/stats", {}, 30, Refusal::Plain},
        {"rejectDup with empty notes", call([](const AdminApi &a) { return a.rejectDup(2, S()); }),
         "POST", "/api/admin/dups/2/reject", "{}", 30, Refusal::Admin},
        {"rejectDup with notes", call([](const AdminApi &a) { return a.rejectDup(3, u"two stations"_qs); }),
         "POST", "/api/admin/dups/3/reject", "{\"notes\":\"two stations\"}", 30, Refusal::Admin},
        {"undoDup", call([](const AdminApi &a) { return a.undoDup(140); }), "POST", "/api/admin/dups/140/undo", "{}", 30, Refusal::Admin},
        {"confirmDup with neither", call([](const AdminApi &a) { return a.confirmDup(4, std::nullopt, {}); }),
         "POST", "/api/admin/dups/4/confirm", "{}", 30, Refusal::Admin},
        {"confirmDup with exclusions only", call([](const AdminApi &a) { return a.confirmDup(5, std::nullopt, {u"dup5-2"_qs, u"dup5-1"_qs}); }),
         "POST", "/api/admin/dups/5/confirm", "{\"exclude\":[\"dup5-2\",\"dup5-1\"]}", 30, Refusal::Admin},
        {"confirmDup with both", call([](const AdminApi &a) { return a.confirmDup(7, u"dup7-1"_qs, {u"dup7-2"_qs}); }),
         "POST", "/api/admin/dups/7/confirm", "{\"canonical\":\"dup7-1\",\"exclude\":[\"dup7-2\"]}", 30, Refusal::Admin},
        {"dupMembers", call([](const AdminApi &a) { return a.dupMembers(1); }), "GET", "/api/admin/dups/1/members", {}, 30, Refusal::Plain},
        {"adopt", call([](const AdminApi &a) { return a.adopt(u"dup1-0"_qs, {u"homepage"_qs, u"geo"_qs}, u"dup1-1"_qs); }),
         "POST", "/api/admin/stations/dup1-0/adopt", "{\"from\":\"dup1-1\",\"fields\":[\"homepage\",\"geo\"]}", 30, Refusal::Admin},
        {"listStations", call([](const AdminApi &a) { return a.listStations(u"promoted"_qs, 50, 100); }),
         "GET", "/api/admin/stations/promoted?limit=50&offset=100", {}, 30, Refusal::Admin},
        {"listStations names one segment", call([](const AdminApi &a) { return a.listStations(u"../config"_qs, 5, 0); }),
         "GET", "/api/admin/stations/..%2Fconfig?limit=5&offset=0", {}, 30, Refusal::Admin},
        {"searchAllStations", call([](const AdminApi &a) { return a.searchAllStations(u"radio"_qs, 50, 0); }),
         "GET", "/api/admin/stations/search?q=radio&limit=50&offset=0", {}, 30, Refusal::Admin},
        {"inspector", call([](const AdminApi &a) { return a.inspector(u"dup1-0"_qs); }), "GET", "/api/admin/stations/dup1-0", {}, 30, Refusal::Admin},
        {"inspector of a uuid with a slash", call([](const AdminApi &a) { return a.inspector(u"a/b?c"_qs); }),
         "GET", "/api/admin/stations/a%2Fb%3Fc", {}, 30, Refusal::Admin},
        {"promoteUserStation", call([](const AdminApi &a) { return a.promoteUserStation(u"user-station-1"_qs); }),
         "POST", "/api/admin/stations/user-station-1/promote", "{}", 60, Refusal::Admin},
        {"unpromoteUserStation", call([](const AdminApi &a) { return a.unpromoteUserStation(u"user-station-1"_qs); }),
         "DELETE", "/api/admin/stations/user-station-1/promote", {}, 30, Refusal::Admin},
        {"putOverride", call([](const AdminApi &a) { return a.putOverride(u"dup1-0"_qs, json::Object().add(u"hidden"_qs, true)); }),
         "PUT", "/api/admin/stations/dup1-0/override", "{\"hidden\":true}", 30, Refusal::Admin},
        {"deleteOverride", call([](const AdminApi &a) { return a.deleteOverride(u"dup1-0"_qs); }),
         "DELETE", "/api/admin/stations/dup1-0/override", {}, 30, Refusal::Admin},
        {"configDoc", call([](const AdminApi &a) { return a.configDoc(); }), "GET", "/api/admin/config", {}, 30, Refusal::Admin},
        {"putConfigDoc", call([](const AdminApi &a) { return a.putConfigDoc(QJsonObject{{u"schemaVersion"_qs, 1}}); }),
         "PUT", "/api/admin/config", "{\"schemaVersion\":1}", 30, Refusal::Admin},
    };
}

} // namespace

Q_DECLARE_METATYPE(Refusal)

class TestAdminApi : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinAdmin> data;
    std::shared_ptr<TimeoutRecorder> recorder = std::make_shared<TimeoutRecorder>();

    AdminApi api(std::optional<QString> token = u"admin-token"_qs) const
    {
        AdminApi a(server.baseUrl(), recorder);
        a.setBearerToken(std::move(token));
        return a;
    }

    void addColumns()
    {
        QTest::addColumn<Call>("op");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<Refusal>("refusal");
        for (const Op &o : operations())
            QTest::newRow(o.name) << o.op << o.method << o.target << o.body << o.timeoutSeconds << o.refusal;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        data = installAdminRoutes(server);
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
        recorder->heads.clear();
    }

    // Exactly one request each, as the table says; the stand-in answers every well-formed one (the
    // two station ids that the client encodes into one segment name nothing there).
    void requests_data() { addColumns(); }
    void requests()
    {
        QFETCH(Call, op);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(int, timeoutSeconds);
        const QString failure = failureOf(op(api()));
        if (!target.contains("%2F"))
            QCOMPARE(failure, QString());
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest sent = server.requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, target);
        QCOMPARE(sent.body, body);
        QCOMPARE(sent.header("Accept").value_or(QByteArray()), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization").value_or(QByteArray()), QByteArray("Bearer admin-token"));
        QCOMPARE(sent.header("Content-Type").value_or(QByteArray()),
                 body.isEmpty() ? QByteArray() : QByteArray("application/json"));
        QCOMPARE(recorder->heads.size(), 1);
        QCOMPARE(recorder->heads.first(), std::optional<std::chrono::milliseconds>(std::chrono::seconds(timeoutSeconds)));
    }

    // A refusal with an "error" text: the decisions and editors carry that text and the status; the
    // lists, statistics, history and members say only "HTTP <code>"; the administrator test says no.
    void refusals_data() { addColumns(); }
    void refusals()
    {
        QFETCH(Call, op);
        QFETCH(Refusal, refusal);
        server.script("*", "/api/admin/*", StandinResponse::json("{\"error\":\"Name taken\"}", 409));
        std::exception_ptr error;
        try {
            await(op(api()));
        } catch (...) {
            error = std::current_exception();
        }
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const AdminApiException &e) {
            QCOMPARE(refusal, Refusal::Admin);
            QCOMPARE(e.statusCode(), 409);
            QCOMPARE(e.error(), u"Name taken"_qs);
            QCOMPARE(errorText(e), u"Name taken"_qs);
        } catch (const ApiException &e) {
            QVERIFY(refusal != Refusal::Admin);
            QCOMPARE(errorText(e), u"Exception: HTTP 409"_qs);
        }
    }

    // What the fallback text is made of when the body does not give a text "error".
    void adminErrorBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text error") << QByteArray("{\"error\":\"in use\"}") << QByteArray("application/json") << u"in use"_qs;
        QTest::newRow("number error") << QByteArray("{\"error\":7}") << QByteArray("application/json") << u"HTTP 409"_qs;
        QTest::newRow("no error key") << QByteArray("{\"message\":\"x\"}") << QByteArray("application/json") << u"HTTP 409"_qs;
        QTest::newRow("an array") << QByteArray("[\"error\"]") << QByteArray("application/json") << u"HTTP 409"_qs;
        QTest::newRow("plain text") << QByteArray("error: in use") << QByteArray("text/plain") << u"HTTP 409"_qs;
        QTest::newRow("empty") << QByteArray() << QByteArray("application/json") << u"HTTP 409"_qs;
        QTest::newRow("broken UTF-8") << QByteArray("{\"error\":\"\xff\"}") << QByteArray("application/json") << u"HTTP 409"_qs;
    }
    void adminErrorBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, type);
        QFETCH(QString, expected);
        server.script("POST", "/api/admin/dups/*", StandinResponse::text(body, 409, type));
        QCOMPARE(failureOf(api().undoDup(1)), expected);
    }

    void administratorTest()
    {
        QVERIFY(await(api().isAdmin()));
        QVERIFY(!await(api(u"someone-else"_qs).isAdmin())); // 403
        QVERIFY(!await(api(std::nullopt).isAdmin()));        // 401
        server.script("GET", "/api/admin/me", StandinResponse::json("{\"error\":\"down\"}", 500));
        QCOMPARE(failureOf(api().isAdmin()), u"Exception: HTTP 500"_qs);
        // Anyone but an administrator is refused by every other route too.
        QCOMPARE(failureOf(api(u"someone-else"_qs).overview()), u"forbidden"_qs);
        QCOMPARE(failureOf(api(u"someone-else"_qs).listDups(u"exact_url_named"_qs, 50, 0, S(), u"pending"_qs)),
                 u"Exception: HTTP 403"_qs);
    }

    // The run command's accounts: the stand-in asks the sign-in provider's userinfo whose token it is,
    // and the login "admin" is the administrator; the answer is kept for the token.
    // The run command's administrator is the provider's login "admin", whose access tokens name it by
    // their subject; any token of another issuer or subject is nobody's administrator.
    void demoAdministratorByLogin()
    {
        const QString provider = u"http://127.0.0.1:9"_qs;
        StandinServer demo;
        QVERIFY(demo.start());
        AdminOptions options;
        options.signInBaseUrl = provider;
        installAdminRoutes(demo, options);
        auto demoApi = [&](const QString &token) {
            AdminApi a(demo.baseUrl(), nullptr);
            a.setBearerToken(token);
            return a;
        };
        QVERIFY(await(demoApi(testToken(u"admin"_qs, 1, provider)).isAdmin()));
        QVERIFY(await(demoApi(testToken(u"admin"_qs, 2, provider)).isAdmin())); // refreshed: the same login
        QVERIFY(!await(demoApi(testToken(u"bob"_qs, 1, provider)).isAdmin()));
        QVERIFY(!await(demoApi(testToken(u"admin"_qs, 1, u"http://127.0.0.1:8"_qs)).isAdmin()));
        QVERIFY(!await(demoApi(u"t-unknown"_qs).isAdmin()));
        QVERIFY(await(demoApi(testToken(u"admin"_qs, 3, provider)).overview()).contains(u"catalog"));
        QVERIFY(await(demoApi(u"admin-token"_qs).isAdmin()));
    }

    // The answers as the records read them.
    void answers()
    {
        const AdminApi a = api();
        const QList<StationCandidate> held = await(a.listCandidates(50, 0, S(), u"resolved"_qs));
        QCOMPARE(held.size(), 50);
        QVERIFY(std::all_of(held.begin(), held.end(), [](const StationCandidate &c) { return c.isHeld(); }));
        const qint64 fid = data->candidateIds(u"resolved"_qs).last();
        const StationCandidate added = await(a.promoteCandidate(fid));
        QCOMPARE(added.status, u"promoted"_qs);
        QVERIFY(added.isLinked());
        QCOMPARE(failureOf(a.promoteCandidate(fid)), u"only held candidates can be added"_qs);
        const QList<CandidateLogEntry> history = await(a.candidateLog(fid));
        QCOMPARE(history.last().event, u"promoted"_qs);
        const BulkResult bulk = await(a.bulkCandidates(u"promote"_qs, {fid, data->candidateIds(u"resolved"_qs).first()}, {}));
        QCOMPARE(bulk.ok.size(), 1);
        QCOMPARE(bulk.failed, (QList<std::pair<qint64, QString>>{{fid, u"not held"_qs}}));

        const qint64 id = data->groupIds(u"exact_url_named"_qs, u"pending"_qs).last();
        const DupGroup confirmed = await(a.confirmDup(id, std::nullopt, {}));
        QCOMPARE(confirmed.id, id);
        QVERIFY(confirmed.isMerged());
        QVERIFY(confirmed.decidedAt.has_value());
        QVERIFY(!confirmed.members.isEmpty());
        QCOMPARE(await(a.undoDup(id)).status, u"undone"_qs);
        const QList<QJsonObject> members = await(a.dupMembers(id));
        QCOMPARE(members.size(), confirmed.members.size());
        QCOMPARE(members.first().value(u"stationuuid").toString(), confirmed.canonical);
        QVERIFY(!await(a.dupStats()).isEmpty());
        QVERIFY(await(a.overview()).contains(u"catalog"));

        // A list whose elements are not objects fails as a whole.
        server.script("GET", "/api/admin/dups/*", StandinResponse::json("[1]"));
        QVERIFY(failureOf(a.dupMembers(1)).startsWith(u"FormatException"_qs));
        server.script("GET", "/api/admin/overview", StandinResponse::json("[]"));
        QVERIFY(failureOf(a.overview()).startsWith(u"FormatException"_qs));
    }
};

QTEST_GUILESS_MAIN(TestAdminApi)
#include "tst_admin_api.moc"
