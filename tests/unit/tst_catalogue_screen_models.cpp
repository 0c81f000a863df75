// The rules of the catalogue screens, without their views: the browse tabs and what a tap on a country
// or tag opens, the place screen's tree or list, its filter, "other" stations, subtitles and titles, the
// place of a station, and the detail screen's choice of the user's copy with its Edit and Delete. Place
// levels and the user's stations come from the stand-in.
#include "models/NavConfig.h"
#include "models/PlaceRef.h"
#include "models/RadioCountry.h"
#include "models/RadioTag.h"
#include "providers/catalogue/BrowseModel.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/catalogue/PlaceScreenModel.h"
#include "providers/catalogue/Places.h"
#include "providers/catalogue/StationDetailModel.h"
#include "services/RadioApi.h"

#include "SampleValues.h"
#include "StandinCatalogue.h"
#include "StandinServer.h"
#include "StationStores.h"
#include "TestAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

QStringList tabIds(const BrowseModel &model)
{
    QStringList ids;
    for (const QVariant &tab : model.tabs())
        ids << tab.toMap().value(u"id"_qs).toString();
    return ids;
}

// A level of `n` children named "<prefix> <i>", regions when `regions`, with `other` stations beside them.
QByteArray level(const QString &name, int n, qint64 other, bool regions = true, const QStringList &types = {})
{
    QJsonArray children;
    for (int i = 0; i < n; ++i) {
        QJsonObject child{{u"name"_qs, QStringLiteral("%1 %2").arg(name).arg(i)}, {u"stationcount"_qs, 10}};
        if (regions)
            child.insert(u"code"_qs, QStringLiteral("QQ-%1").arg(i));
        else
            child.insert(u"city"_qs, QStringLiteral("city%1").arg(i));
        if (i < types.size())
            child.insert(u"type"_qs, types.at(i));
        children.append(child);
    }
    return QJsonDocument(QJsonObject{{u"name"_qs, name},
                                     {u"stationcount"_qs, n * 10 + other},
                                     {u"children"_qs, children},
                                     {u"other"_qs, other}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

class TestCatalogueScreenModels : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<QString> token;

    // The model of `place` once the stand-in has answered its level with `answer`.
    std::unique_ptr<PlaceScreenModel> placeModel(const PlaceRef &place, const QByteArray &answer,
                                                 const QString &title = {}, const QStringList &parents = {})
    {
        const QByteArray path = "/api/radio/places/" + place.cc.toUtf8()
                                + (place.isRegion() ? "/" + place.region->toUtf8() : QByteArray());
        server.script("GET", path, StandinResponse::json(answer));
        auto model = std::make_unique<PlaceScreenModel>();
        model->setPlace(QVariant::fromValue(place));
        model->setTitle(title);
        model->setParentNames(parents);
        auto *levelObject = new PlaceLevel(place, std::make_shared<RadioApi>(server.baseUrl(), nullptr), model.get());
        model->setLevel(levelObject);
        [&] { QTRY_VERIFY(!levelObject->isLoading()); }();
        return model;
    }
    static QStringList childNames(const PlaceScreenModel &model)
    {
        QStringList names;
        for (const QVariant &row : model.visibleChildren())
            names << row.toMap().value(u"name"_qs).toString();
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(server.start());
        installCatalogueRoutes(server, {QString(), 40});
    }
    void init()
    {
        token.reset();
        server.clearScripts();
        server.clearRequests();
    }

    // ---- the browse screen

    // The tabs are keyed by their sections' ids: other sections (number, order, kinds or sources) start
    // again on the first tab; the same ids keep the tab shown, also under new titles.
    void otherSectionsStartOnTheFirstTab_data()
    {
        QTest::addColumn<QVariantList>("before");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QVariantList>("after");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("rebuilt");
        const QVariantList three = browseSections({u"topVoted"_qs, u"countries"_qs, u"tags"_qs});
        QVariantList retitled = three;
        BrowseSection renamed = retitled[2].value<BrowseSection>();
        renamed.title = u"Genres"_qs;
        retitled[2] = QVariant::fromValue(renamed);
        QTest::newRow("the same sections again") << three << u"tags"_qs << three << u"tags"_qs << false;
        QTest::newRow("the defaults written out") << QVariantList() << u"countries"_qs << three << u"countries"_qs << false;
        QTest::newRow("a new title of the same section") << three << u"tags"_qs << retitled << u"tags"_qs << true;
        QTest::newRow("a section added in front")
            << three << u"tags"_qs << browseSections({u"tag:jazz"_qs, u"topVoted"_qs, u"countries"_qs, u"tags"_qs})
            << u"tag:jazz"_qs << true;
        QTest::newRow("a section added at the end")
            << three << u"tags"_qs << browseSections({u"topVoted"_qs, u"countries"_qs, u"tags"_qs, u"country:DE"_qs})
            << u"topVoted"_qs << true;
        QTest::newRow("the same, in another order")
            << three << u"countries"_qs << browseSections({u"countries"_qs, u"topVoted"_qs, u"tags"_qs})
            << u"countries"_qs << true;
        QTest::newRow("another source") << browseSections({u"topVoted"_qs, u"tag:jazz"_qs}) << u"tag:jazz"_qs
                                        << browseSections({u"topVoted"_qs, u"tag:rock"_qs}) << u"topVoted"_qs << true;
        QTest::newRow("the selected section gone") << three << u"tags"_qs
                                                   << browseSections({u"topVoted"_qs, u"countries"_qs}) << u"topVoted"_qs
                                                   << true;
    }
    void otherSectionsStartOnTheFirstTab()
    {
        QFETCH(QVariantList, before);
        QFETCH(QString, selected);
        QFETCH(QVariantList, after);
        QFETCH(QString, expected);
        QFETCH(bool, rebuilt);
        BrowseModel model;
        model.setSections(before);
        model.setCurrentIndex(int(tabIds(model).indexOf(selected)));
        QCOMPARE(tabIds(model).value(model.currentIndex()), selected);
        QSignalSpy tabsChanged(&model, &BrowseModel::sectionsChanged);
        model.setSections(after);
        QCOMPARE(tabIds(model).value(model.currentIndex()), expected);
        QCOMPARE(tabsChanged.size(), rebuilt ? 1 : 0);
    }

    // The tab bar passes through other indexes while it rebuilds its tabs: those are nobody's choice.
    void indexesReportedWhileTheTabsAreRebuiltAreIgnored()
    {
        BrowseModel model;
        model.setSections(browseSections({u"topVoted"_qs, u"countries"_qs, u"tags"_qs}));
        model.setCurrentIndex(2);
        connect(&model, &BrowseModel::sectionsChanged, &model, [&model] { model.setCurrentIndex(1); });
        model.setSections(browseSections({u"tag:jazz"_qs, u"topVoted"_qs, u"tags"_qs}));
        QCOMPARE(tabIds(model).value(model.currentIndex()), u"tag:jazz"_qs);
        model.setCurrentIndex(1); // afterwards the user's again
        QCOMPARE(tabIds(model).value(model.currentIndex()), u"topVoted"_qs);
    }

    void anIndexOutsideTheTabsChangesNothing()
    {
        BrowseModel model;
        model.setCurrentIndex(2);
        for (int index : {-1, 3})
            model.setCurrentIndex(index);
        QCOMPARE(model.currentIndex(), 2);
    }

    // The server's lists are in no order a reader knows: the rows go by label in the app's language
    // (en_US), accents among their letters and capitals beside their small letters; equal labels keep
    // the server's order.
    void rowsInTheLocalesOrder_data()
    {
        QTest::addColumn<QStringList>("labels"); // the server's order
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("tags with accents") << QStringList{u"talk"_qs, u"électro"_qs, u"dance"_qs, u"Ärzte"_qs, u"zouk"_qs}
                                           << QStringList{u"Ärzte"_qs, u"dance"_qs, u"électro"_qs, u"talk"_qs, u"zouk"_qs};
        QTest::newRow("capitals and small letters") << QStringList{u"rock"_qs, u"Pop"_qs, u"pop"_qs, u"Rock"_qs}
                                                    << QStringList{u"pop"_qs, u"Pop"_qs, u"rock"_qs, u"Rock"_qs};
        QTest::newRow("countries in their own names")
            << QStringList{u"Österreich"_qs, u"Deutschland"_qs, u"Ελλάδα"_qs, u"Россия"_qs, u"Åland Islands"_qs}
            << QStringList{u"Åland Islands"_qs, u"Deutschland"_qs, u"Österreich"_qs, u"Ελλάδα"_qs, u"Россия"_qs};
    }
    void rowsInTheLocalesOrder()
    {
        QFETCH(QStringList, labels);
        QFETCH(QStringList, shown);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVariantList tags, countries;
        for (const QString &label : labels) {
            RadioTag tag;
            tag.name = label;
            tag.stationCount = 3;
            tags << QVariant::fromValue(tag);
            RadioCountry country;
            country.name = label;
            country.countryCode = label.left(2).toUpper();
            country.stationCount = 3;
            countries << QVariant::fromValue(country);
        }
        const auto labelsOf = [](const QVariantList &rows) {
            QStringList out;
            for (const QVariant &row : rows)
                out << row.toMap().value(u"label"_qs).toString();
            return out;
        };
        BrowseModel model;
        QCOMPARE(labelsOf(model.tagRows(tags)), shown);
        QCOMPARE(labelsOf(model.countryRows(countries)), shown);
        QLocale::setDefault(before);
    }

    void whatATapOpens_data()
    {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariant>("place");
        QTest::addColumn<QString>("sourceKey");
        const auto country = [](const QString &name, const QString &code) {
            return QVariantMap{{u"label"_qs, name}, {u"code"_qs, code}, {u"key"_qs, code.isEmpty() ? name : code}};
        };
        QTest::newRow("a country: its place") << country(u"Germany"_qs, u"DE"_qs) << u"PlaceScreen"_qs
                                              << QVariant::fromValue(PlaceRef(u"DE"_qs)) << QString();
        QTest::newRow("a code with blanks and lower case") << country(u"Germany"_qs, u" de "_qs) << u"PlaceScreen"_qs
                                                           << QVariant::fromValue(PlaceRef(u"DE"_qs)) << QString();
        // Its place screen says that it is no country's code (below).
        QTest::newRow("a code of three letters") << country(u"Nowhere"_qs, u"XYZ"_qs) << u"PlaceScreen"_qs
                                                 << QVariant::fromValue(PlaceRef(u"XYZ"_qs)) << QString();
        QTest::newRow("no code: the stations by name") << country(u"Kosovo"_qs, QString()) << u"StationCollectionScreen"_qs
                                                       << QVariant() << u"Kosovo"_qs;
    }
    void whatATapOpens()
    {
        QFETCH(QVariantMap, row);
        QFETCH(QString, screen);
        QFETCH(QVariant, place);
        QFETCH(QString, sourceKey);
        const QVariantMap target = BrowseModel::countryTarget(row);
        QCOMPARE(target.value(u"screen"_qs).toString(), screen);
        const QVariantMap properties = target.value(u"properties"_qs).toMap();
        QCOMPARE(properties.value(u"title"_qs).toString(), row.value(u"label"_qs).toString());
        if (place.isValid()) {
            QCOMPARE(properties.value(u"place"_qs).value<PlaceRef>(), place.value<PlaceRef>());
            QVERIFY(properties.value(u"parentNames"_qs).toStringList().isEmpty());
        } else {
            QCOMPARE(properties.value(u"sourceKind"_qs).toString(), u"country"_qs);
            QCOMPARE(properties.value(u"sourceKey"_qs).toString(), sourceKey);
        }
    }

    // ---- the place screen

    void treeOrList_data()
    {
        QTest::addColumn<PlaceRef>("place");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("showOther");
        QTest::addColumn<QString>("otherLabel");
        QTest::addColumn<PlaceRef>("otherPlace");
        const PlaceRef country(u"QA"_qs), region(u"QA"_qs, u"QA-01"_qs);
        QTest::newRow("one child, nothing beside") << country << level(u"Qa"_qs, 1, 0) << u"collection"_qs << false
                                                   << u"Other places"_qs << PlaceRef(u"QA"_qs, u"-"_qs);
        QTest::newRow("one child and others") << country << level(u"Qa"_qs, 1, 5) << u"tree"_qs << true
                                              << u"Other places"_qs << PlaceRef(u"QA"_qs, u"-"_qs);
        QTest::newRow("two children") << country << level(u"Qa"_qs, 2, 0) << u"tree"_qs << false << u"Other places"_qs
                                      << PlaceRef(u"QA"_qs, u"-"_qs);
        QTest::newRow("no children") << country << level(u"Qa"_qs, 0, 7) << u"collection"_qs << false
                                     << u"Other places"_qs << PlaceRef(u"QA"_qs, u"-"_qs);
        QTest::newRow("a region's cities and others") << region << level(u"Qa"_qs, 3, 2, false) << u"tree"_qs << true
                                                      << u"Other"_qs << PlaceRef(u"QA"_qs, u"QA-01"_qs, u"-"_qs);
    }
    void treeOrList()
    {
        QFETCH(PlaceRef, place);
        QFETCH(QByteArray, answer);
        QFETCH(QString, mode);
        QFETCH(bool, showOther);
        QFETCH(QString, otherLabel);
        QFETCH(PlaceRef, otherPlace);
        auto model = placeModel(place, answer);
        QCOMPARE(model->mode(), mode);
        QCOMPARE(model->showOther(), showOther);
        QCOMPARE(model->otherLabel(), otherLabel);
        QCOMPARE(model->otherPlace().value<PlaceRef>(), otherPlace);
    }

    void theFilterFromFortyChildren_data()
    {
        QTest::addColumn<int>("children");
        QTest::addColumn<bool>("shown");
        QTest::newRow("39") << 39 << false;
        QTest::newRow("40") << 40 << true;
    }
    void theFilterFromFortyChildren()
    {
        QFETCH(int, children);
        QFETCH(bool, shown);
        auto model = placeModel(PlaceRef(u"QB"_qs), level(u"Qb"_qs, children, 4));
        QCOMPARE(model->showFilter(), shown);
        QCOMPARE(model->visibleChildren().size(), children);
    }

    void filteringHidesTheOtherStationsUntilEmptied()
    {
        auto model = placeModel(PlaceRef(u"QC"_qs), level(u"Qc"_qs, 40, 4));
        QVERIFY(model->showOther());
        model->setFilterText(u"  QC 3"_qs); // trimmed, any case
        QCOMPARE(childNames(*model), (QStringList{u"Qc 3"_qs, u"Qc 30"_qs, u"Qc 31"_qs, u"Qc 32"_qs, u"Qc 33"_qs,
                                                  u"Qc 34"_qs, u"Qc 35"_qs, u"Qc 36"_qs, u"Qc 37"_qs, u"Qc 38"_qs,
                                                  u"Qc 39"_qs}));
        QVERIFY(!model->showOther());
        QVERIFY(model->showFilter()); // counted before filtering
        model->setFilterText(u"nothing like it"_qs);
        QVERIFY(childNames(*model).isEmpty());
        model->setFilterText(u"   "_qs);
        QCOMPARE(model->visibleChildren().size(), 40);
        QVERIFY(model->showOther());
    }

    void regionSubtitles()
    {
        const QStringList types{u"State"_qs, u"Province"_qs, u"Land"_qs, u"Autonomous community"_qs};
        auto model = placeModel(PlaceRef(u"QD"_qs), level(u"Qd"_qs, 5, 0, true, types));
        QStringList subtitles;
        for (const QVariant &row : model->visibleChildren())
            subtitles << row.toMap().value(u"subtitle"_qs).toString();
        QCOMPARE(subtitles, (QStringList{QString(), QString(), u"Land"_qs, u"Autonomous community"_qs, QString()}));
        // A city never has one, whatever the server calls it.
        auto cities = placeModel(PlaceRef(u"QD"_qs, u"QD-1"_qs), level(u"Qd"_qs, 2, 0, false, {u"Town"_qs}));
        QCOMPARE(cities->visibleChildren().first().toMap().value(u"subtitle"_qs).toString(), QString());
    }

    void titles_data()
    {
        QTest::addColumn<PlaceRef>("place");
        QTest::addColumn<QByteArray>("answer"); // empty: still loading
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("screenTitle");
        QTest::addColumn<QStringList>("omitNames");
        const QStringList parents{u"Bayern"_qs, u"Germany"_qs};
        QTest::newRow("loading, with a title") << PlaceRef(u"QE"_qs) << QByteArray() << u"Qe land"_qs << u"Qe land"_qs
                                               << QStringList{u"Qe land"_qs, u"Bayern"_qs, u"Germany"_qs};
        QTest::newRow("loading, without a title") << PlaceRef(u"QE"_qs) << QByteArray() << QString() << u"QE"_qs
                                                  << QStringList{u"QE"_qs, u"Bayern"_qs, u"Germany"_qs};
        QTest::newRow("the node's name first") << PlaceRef(u"QE"_qs) << level(u"Qe from server"_qs, 2, 0) << u"Qe land"_qs
                                               << u"Qe from server"_qs
                                               << QStringList{u"Qe from server"_qs, u"Bayern"_qs, u"Germany"_qs};
        QTest::newRow("a node without a name") << PlaceRef(u"QE"_qs) << level(QString(), 2, 0) << u"Qe land"_qs
                                               << u"Qe land"_qs << QStringList{u"Qe land"_qs, u"Bayern"_qs, u"Germany"_qs};
        // A city's own title is no place name of its rows: they leave out its parents only.
        QTest::newRow("a city, titled") << PlaceRef(u"QE"_qs, u"QE-1"_qs, u"munich"_qs) << QByteArray() << u"Munich"_qs
                                        << u"Munich"_qs << parents;
        QTest::newRow("a city, untitled") << PlaceRef(u"QE"_qs, u"QE-1"_qs, u"munich"_qs) << QByteArray() << QString()
                                          << u"munich"_qs << parents;
    }
    void titles()
    {
        QFETCH(PlaceRef, place);
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, screenTitle);
        QFETCH(QStringList, omitNames);
        const QStringList parents{u"Bayern"_qs, u"Germany"_qs};
        std::unique_ptr<PlaceScreenModel> model;
        if (answer.isEmpty()) {
            model = std::make_unique<PlaceScreenModel>();
            model->setPlace(QVariant::fromValue(place));
            model->setTitle(title);
            model->setParentNames(parents);
        } else {
            model = placeModel(place, answer, title, parents);
        }
        QCOMPARE(model->screenTitle(), screenTitle);
        QCOMPARE(model->omitNames(), omitNames);
        QCOMPARE(model->subtitle(), u"Bayern \u203A Germany"_qs);
    }

    void aPlaceOfNoCountryIsAnError_data()
    {
        QTest::addColumn<PlaceRef>("place");
        QTest::newRow("three letters") << PlaceRef(u"XYZ"_qs);
        QTest::newRow("empty") << PlaceRef();
        QTest::newRow("lower case") << PlaceRef(u"de"_qs);
        QTest::newRow("digits") << PlaceRef(u"12"_qs);
        QTest::newRow("a city of no country") << PlaceRef(u"XYZ"_qs, u"-"_qs, u"x"_qs);
    }
    void aPlaceOfNoCountryIsAnError()
    {
        QFETCH(PlaceRef, place);
        PlaceScreenModel model;
        model.setPlace(QVariant::fromValue(place));
        QVERIFY(!model.needsLevel());
        QCOMPARE(model.mode(), u"error"_qs);
        QCOMPARE(model.errorText(), QStringLiteral("Not a country code: \u201C%1\u201D").arg(place.cc));
        QCOMPARE(model.screenTitle(), place.cc);
    }

    void placeOfAStation_data()
    {
        QTest::addColumn<QString>("countryCode");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("city");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<PlaceRef>("place");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("parents");
        QTest::newRow("city") << u" de "_qs << u"de-by"_qs << u" Munich "_qs << true
                              << PlaceRef(u"DE"_qs, u"DE-BY"_qs, u"munich"_qs) << u"Munich"_qs
                              << QStringList{u"Bavaria"_qs, u"Germany"_qs};
        QTest::newRow("region") << u"DE"_qs << u"DE-BY"_qs << QString() << true << PlaceRef(u"DE"_qs, u"DE-BY"_qs)
                                << u"Bavaria"_qs << QStringList{u"Germany"_qs};
        QTest::newRow("a region name, not a code") << u"DE"_qs << u"Bavaria"_qs << u"Munich"_qs << true
                                                   << PlaceRef(u"DE"_qs) << u"Germany"_qs << QStringList();
        QTest::newRow("three-letter country") << u"DEU"_qs << u"DE-BY"_qs << u"Munich"_qs << false << PlaceRef()
                                              << QString() << QStringList();
    }
    void placeOfAStation()
    {
        QFETCH(QString, countryCode);
        QFETCH(QString, iso);
        QFETCH(QString, city);
        QFETCH(bool, valid);
        QFETCH(PlaceRef, place);
        QFETCH(QString, title);
        QFETCH(QStringList, parents);
        RadioStation s;
        s.countryCode = countryCode;
        s.isoCode = iso;
        s.city = city;
        s.region = u"Bavaria"_qs;
        s.country = u"Germany"_qs;
        const auto found = PlaceScreenModel::placeOf(s);
        QCOMPARE(found.has_value(), valid);
        if (!found)
            return;
        QCOMPARE(found->place, place);
        QCOMPARE(found->title, title);
        QCOMPARE(found->parentNames, parents);
    }

    // ---- the station detail screen

    void theDetailShowsTheUsersCopyWithEditAndDelete()
    {
        token = u"detail-user"_qs;
        auto http = std::make_shared<PlatformHttpClient>();
        MyStationsNotifier stations(myStationsOn(server.baseUrl(), http, [this] { return token; }));
        RadioStation catalogueStation = station(u"cat-1"_qs, u"Catalogue FM"_qs, u"http://127.0.0.1:9/a"_qs);
        StationDetailModel detail;
        detail.setStations(&stations);
        detail.setStation(QVariant::fromValue(catalogueStation));
        QVERIFY(!detail.ownStation());
        QVERIFY(!detail.shown().version);

        // Saved under the same id: the screen shows and acts on the user's copy, which follows edits.
        await(stations.add(catalogueStation));
        QVERIFY(detail.ownStation());
        QVERIFY(detail.shown().version);
        RadioStation edited = detail.shown();
        edited.name = u"My \"own\" FM"_qs;
        await(stations.update(edited));
        QCOMPARE(detail.shown().name, u"My \"own\" FM"_qs);
        QCOMPARE(detail.deleteQuestion(), u"Remove \u201CMy \"own\" FM\u201D?"_qs);

        // A delete that fails keeps the screen; one that goes through closes it.
        QSignalSpy deleted(&detail, &StationDetailModel::deleted);
        QSignalSpy failed(&stations, &MyStationsNotifier::actionFailed);
        server.script("DELETE", "/api/my-stations/cat-1", StandinResponse::json("{}", 500));
        detail.deleteShown();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(deleted.size(), 0);
        QVERIFY(detail.ownStation());
        detail.deleteShown();
        QTRY_COMPARE(deleted.size(), 1);
        QVERIFY(!detail.ownStation());
        QCOMPARE(detail.shown().name, u"Catalogue FM"_qs);
    }

    void anotherStationsDeleteDoesNotCloseTheDetail()
    {
        token = u"detail-other"_qs;
        auto http = std::make_shared<PlatformHttpClient>();
        MyStationsNotifier stations(myStationsOn(server.baseUrl(), http, [this] { return token; }));
        StationDetailModel detail;
        detail.setStations(&stations);
        detail.setStation(QVariant::fromValue(station(u"mine-1"_qs, u"One"_qs, u"http://127.0.0.1:9/a"_qs)));
        await(stations.add(station(u"mine-2"_qs, u"Two"_qs, u"http://127.0.0.1:9/b"_qs)));
        QSignalSpy deleted(&detail, &StationDetailModel::deleted);
        QSignalSpy done(&stations, &MyStationsNotifier::actionDone);
        stations.deleteStation(u"mine-2"_qs);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(deleted.size(), 0);
    }
};

QTEST_MAIN(TestCatalogueScreenModels)
#include "tst_catalogue_screen_models.moc"
