// The paged list view, the filterable list and the filter field, loaded from the real QML offscreen.
#include "app/QmlTypes.h"
#include "core/Errors.h"
#include "providers/PagedListController.h"

#include "FakePageSource.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

struct Station
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
public:
    QString name;
    bool operator==(const Station &) const = default;
};

QList<Station> stations(int count, int first = 0)
{
    QList<Station> out;
    for (int i = first; i < first + count; ++i)
        out.append({u"Station %1"_s.arg(i)});
    return out;
}

using PageSource = test::FakePageSource<Station>;
using test::findItem;
using test::findItems;

QByteArray pagedListQml(bool leading, bool trailing)
{
    QByteArray qml = R"(
import QtQuick
import Wavorly
PaginatedListView {
    width: 400; height: 600
    emptyText: "Nothing here"
    header: Component { Rectangle { objectName: "header"; height: 40; color: "grey" } }
    aboveItems: Component { Rectangle { objectName: "aboveItems"; height: 20; color: "blue" } }
    itemDelegate: Component { Text { objectName: "row"; required property var item; required property int index; height: ROW; text: index + ": " + item.name } }
)";
    if (leading)
        qml += R"(    leading: [ Component { Text { objectName: "leading"; height: 30; text: "Leading" } } ]
)";
    if (trailing)
        qml += R"(    trailing: [ Component { Text { objectName: "trailing"; height: 30; text: "The end" } } ]
)";
    return qml + "}\n";
}

} // namespace

class TestPagedListViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<PageSource> source;
    std::unique_ptr<PagedListController> list;

    // Loads the QML into a shown window, with the given initial properties.
    bool load(const QByteArray &qml, const QVariantMap &properties)
    {
        QQmlComponent component(engine.get());
        component.setData(qml, QUrl(u"qrc:/test/View.qml"_s));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        root->setParentItem(window->contentItem());
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    bool loadPagedList(bool leading = false, bool trailing = false, int rowHeight = 60)
    {
        list.reset(PagedListController::create<Station>(
            [this](int l, int o) { return source->fetch(l, o); }));
        QByteArray qml = pagedListQml(leading, trailing);
        qml.replace("ROW", QByteArray::number(rowHeight));
        return load(qml, {{u"controller"_s, QVariant::fromValue(list.get())}});
    }
    QQuickItem *item(const QString &name) const { return findItem(root.get(), name); }
    bool shown(const QString &name) const
    {
        const QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QQuickItem *view() const { return item(u"pagedList"_s); }
    void scrollToEnd() { QMetaObject::invokeMethod(view(), "positionViewAtEnd"); }
    void type(const char *text)
    {
        for (; *text; ++text)
            QTest::keyClick(window.get(), *text);
    }
    void click(const QString &name)
    {
        QQuickItem *target = item(name);
        QVERIFY(target && target->isVisible());
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }
    void init()
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 600);
        source = std::make_unique<PageSource>();
    }
    void cleanup()
    {
        root.reset();
        list.reset();
        window.reset();
        engine.reset();
        wavorly::test::flushSceneGraph();
        source.reset();
        PageSource::settle();
    }

    void firstLoadShowsHeaderLeadingAndSpinnerOnly()
    {
        QVERIFY(loadPagedList(true, true));
        QVERIFY(shown(u"header"_s));
        QVERIFY(shown(u"leading"_s));
        QVERIFY(shown(u"loadingSpinner"_s));
        QVERIFY(!shown(u"loadingMoreSpinner"_s));
        QVERIFY(!shown(u"retryLoadingMore"_s));
        QVERIFY(!shown(u"emptyText"_s));
        QVERIFY(!item(u"trailing"_s));
        QVERIFY(!item(u"aboveItems"_s));
    }

    void fullPageShowsSpinnerUntilAnEmptyPageShowsTrailing()
    {
        QVERIFY(loadPagedList(false, true));
        source->answer(stations(50));
        QAbstractItemModelTester tester(list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        QVERIFY(!shown(u"loadingSpinner"_s));
        QVERIFY(shown(u"loadingMoreSpinner"_s));
        QVERIFY(shown(u"aboveItems"_s));
        QVERIFY(!item(u"trailing"_s));
        QCOMPARE(source->offsets(), QList<int>{0});
        // Rows are built only as they come into view.
        const QList<QQuickItem *> rows = findItems(root.get(), u"row"_s);
        QVERIFY(!rows.isEmpty());
        QVERIFY(rows.size() < 50);
        QCOMPARE(rows.first()->property("text").toString(), u"0: Station 0"_s);

        QTRY_COMPARE(view()->property("contentY").toDouble(), view()->property("originY").toDouble());
        scrollToEnd();
        QTRY_COMPARE(source->offsets(), (QList<int>{0, 50}));
        QVERIFY(shown(u"loadingMoreSpinner"_s));
        source->answer({});

        QCOMPARE(list->count(), 50);
        QVERIFY(!shown(u"loadingMoreSpinner"_s));
        QVERIFY(shown(u"trailing"_s));
        QVERIFY(!shown(u"emptyText"_s));
    }

    void emptyFirstPage_data()
    {
        QTest::addColumn<bool>("trailing");
        QTest::newRow("no parts shows the empty text") << false;
        QTest::newRow("a trailing part shows only that") << true;
    }
    void emptyFirstPage()
    {
        QFETCH(bool, trailing);
        QVERIFY(loadPagedList(false, trailing));
        source->answer({});

        QCOMPARE(shown(u"emptyText"_s), !trailing);
        QCOMPARE(shown(u"trailing"_s), trailing);
        QCOMPARE(item(u"emptyText"_s)->property("text").toString(), u"Nothing here"_s);
        QVERIFY(!shown(u"loadingMoreSpinner"_s));
        QVERIFY(!item(u"aboveItems"_s));
    }

    // A failed first page says so and offers to read it again, also under a leading part (which would
    // otherwise leave a blank below it).
    void failedFirstPage_data()
    {
        QTest::addColumn<bool>("leading");
        QTest::newRow("no parts") << false;
        QTest::newRow("under a leading part") << true;
    }
    void failedFirstPage()
    {
        QFETCH(bool, leading);
        QVERIFY(loadPagedList(leading, false));
        source->fail(u"HTTP 500"_s);

        QVERIFY(shown(u"emptyText"_s));
        QCOMPARE(item(u"emptyText"_s)->property("text").toString(), u"Error: Exception: HTTP 500"_s);
        QVERIFY(!shown(u"retryLoadingMore"_s));
        QVERIFY(!shown(u"loadingSpinner"_s));
        QVERIFY(shown(u"retryFirstPage"_s));
        click(u"retryFirstPage"_s);
        QCOMPARE(source->offsets(), (QList<int>{0, 0}));
        source->answer(stations(3));
        QCOMPARE(list->count(), 3);
        QVERIFY(!shown(u"emptyText"_s));
        QVERIFY(!shown(u"retryFirstPage"_s));
    }

    void failedFurtherPageOffersRetryOfTheSameOffset()
    {
        // Short rows: the whole list fits, so no scrolling asks for pages on its own.
        QVERIFY(loadPagedList(false, false, 4));
        source->answer(stations(50));
        list->loadMore();
        source->fail(u"HTTP 502"_s);

        QVERIFY(shown(u"retryLoadingMore"_s));
        QCOMPARE(item(u"retryLoadingMore"_s)->property("text").toString(), u"Retry loading more"_s);
        QVERIFY(!shown(u"loadingMoreSpinner"_s));
        QVERIFY(!shown(u"emptyText"_s));
        QCOMPARE(source->offsets(), (QList<int>{0, 50}));

        click(u"retryLoadingMore"_s);
        QCOMPARE(source->offsets(), (QList<int>{0, 50, 50}));
        QVERIFY(shown(u"loadingMoreSpinner"_s));
        source->answer(stations(10, 50));
        QCOMPARE(list->count(), 60);
    }

    void scrollingDuringAFetchStartsNoSecondOne()
    {
        QVERIFY(loadPagedList());
        source->answer(stations(50));

        scrollToEnd();
        QTRY_COMPARE(source->offsets(), (QList<int>{0, 50}));
        const double end = view()->property("contentY").toDouble();
        for (const double y : {end - 50, end - 100, end}) {
            view()->setProperty("contentY", y);
            PageSource::settle();
        }
        QCOMPARE(source->offsets(), (QList<int>{0, 50}));

        source->answer(stations(50, 50));
        QCOMPARE(list->count(), 100);
        // Far from the new end: the next page waits for the next scroll.
        PageSource::settle();
        QCOMPARE(source->offsets().size(), 2);
        scrollToEnd();
        QTRY_COMPARE(source->offsets(), (QList<int>{0, 50, 100}));
    }

    // The first page coming in while a control of the list's header has the focus (the user went on
    // before the rows were there): the list makes its first row current, and the focus stays put.
    void rowsComingInLeaveTheHeadersFocus()
    {
        list.reset(PagedListController::create<Station>([this](int l, int o) { return source->fetch(l, o); }));
        QVERIFY(load(R"(
import QtQuick
import QtQuick.Controls
import Wavorly
PaginatedListView {
    width: 400; height: 600
    header: Component { Button { objectName: "headerStop"; text: "Header"; focusPolicy: Qt.StrongFocus } }
    itemDelegate: Component {
        ItemDelegate {
            required property var item
            required property int index
            objectName: "row" + index
            width: ListView.view.width
            focusPolicy: ListView.isCurrentItem || activeFocus ? Qt.StrongFocus : Qt.NoFocus
            text: item.name
        }
    }
}
)",
                     {{u"controller"_s, QVariant::fromValue(list.get())}}));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTRY_VERIFY(item(u"headerStop"_s));
        item(u"headerStop"_s)->forceActiveFocus(Qt::TabFocusReason);
        source->answer(stations(5));
        QTRY_VERIFY(item(u"row0"_s));
        QTest::qWait(50);
        QCOMPARE(test::focusedName(window.get()), u"headerStop"_s);
        QVERIFY(item(u"headerStop"_s)->property("visualFocus").toBool());
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(test::focusedName(window.get()), u"row0"_s);
    }

    void filterBoxShowsFromMinItems_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::newRow("39 items") << 39 << false;
        QTest::newRow("40 items") << 40 << true;
    }
    void filterBoxShowsFromMinItems()
    {
        QFETCH(int, count);
        QFETCH(bool, shown);
        QVariantList items;
        for (const Station &s : stations(count))
            items.append(QVariant::fromValue(s));
        QVERIFY(load(filterableQml(), {{u"items"_s, items}}));
        QCOMPARE(this->shown(u"filterBox"_s), shown);
        QCOMPARE(item(u"filterList"_s)->property("count").toInt(), count);
    }

    void filterMatchesTrimmedTextInAnyCase()
    {
        QVariantList items;
        const QStringList names{u"Jazz FM"_s, u"Rock One"_s, u"Smooth jazz"_s, u"JAZZRADIO"_s, u"Blues"_s};
        for (int i = 0; i < 40; ++i)
            items.append(QVariant::fromValue(Station{names.at(i % names.size())}));
        QVERIFY(load(filterableQml(), {{u"items"_s, items}}));
        QQuickItem *filterList = item(u"filterList"_s);
        auto *model = filterList->property("model").value<QAbstractItemModel *>();
        QVERIFY(model);
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(!shown(u"filterFieldClear"_s));

        item(u"filterBox"_s)->forceActiveFocus();
        type("  JAZZ ");
        QCOMPARE(filterList->property("count").toInt(), 24);
        QVERIFY(shown(u"filterFieldClear"_s));

        click(u"filterFieldClear"_s);
        QCOMPARE(item(u"filterBox"_s)->property("text").toString(), QString());
        QCOMPARE(filterList->property("count").toInt(), 40);
        QVERIFY(!shown(u"filterFieldClear"_s));
    }

    void filterFieldReportsEditsAndClear()
    {
        QVERIFY(load(R"(
import QtQuick
import Wavorly
ListFilterField { width: 300; hintText: "Filter stations" }
)",
                     {}));
        QSignalSpy edited(root.get(), SIGNAL(textEdited(QString)));
        QQuickItem *field = item(u"filterField"_s);
        QCOMPARE(field->property("placeholderText").toString(), u"Filter stations"_s);
        QVERIFY(!shown(u"filterFieldClear"_s));

        field->forceActiveFocus();
        type("ab");
        QVERIFY(shown(u"filterFieldClear"_s));
        click(u"filterFieldClear"_s);

        QCOMPARE(edited.count(), 3);
        QCOMPARE(edited.at(1).at(0).toString(), u"ab"_s);
        QCOMPARE(edited.at(2).at(0).toString(), QString());
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(!shown(u"filterFieldClear"_s));
    }

    // The clear button of a filter field from the keys: Tab reaches it with its mark, Space empties the
    // field and hands the focus back to it, so typing goes on.
    void clearButtonByKeyboard_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("clear");
        QTest::newRow("list filter") << QByteArray("ListFilterField { id: box; objectName: \"box\"; width: 300 }")
                                     << u"filterField"_s << u"filterFieldClear"_s;
        // The admin bars' field shows its button while a search is applied.
        QTest::newRow("admin search") << QByteArray("AdminSearchField { id: box; objectName: \"box\"; width: 300; query: text }")
                                      << u"box"_s << u"boxClear"_s;
    }
    void clearButtonByKeyboard()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, field);
        QFETCH(QString, clear);
        QVERIFY(load("import QtQuick\nimport Wavorly\nItem {\n    width: 400; height: 200\n    " + qml
                         + "\n    KeyboardFocusMark { window: Window.window }\n}\n",
                     {}));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        item(field)->forceActiveFocus(Qt::TabFocusReason);
        type("ab");
        QTRY_VERIFY(shown(clear));
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(test::focusedName(window.get()), clear);
        QVERIFY2(test::focusMarkProblem(window.get()).isEmpty(), qPrintable(test::focusMarkProblem(window.get())));
        QTest::keyClick(window.get(), Qt::Key_Space);
        QTRY_COMPARE(item(field)->property("text").toString(), QString());
        QVERIFY(!shown(clear));
        QTRY_COMPARE(test::focusedName(window.get()), field);
        type("c");
        QCOMPARE(item(field)->property("text").toString(), u"c"_s);
    }

    // The arrows go through a paged list's rows by index, also through rows the list made again after a
    // scroll (made last, they come last in Qt's own order); Tab and Shift+Tab leave it at either end: to
    // the header's and the footer's stops first, then to the controls around the list.
    void tabGoesThroughTheRowsByIndex_data()
    {
        QTest::addColumn<QString>("scroll");
        QTest::addColumn<bool>("parts");
        QTest::newRow("rows as first made") << QString() << false;
        QTest::newRow("to the end and back") << u"end"_s << false;
        QTest::newRow("to the end, the middle and back, with header and footer stops") << u"middle"_s << true;
    }
    void tabGoesThroughTheRowsByIndex()
    {
        QFETCH(QString, scroll);
        QFETCH(bool, parts);
        constexpr int kRows = 50; // a full page: the list asks for another at its end
        list.reset(PagedListController::create<Station>([this](int l, int o) { return source->fetch(l, o); }));
        QByteArray qml = R"(
import QtQuick
import QtQuick.Controls
import Wavorly
Column {
    width: 400; height: 600
    property alias controller: paged.controller
    Button { objectName: "before"; text: "Before"; focusPolicy: Qt.StrongFocus }
    PaginatedListView {
        id: paged
        width: 400; height: 480
        PARTS
        itemDelegate: Component {
            ItemDelegate {
                required property var item
                required property int index
                objectName: "row" + index
                width: ListView.view.width
                height: 60
                focusPolicy: Qt.StrongFocus
                text: item.name
                // Some rows hold a control of their own, which comes after its row.
                Button {
                    objectName: "inner" + parent.index
                    anchors.right: parent.right
                    visible: parent.index % 7 === 3
                    focusPolicy: Qt.StrongFocus
                    text: "More"
                }
            }
        }
    }
    Button { objectName: "after"; text: "After"; focusPolicy: Qt.StrongFocus }
}
)";
        qml.replace("PARTS", parts ? R"(header: Component { Button { objectName: "headerStop"; text: "Header"; focusPolicy: Qt.StrongFocus } }
        trailing: [ Component { Button { objectName: "footerStop"; text: "Footer"; focusPolicy: Qt.StrongFocus } } ])"
                                   : "");
        QVERIFY(load(qml, {{u"controller"_s, QVariant::fromValue(list.get())}}));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        source->answer(stations(kRows));
        QTRY_VERIFY(item(u"row0"_s));
        if (!scroll.isEmpty()) {
            // The list's end asks for the next page; an empty one ends the list.
            scrollToEnd();
            QTRY_COMPARE(source->pendingCount(), 1);
            source->answer({});
            QCOMPARE(list->count(), kRows);
            if (scroll == u"middle")
                QMetaObject::invokeMethod(view(), "positionViewAtIndex", Q_ARG(int, kRows / 2), Q_ARG(int, 1));
            QMetaObject::invokeMethod(view(), "positionViewAtBeginning");
        }

        // Tab goes into the list and out of it, the arrows from row to row; a row's own control is no stop.
        QStringList stops{u"before"_s};
        if (parts)
            stops << u"headerStop"_s;
        for (int i = 0; i < kRows; ++i)
            stops << u"row%1"_s.arg(i);
        if (parts)
            stops << u"footerStop"_s;
        stops << u"after"_s;
        const auto isRow = [](const QString &name) { return name.startsWith(u"row"_s); };

        const auto walk = [&](bool back) -> QStringList {
            QStringList met{test::focusedName(window.get())};
            for (qsizetype i = 1; i < stops.size(); ++i) {
                const QString &from = back ? stops.at(stops.size() - i) : stops.at(i - 1);
                const QString &to = back ? stops.at(stops.size() - 1 - i) : stops.at(i);
                if (isRow(from) && isRow(to))
                    QTest::keyClick(window.get(), back ? Qt::Key_Up : Qt::Key_Down);
                else
                    QTest::keyClick(window.get(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
                met << test::focusedName(window.get());
                if (met.last() != to)
                    break;
                // The list scrolls to the row on its next frames.
                QQuickItem *at = window->activeFocusItem();
                if (!QTest::qWaitFor([&] { return !test::visiblePart(at).isEmpty(); }, 1000)) {
                    met << u"(out of sight)"_s;
                    break;
                }
            }
            return met;
        };
        item(u"before"_s)->forceActiveFocus(Qt::TabFocusReason);
        QCOMPARE(walk(false).join(u", "_s), stops.join(u", "_s));
        QStringList back = stops;
        std::reverse(back.begin(), back.end());
        QCOMPARE(walk(true).join(u", "_s), back.join(u", "_s));
    }

private:
    static QByteArray filterableQml()
    {
        return R"(
import QtQuick
import Wavorly
FilterableList {
    width: 400; height: 600
    labelProperty: "name"
    itemDelegate: Component { Text { required property var item; height: 20; text: item.name } }
}
)";
    }
};

QTEST_MAIN(TestPagedListViews)
#include "tst_paged_list_views.moc"
