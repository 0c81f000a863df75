// The station picker's rows: the user's stations before the top voted, each station once, nothing while
// both lists are empty; and the model over the live holders, which never loads the user's list itself.
#include "core/Async.h"
#include "providers/catalogue/CatalogueList.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/catalogue/StationPickerModel.h"
#include "services/MyStationsApi.h"

#include "StandinCatalogue.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

RadioStation station(const QString &id, const QString &city = {})
{
    RadioStation s;
    s.stationUuid = id;
    s.name = QStringLiteral("Station ") + id;
    s.url = QStringLiteral("http://127.0.0.1:9/") + id;
    s.city = city;
    return s;
}

QList<RadioStation> stations(const QStringList &ids)
{
    QList<RadioStation> out;
    for (const QString &id : ids)
        out << station(id);
    return out;
}

// "#heading" and "id" per row.
QStringList shape(const QList<StationPickerRow> &rows)
{
    QStringList out;
    for (const StationPickerRow &row : rows)
        out << (row.kind == StationPickerRow::heading ? u'#' + row.text : row.item.stationUuid);
    return out;
}

QStringList shape(const QAbstractItemModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i, 0);
        const bool heading = model.data(index, StationPickerModel::KindRole).toString() == u"heading";
        out << (heading ? u'#' + model.data(index, StationPickerModel::TextRole).toString()
                        : model.data(index, StationPickerModel::StationRole).value<RadioStation>().stationUuid);
    }
    return out;
}

} // namespace

class TestStationPicker : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<QString> token;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installCatalogueRoutes(server, {QString(), 50});
    }

    void rows_data()
    {
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<QStringList>("top");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("both") << QStringList{u"m1"_qs, u"m2"_qs} << QStringList{u"t1"_qs, u"t2"_qs}
                              << QStringList{u"#My Stations"_qs, u"m1"_qs, u"m2"_qs, u"#Top Voted"_qs, u"t1"_qs, u"t2"_qs};
        QTest::newRow("one of mine is top voted: listed once, as mine")
            << QStringList{u"m1"_qs, u"t2"_qs} << QStringList{u"t1"_qs, u"t2"_qs, u"t3"_qs}
            << QStringList{u"#My Stations"_qs, u"m1"_qs, u"t2"_qs, u"#Top Voted"_qs, u"t1"_qs, u"t3"_qs};
        QTest::newRow("all top voted are mine: no second heading")
            << QStringList{u"t1"_qs} << QStringList{u"t1"_qs} << QStringList{u"#My Stations"_qs, u"t1"_qs};
        QTest::newRow("none of mine") << QStringList{} << QStringList{u"t1"_qs}
                                      << QStringList{u"#Top Voted"_qs, u"t1"_qs};
        QTest::newRow("nothing") << QStringList{} << QStringList{} << QStringList{};
    }
    void rows()
    {
        QFETCH(QStringList, mine);
        QFETCH(QStringList, top);
        QFETCH(QStringList, rows);
        QCOMPARE(shape(stationPickerRows(stations(mine), stations(top))), rows);
    }

    // The model over a top-voted list whose fetch the test lets finish or fail.
    void followsTheTopVotedList()
    {
        int fetches = 0;
        std::unique_ptr<Wakeup> answer;
        CatalogueList<RadioStation> top([&]() -> QCoro::Task<QList<RadioStation>> {
            ++fetches;
            answer = std::make_unique<Wakeup>();
            co_await *answer;
            RadioStation placed = station(u"t1"_qs, QString::fromUtf8("München"));
            placed.country = u"Germany"_qs;
            placed.favicon = u"http://127.0.0.1:9/t1.png"_qs;
            co_return QList<RadioStation>{placed, station(u"t2"_qs)};
        });
        StationPickerModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(model.empty());
        model.setTopVoted(&top);
        // Watching it starts the first fetch; while it runs there is nothing to list.
        QCOMPARE(fetches, 1);
        QVERIFY(model.empty());
        answer->fire();
        QTRY_COMPARE(model.count(), 3);
        QCOMPARE(shape(model), (QStringList{u"#Top Voted"_qs, u"t1"_qs, u"t2"_qs}));
        const QModelIndex first = model.index(1, 0);
        QCOMPARE(model.data(first, StationPickerModel::SubtitleRole).toString(), QString::fromUtf8("München, Germany"));
        QCOMPARE(model.data(first, StationPickerModel::FaviconRole).toString(), u"http://127.0.0.1:9/t1.png"_qs);
        QCOMPARE(model.data(model.index(2, 0), StationPickerModel::SubtitleRole).toString(), QString());
        QCOMPARE(model.stationAt(2).value<RadioStation>().stationUuid, u"t2"_qs);
        QVERIFY(!model.stationAt(0).isValid()); // a heading
        QVERIFY(!model.stationAt(9).isValid());

        // A second reader shares what was fetched.
        StationPickerModel other;
        other.setTopVoted(&top);
        QCOMPARE(fetches, 1);
        QCOMPARE(other.count(), 3);

        // A failed fetch (here of a new client) leaves nothing to list.
        top.reload([&]() -> QCoro::Task<QList<RadioStation>> {
            answer = std::make_unique<Wakeup>();
            co_await *answer;
            throw WavorlyException(QStringLiteral("HTTP 503"));
        });
        QCOMPARE(model.count(), 3); // the old list stays in view while the fetch runs
        answer->fire();
        QTRY_VERIFY(top.hasError());
        QVERIFY(model.empty());
    }

    // The user's list as the holder has it: nothing before its first load, then their stations first.
    void followsTheUsersStations()
    {
        token = QStringLiteral("picker-user");
        const auto deps = [this] {
            MyStationsDependencies d;
            d.api = [this] {
                auto api = std::make_shared<MyStationsApi>(server.baseUrl(), nullptr);
                api->setBearerToken(token);
                return api;
            };
            d.accessToken = [this] { return token; };
            return d;
        };
        MyStationsNotifier mine(deps());
        // Saved on the server by another holder: this one has not loaded its list yet.
        {
            MyStationsNotifier writer(deps());
            await(writer.add(station(u"m1"_qs)));
        }
        CatalogueList<RadioStation> top([]() -> QCoro::Task<QList<RadioStation>> {
            co_return QList<RadioStation>{station(u"m1"_qs), station(u"t1"_qs)};
        });
        StationPickerModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMyStations(&mine);
        model.setTopVoted(&top);
        QTRY_COMPARE(model.count(), 3);
        QCOMPARE(shape(model), (QStringList{u"#Top Voted"_qs, u"m1"_qs, u"t1"_qs}));
        QCOMPARE(server.requestsTo("/api/my-stations").size(), 1); // only the writer's reload

        mine.refresh();
        QTRY_COMPARE(model.count(), 4);
        QCOMPARE(shape(model), (QStringList{u"#My Stations"_qs, u"m1"_qs, u"#Top Voted"_qs, u"t1"_qs}));
        // A load the refresh joined may still be on its way; let it end before its holder goes.
        QTest::qWait(300);
    }
};

QTEST_GUILESS_MAIN(TestStationPicker)
#include "tst_station_picker.moc"
