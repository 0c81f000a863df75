// The paged-list controller: paging, its guards, failures, releases and edits, driven by a page source
// whose fetches stay pending until the test answers them.
#include "core/Errors.h"
#include "providers/PagedListController.h"

#include "FakePageSource.h"

#include <QAbstractItemModelTester>
#include <QtTest>

#include <memory>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

// Plain aggregate held by the list under test. The order of its fields matters: the tests fill it
// by position as id, then name, as in Station{u"x"_s, u"Renamed"_s}.
struct Station
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
public:
    QString id;
    QString name;
    // Compares id and name together. QCOMPARE on whole lists relies on it, so a page with the
    // right ids but wrong names would still fail.
    bool operator==(const Station &) const = default;
};

// Builds count items whose ids run from first to first + count - 1. In a list filled from 0, an
// item's id therefore equals its row: stations(50, 50) gives ids 50 to 99, which continue a first
// page of 50. A count of 0 gives an empty page.
QList<Station> stations(int count, int first = 0)
{
    QList<Station> out;
    for (int i = first; i < first + count; ++i)
        out.append({QString::number(i), u"Station %1"_s.arg(i)});
    return out;
}

class PageSource : public test::FakePageSource<Station>
{
public:
    // With no parent the caller owns the returned controller; makeList() hands it to a unique_ptr.
    PagedListController *controller(QObject *parent = nullptr)
    {
        // The lambda keeps a pointer to this source, so the source must outlive the controller
        // that calls it. The arguments are the limit and then the offset, and the page size is
        // fixed at 50, which is the number the page sizes in the tests are measured against.
        return PagedListController::create<Station>([this](int l, int o) { return fetch(l, o); }, 50, parent);
    }
};

using Footer = PagedListController::Footer;

} // namespace

class TestPagedListController : public QObject
{
    Q_OBJECT

    std::unique_ptr<PageSource> source;
    std::unique_ptr<PagedListController> list;
    // Watches the model during the test and reports inconsistent row signals or indexes as test
    // failures, so inserts, removals and resets are checked even where a test does not look at
    // them.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Creating the controller already starts the first fetch, so on return one call is pending and
    // the test decides how it ends with answer() or fail().
    void makeList()
    {
        list.reset(source->controller());
        tester = std::make_unique<QAbstractItemModelTester>(
            list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }
    // A list whose first page of 50 has arrived.
    void makeLoadedList()
    {
        makeList();
        source->answer(stations(50));
        QVERIFY(list->hasMore());
    }

private Q_SLOTS:
    void init() { source = std::make_unique<PageSource>(); }
    // Tears down from the outside in: the tester watches the list's model, and the list fetches
    // through a lambda that points into the source.
    void cleanup()
    {
        tester.reset();
        list.reset();
        source.reset();
        PageSource::settle();
    }

    void startsLoadingTheFirstPage()
    {
        makeList();
        QCOMPARE(source->calls, (QList<PageSource::Call>{{50, 0}}));
        // A default PagedState is the loading state without items, so a fresh controller needs no
        // separate initial state.
        QCOMPARE(list->state(), PagedState{});
        QVERIFY(list->isLoading());
        QCOMPARE(list->footer(), Footer::None);
        // While the first page is on its way the list is empty but not known to be so, and the
        // empty text must wait.
        QVERIFY(!list->showEmptyText(false, false));
    }

    void firstPage_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<Footer>("footer");
        // Whether paging goes on is decided by equality with the page size: 50 of 50 means there
        // may be more, while 51 ends paging just as 7 does. The spinner footer stands for "more to
        // come" and shows even when no fetch is running.
        QTest::newRow("exactly a page keeps paging") << 50 << true << Footer::Spinner;
        QTest::newRow("one more than a page ends paging") << 51 << false << Footer::Trailing;
        QTest::newRow("a short page ends paging") << 7 << false << Footer::Trailing;
        QTest::newRow("an empty page ends paging") << 0 << false << Footer::Trailing;
    }
    void firstPage()
    {
        QFETCH(int, size);
        QFETCH(bool, hasMore);
        QFETCH(Footer, footer);
        makeList();
        QSignalSpy reset(list->model(), &QAbstractItemModel::modelReset);

        source->answer(stations(size));

        QVERIFY(!list->isLoading());
        QVERIFY(!list->isLoadingMore());
        QCOMPARE(list->hasMore(), hasMore);
        QCOMPARE(list->footer(), footer);
        QCOMPARE(list->itemsAs<Station>(), stations(size));
        QCOMPARE(list->model()->rowCount(), size);
        // An empty page leaves the already empty model as it was, so no reset is expected for size
        // 0.
        QCOMPARE(reset.count(), size > 0 ? 1 : 0);
        // For size 0 this asks for row -1, which has no data; the conversion then yields a default
        // Station with an empty id. For size 50 it reads row 49, whose id is "49".
        QCOMPARE(list->model()->index(size - 1, 0).data(PagedItemsModel::ItemRole).value<Station>().id,
                 size > 0 ? QString::number(size - 1) : QString());
        QVERIFY(list->errorText().isEmpty());
    }

    void pagesAppendUntilAPageIsShort()
    {
        makeLoadedList();
        // Both spies start after the first page has landed, so the reset made by that page is not
        // counted below.
        QSignalSpy inserted(list->model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(list->model(), &QAbstractItemModel::modelReset);

        list->loadMore();
        // The offset of the next fetch is the number of items held: 50 here, 100 after the second
        // page.
        QCOMPARE(source->calls.last(), (PageSource::Call{50, 50}));
        QVERIFY(list->isLoadingMore());
        QCOMPARE(list->footer(), Footer::Spinner);
        source->answer(stations(50, 50));
        QCOMPARE(inserted.count(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row, so the second page
        // must arrive as one block of rows 50 to 99. A reset instead would make a view lose its
        // place.
        QCOMPARE(inserted.first().at(1).toInt(), 50);
        QCOMPARE(inserted.first().at(2).toInt(), 99);

        list->loadMore();
        QCOMPARE(source->calls.last(), (PageSource::Call{50, 100}));
        // When the total is an exact multiple of the page size, the end shows only through an
        // empty page. It ends paging without announcing any inserted rows.
        source->answer({});
        QCOMPARE(list->itemsAs<Station>(), stations(100));
        QVERIFY(!list->hasMore());
        QVERIFY(!list->isLoadingMore());
        QCOMPARE(list->footer(), Footer::Trailing);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);

        // Paging has ended, so this call must not reach the source; the count stays at three.
        list->loadMore();
        QCOMPARE(source->calls.size(), 3);
    }

    void emptyText_data()
    {
        QTest::addColumn<bool>("firstPageFails");
        QTest::addColumn<bool>("hasLeading");
        QTest::addColumn<bool>("hasTrailing");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("message");
        // emptyMessage() puts "Error: " before the error text, which itself reads "Exception: HTTP
        // 500".
        const QString error = u"Error: Exception: HTTP 500"_s;
        QTest::newRow("empty page, no parts") << false << false << false << true << u"Nothing here"_s;
        // A trailing part hides the plain empty text but not an error, as the last row shows. The
        // message is worked out independently of whether it is shown.
        QTest::newRow("empty page, trailing part") << false << false << true << false << u"Nothing here"_s;
        QTest::newRow("failed page, no parts") << true << false << false << true << error;
        // Under leading rows the error still shows: the part below them would be blank.
        QTest::newRow("failed page, leading part") << true << true << false << true << error;
        QTest::newRow("failed page, trailing part") << true << false << true << true << error;
    }
    void emptyText()
    {
        QFETCH(bool, firstPageFails);
        QFETCH(bool, hasLeading);
        QFETCH(bool, hasTrailing);
        QFETCH(bool, shown);
        QFETCH(QString, message);
        makeList();

        if (firstPageFails)
            source->fail(u"HTTP 500"_s);
        else
            source->answer({});

        QCOMPARE(list->showEmptyText(hasLeading, hasTrailing), shown);
        QCOMPARE(list->emptyMessage(u"Nothing here"_s), message);
        // A failed first page stops paging; its retry is the view's (retry()).
        QCOMPARE(list->footer(), Footer::Trailing);
        QVERIFY(!list->hasMore());
        QCOMPARE(list->count(), 0);
    }

    // Paging does not go on after a failed first page; a retry reads the first page again.
    void failedFirstPageIsRetried()
    {
        // The failure clears hasMore, which is why loadMore() does nothing here and retry() is the
        // way back to offset 0. retry() in turn acts only on a failed first page that is not
        // already being fetched again.
        makeList();
        source->fail(u"HTTP 503"_s);
        QCOMPARE(list->errorText(), u"Exception: HTTP 503"_s);
        list->loadMore();
        QCOMPARE(source->calls.size(), 1);
        list->retry();
        QCOMPARE(source->calls.last(), (PageSource::Call{50, 0}));
        QVERIFY(list->isLoading());
        list->retry(); // one at a time
        QCOMPARE(source->calls.size(), 2);
        source->answer(stations(5));
        QCOMPARE(list->count(), 5);
        QVERIFY(list->errorText().isEmpty());
        list->retry(); // nothing failed
        QCOMPARE(source->calls.size(), 2);
    }

    void failureBeforeTheFetchSuspends()
    {
        // The co_return is never reached, but it makes the lambda a coroutine. The exception is
        // therefore stored in the returned task and surfaces when the task is awaited, instead of
        // leaving the call itself.
        auto throwing = [](int, int) -> QCoro::Task<QList<Station>> {
            throw ApiException(u"HTTP 400"_s);
            co_return {};
        };
        // The fetch has failed by the time create() returns, so the checks follow directly without
        // running an event loop.
        std::unique_ptr<PagedListController> failing(PagedListController::create<Station>(throwing));
        QVERIFY(!failing->isLoading());
        QCOMPARE(failing->errorText(), u"Exception: HTTP 400"_s);
    }

    // Unlike a failed first page, a failed further page keeps hasMore set, and loadMore() itself
    // is the retry. The 50 items are untouched, so the offset is 50 again, and starting the fetch
    // clears the error.
    void failedFurtherPageKeepsItemsAndRetriesTheSameOffset()
    {
        makeLoadedList();
        list->loadMore();
        source->fail(u"HTTP 502"_s);

        QCOMPARE(list->count(), 50);
        QVERIFY(list->hasMore());
        QVERIFY(!list->isLoadingMore());
        QCOMPARE(list->errorText(), u"Exception: HTTP 502"_s);
        QCOMPARE(list->footer(), Footer::Retry);
        QVERIFY(!list->showEmptyText(false, false));

        list->loadMore();
        QCOMPARE(source->calls.last(), (PageSource::Call{50, 50}));
        QVERIFY(list->errorText().isEmpty());
        QCOMPARE(list->footer(), Footer::Spinner);
        source->answer(stations(3, 50));
        QCOMPARE(list->count(), 53);
        QVERIFY(!list->hasMore());
    }

    // loadMore() is ignored while the first page or a further page is pending. Without that guard
    // the two calls in a row would both ask for offset 50 and the same items would be appended
    // twice.
    void oneFetchAtATime()
    {
        makeList();
        list->loadMore();
        QCOMPARE(source->calls.size(), 1);

        source->answer(stations(50));
        list->loadMore();
        list->loadMore();
        QCOMPARE(source->calls.size(), 2);
        source->answer(stations(50, 50));
        QCOMPARE(list->count(), 100);
    }

    void releasedMeanwhileDropsTheResult_data()
    {
        QTest::addColumn<bool>("furtherPage");
        QTest::addColumn<bool>("fetchFails");
        QTest::newRow("first page arrives") << false << false;
        QTest::newRow("first page fails") << false << true;
        QTest::newRow("further page arrives") << true << false;
        QTest::newRow("further page fails") << true << true;
    }
    // The fetch ends after its controller is gone. The resumed code must notice this before
    // touching the list, both when a page arrives and when the fetch throws.
    void releasedMeanwhileDropsTheResult()
    {
        QFETCH(bool, furtherPage);
        QFETCH(bool, fetchFails);
        if (furtherPage) {
            makeLoadedList();
            list->loadMore();
        } else {
            makeList();
        }
        // Makes sure that the answer or failure below goes to the fetch the released list was
        // waiting for.
        QCOMPARE(source->pendingCount(), 1);

        tester.reset();
        list.reset();
        if (fetchFails)
            source->fail(u"HTTP 500"_s);
        else
            source->answer(stations(50, 50));
        // The late result must not start another fetch: one call for the first page, and two when
        // a further page was requested.
        QCOMPARE(source->calls.size(), furtherPage ? 2 : 1);
    }

    // Neither predicate matches, since no id is "missing" and each name reads "Station" and a
    // number. Such an edit must not emit stateChanged, or listeners would update for nothing.
    void editsThatChangeNothingLeaveTheStateUntouched()
    {
        makeLoadedList();
        const PagedState before = list->state();
        QSignalSpy changed(list.get(), &PagedListController::stateChanged);

        list->replaceWhere([](const Station &s) { return s.id == u"missing"_s; }, Station{u"x"_s, u"X"_s});
        list->removeWhere<Station>([](const Station &s) { return s.name.isEmpty(); });

        QCOMPARE(changed.count(), 0);
        QCOMPARE(list->state(), before);
    }

    void replaceWhereReplacesTheFirstMatchOnly()
    {
        makeLoadedList();
        QSignalSpy dataChanged(list->model(), &QAbstractItemModel::dataChanged);
        const Station renamed{u"x"_s, u"Renamed"_s};

        // The predicate holds for rows 10 to 49, yet only row 10 may change. One dataChanged
        // signal shows that the model updates in place.
        list->replaceWhere([](const Station &s) { return s.id.toInt() >= 10; }, renamed);

        QCOMPARE(list->itemsAs<Station>().at(10), renamed);
        QCOMPARE(list->itemsAs<Station>().at(11).id, u"11"_s);
        QCOMPARE(list->model()->index(10, 0).data(PagedItemsModel::ItemRole).value<Station>(), renamed);
        QCOMPARE(dataChanged.count(), 1);
    }

    void removeWhereRemovesEveryMatch()
    {
        makeLoadedList();
        // Removes the 25 odd ids and "10", so 24 of 50 remain: 0, 2, 4, 6, 8, 12 and so on. Row 5
        // is therefore "12", and its IndexRole must give the new row 5, not the old position 12.
        list->removeWhere<Station>([](const Station &s) { return s.id.toInt() % 2 == 1 || s.id == u"10"_s; });

        QCOMPARE(list->count(), 24);
        QCOMPARE(list->model()->rowCount(), 24);
        QCOMPARE(list->itemsAs<Station>().at(5).id, u"12"_s);
        QCOMPARE(list->model()->index(5, 0).data(PagedItemsModel::ItemRole).value<Station>().id, u"12"_s);
        QCOMPARE(list->model()->index(5, 0).data(PagedItemsModel::IndexRole).toInt(), 5);
    }

    // A page lands after the items of that moment, even when rows were removed while it was fetched.
    void pageFollowsTheCurrentItems()
    {
        makeLoadedList();
        list->loadMore();
        list->removeWhere<Station>([](const Station &s) { return s.id == u"0"_s; });
        // The fetch was sent with offset 50, but 49 items are left when it lands. Appending gives
        // 49 + 2 = 51 items, ids 1 to 51; placing the page by its requested offset would leave a
        // gap.
        source->answer(stations(2, 50));

        const QList<Station> items = list->itemsAs<Station>();
        QCOMPARE(items.size(), 51);
        QCOMPARE(items.first().id, u"1"_s);
        QCOMPARE(items.last().id, u"51"_s);
        QCOMPARE(list->model()->rowCount(), 51);
    }

    void copyWith_data()
    {
        // Exception pointers compare equal when they refer to the same exception object, not when
        // the messages match. The rows therefore reuse these two pointers instead of making new
        // ones.
        const auto boom = std::make_exception_ptr(ApiException(u"HTTP 500"_s));
        const auto other = std::make_exception_ptr(ApiException(u"HTTP 404"_s));
        const PagedState failed{.items = {1, 2}, .isLoading = false, .hasMore = true, .error = boom};

        QTest::addColumn<PagedState>("result");
        QTest::addColumn<PagedState>("expected");
        // Both are given on purpose: clearError must win, leaving no error at all.
        QTest::newRow("clearError wins over error")
            << failed.copyWith({.error = other, .clearError = true})
            << PagedState{.items = {1, 2}, .isLoading = false, .hasMore = true};
        QTest::newRow("error replaces error")
            << failed.copyWith({.error = other})
            << PagedState{.items = {1, 2}, .isLoading = false, .hasMore = true, .error = other};
        QTest::newRow("nothing given keeps all") << failed.copyWith({}) << failed;
        // isLoading is not given and keeps its default of true, while items and hasMore are
        // replaced.
        QTest::newRow("isLoading carried over")
            << PagedState{}.copyWith({.items = QVariantList{3}, .hasMore = false})
            << PagedState{.items = {3}, .isLoading = true, .hasMore = false};
    }
    void copyWith()
    {
        QFETCH(PagedState, result);
        QFETCH(PagedState, expected);
        QVERIFY(result == expected);
    }

    void shouldLoadMore_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("maxExtent");
        QTest::addColumn<bool>("load");
        // The limit of 400 is inclusive: 1000 - 600 = 400 loads, 1000 - 599.5 = 400.5 does not.
        QTest::newRow("exactly 400 from the end") << 600.0 << 1000.0 << true;
        QTest::newRow("just further away") << 599.5 << 1000.0 << false;
        QTest::newRow("at the end") << 1000.0 << 1000.0 << true;
        // A negative extent means there is nothing to scroll. The distance is -200, below the
        // limit, so the next page loads although the user could never scroll towards it.
        QTest::newRow("content shorter than the view") << 0.0 << -200.0 << true;
    }
    void shouldLoadMore()
    {
        QFETCH(double, offset);
        QFETCH(double, maxExtent);
        QFETCH(bool, load);
        QCOMPARE(PagedListController::shouldLoadMore(offset, maxExtent), load);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPagedListController)
#include "tst_paged_list_controller.moc"
