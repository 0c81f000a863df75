// The scheduled-recording screens from the real QML over the app's container and the stand-in: the
// editor's proposal late in the evening, a weekly schedule made and changed through the day chips,
// the list's sections and the cancel dialog, and the station detail screen's "Schedule" entry. The
// container's clock is a manual one; the zone is Berlin's (TZ in the test's registration).
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinCatalogue.h"
#include "StandinRoutes.h"
#include "StandinSchedules.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QLocale>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QWheelEvent>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray sceneQml = R"(
import QtQuick
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core

Rectangle {
    id: root
    property var container: null
    color: Neu.theme.scaffoldBackground
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    ScreenStack {
        objectName: "stack"
        anchors.fill: parent
        container: root.container
    }
    KeyboardFocusMark { window: Window.window }
}
)";

QDateTime local(int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime); }

QJsonObject scheduleJson(const QString &id, const QString &station, const QDateTime &start, int minutes,
                         int repeatDays, const QString &status, int tracks = 0)
{
    return {{u"id"_qs, id},           {u"stationuuid"_qs, u"u-"_qs + id}, {u"stationName"_qs, station},
            {u"startsAt"_qs, start.toUTC().toString(Qt::ISODateWithMs)},      {u"durationS"_qs, minutes * 60},
            {u"repeatDays"_qs, repeatDays}, {u"status"_qs, status},          {u"tracks"_qs, tracks},
            {u"bytesWritten"_qs, tracks * 2 * 1048576}, {u"timeZone"_qs, u"Europe/Berlin"_qs}};
}

} // namespace

class TestScheduleScreens : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinSchedules> schedules;
    RadioStation demo;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<Container> container;
    std::unique_ptr<QmlScene> scene;
    QQuickItem *stack = nullptr;
    const QString account = u"access-1"_qs;

    void start(QSize size = {480, 800})
    {
        scene = std::make_unique<QmlScene>(size);
        scene->engine().rootContext()->setContextProperty(u"appContainer"_s, container.get());
        QVERIFY(scene->load(sceneQml, {{u"container"_s, QVariant::fromValue<QObject *>(container.get())}}));
        scene->root()->setSize(size);
        stack = scene->item(u"stack"_s);
        QVERIFY(stack);
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
    }
    void signIn() { container->quillon().store().setOidcTokens(account, std::nullopt, u"refresh-1"_s); }
    QQuickItem *top() const { return stack->property("currentItem").value<QQuickItem *>(); }
    int depth() const { return stack->property("depth").toInt(); }
    void push(const QString &screen, const QVariantMap &properties = {})
    {
        QVERIFY(QMetaObject::invokeMethod(stack, "push", Q_ARG(QString, screen), Q_ARG(QVariant, QVariant(properties))));
        QVERIFY(top());
    }
    QQuickItem *item(const QString &name) const { return findItem(top(), name); }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : u"<missing %1>"_s.arg(name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    void click(QQuickItem *found, const QString &name = {})
    {
        QVERIFY2(found, qPrintable(name));
        QVERIFY2(found->isVisible(), qPrintable(name));
        QVERIFY2(found->isEnabled(), qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(found, "clicked"));
    }
    void click(const QString &name) { click(item(name), name); }
    // A real press in the middle of the item, as the user would.
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        const QPoint at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, at);
    }
    QQuickItem *chip(int day) const { return item(QStringLiteral("weekdayChip_%1").arg(day)); }
    QList<int> checkedChips() const
    {
        QList<int> out;
        for (int day = 1; day <= 7; ++day)
            if (chip(day) && chip(day)->property("checked").toBool())
                out << day;
        return out;
    }
    QList<RecordedRequest> sent(const QByteArray &method) const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.method == method && r.path.startsWith("/api/recordings/schedules"))
                out << r;
        return out;
    }
    QJsonObject body(const RecordedRequest &r) const { return QJsonDocument::fromJson(r.body).object(); }
    // "#Heading" and the station names, as the list shows them.
    QStringList shownRows() const
    {
        QStringList out;
        for (const QVariant &row : item(u"schedulesList"_s)->property("model").toList()) {
            const QVariantMap m = row.toMap();
            out << (m.value(u"kind"_s).toString() == u"header" ? u"#"_s + m.value(u"text"_s).toString()
                                                     : m.value(u"stationName"_s).toString());
        }
        return out;
    }
    QQuickItem *tile(const QString &id) const { return item(u"scheduleTile_"_s + id); }
    QString tileText(const QString &id, const QString &part) const
    {
        QQuickItem *found = tile(id) ? findItem(tile(id), part) : nullptr;
        return found ? found->property("text").toString() : u"<missing>"_s;
    }
    QObject *cancelDialog() const { return top()->findChild<QObject *>(u"cancelScheduleDialog"_s); }
    QQuickItem *dialogItem(const QString &name) const
    {
        QQuickItem *content = cancelDialog()->property("contentItem").value<QQuickItem *>();
        QQuickItem *footer = cancelDialog()->property("footer").value<QQuickItem *>();
        QQuickItem *found = findItem(content, name);
        return found ? found : findItem(footer, name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        registerQmlTypes();
        QVERIFY(server.start());
        installConfigRoutes(server);
        installAccountRoutes(server);
        installCatalogueRoutes(server, {QString(), 60});
        const QList<QJsonObject> stations = demoStations({QString(), 60});
        demo = RadioStation::fromJson(stations.first());
        QHash<QString, QString> names;
        for (const QJsonObject &station : stations)
            names.insert(station.value(u"stationuuid"_s).toString(), station.value(u"name"_s).toString());
        schedules = installScheduleRoutes(server, {[names](const QString &uuid) { return names.value(uuid); }});
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        schedules->clear();
        dir = std::make_unique<QTemporaryDir>();
        clock = std::make_shared<ManualClock>(local(2026, 3, 28, 23, 30).toUTC());
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = clock;
        o.audioOutput = u"null"_s;
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.recordingsFolder = dir->filePath(u"recordings"_s);
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.4.0"_s; };
        container = std::make_unique<Container>(std::move(o));
        container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
    }
    void cleanup()
    {
        scene.reset();
        stack = nullptr;
        container.reset();
        QTest::qWait(20);
    }

    // At 23:30 the editor proposes midnight, on the next day, for an hour, once; saving sends that
    // midnight in UTC (23:00 the evening before) and closes the editor.
    void editorAtHalfPastElevenProposesMidnight()
    {
        signIn();
        start();
        push(u"ScheduledRecordingsScreen"_s);
        push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
        QCOMPARE(depth(), 2);
        QCOMPARE(text(u"scheduleStationName"_s), demo.name);
        QVERIFY(text(u"scheduleDate"_s).endsWith(u"Sun 3/29/2026"_s));
        QVERIFY(text(u"scheduleTime"_s).endsWith(u"00:00"_s));
        QCOMPARE(item(u"scheduleLength"_s)->property("currentText").toString(), u"1 h"_s);
        QCOMPARE(text(u"scheduleRepeatText"_s), u"Records once on the chosen day."_s);
        QVERIFY(!shown(u"schedulePast"_s));
        QCOMPARE(checkedChips(), QList<int>{});
        QCOMPARE(text(u"scheduleSave"_s), u"Schedule"_s);

        // A day and a time picked in the dialogs, and back to the proposal.
        click(u"scheduleDate"_s);
        QObject *dates = top()->findChild<QObject *>(u"datePickerDialog"_s);
        QTRY_VERIFY(dates->property("opened").toBool());
        dates->setProperty("selected", QVariant(local(2026, 4, 2, 0, 0)));
        QVERIFY(QMetaObject::invokeMethod(dates, "accept"));
        QTRY_VERIFY(text(u"scheduleDate"_s).endsWith(u"Thu 4/2/2026"_s));
        click(u"scheduleTime"_s);
        QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
        QTRY_VERIFY(times->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(times, "openAt", Q_ARG(int, 7), Q_ARG(int, 45)));
        QVERIFY(QMetaObject::invokeMethod(times, "accept"));
        QTRY_VERIFY(text(u"scheduleTime"_s).endsWith(u"07:45"_s));
        click(u"scheduleDate"_s);
        QTRY_VERIFY(dates->property("opened").toBool());
        dates->setProperty("selected", QVariant(local(2026, 3, 29, 0, 0)));
        QVERIFY(QMetaObject::invokeMethod(dates, "accept"));
        click(u"scheduleTime"_s);
        QTRY_VERIFY(times->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(times, "openAt", Q_ARG(int, 0), Q_ARG(int, 0)));
        QVERIFY(QMetaObject::invokeMethod(times, "accept"));
        QTRY_VERIFY(text(u"scheduleTime"_s).endsWith(u"00:00"_s));
        QTRY_VERIFY(text(u"scheduleDate"_s).endsWith(u"Sun 3/29/2026"_s));

        click(u"scheduleSave"_s);
        QTRY_COMPARE(sent("POST").size(), 1);
        const QJsonObject made = body(sent("POST").first());
        QCOMPARE(made.value(u"startsAt"_s).toString(), u"2026-03-28T23:00:00.000Z"_s);
        QCOMPARE(made.value(u"durationS"_s).toInt(), 3600);
        QCOMPARE(made.value(u"repeatDays"_s).toInt(), 0);
        QCOMPARE(made.value(u"timeZone"_s).toString(), u"Europe/Berlin"_s);
        QCOMPARE(made.value(u"stationuuid"_s).toString(), demo.stationUuid);
        QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
        // Across the night the clocks go forward, it is still "Tomorrow".
        QTRY_COMPARE(shownRows(), (QStringList{u"#Upcoming"_s, demo.name}));
        QCOMPARE(tileText(u"sch-1"_s, u"scheduleWhen"_s), u"Tomorrow at 00:00 · 1 h"_s);
    }

    // An unchosen day chip never looks chosen: its fill is the page's own, and only a chosen one takes
    // the accent; both labels stay readable in both themes.
    void dayChipsLookChosenOnlyWhenChosen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void dayChipsLookChosenOnlyWhenChosen()
    {
        QFETCH(bool, dark);
        signIn();
        container->appTheme().setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!container->appTheme().isAnimating());
        start();
        push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
        QTRY_VERIFY(chip(1));
        tap(chip(3));
        QTRY_COMPARE(checkedChips(), QList<int>{3});
        const auto fill = [&](int day) {
            return chip(day)->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        };
        const auto ink = [&](int day) {
            return chip(day)->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
        };
        const NeuTheme &theme = container->appTheme().theme();
        const auto luminance = [](const QColor &c) {
            const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const auto contrast = [&](const QColor &a, const QColor &b) {
            const double x = luminance(a), y = luminance(b);
            return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
        };
        QCOMPARE(fill(1), theme.extension.paper);
        QCOMPARE(fill(3), theme.extension.tokens.accent);
        QVERIFY2(contrast(fill(1), fill(3)) > 1.3, "the chosen chip does not stand out");
        for (int day : {1, 3})
            QVERIFY2(contrast(ink(day), fill(day)) >= 4.5,
                     qPrintable(u"day %1: %2 on %3"_s.arg(day).arg(ink(day).name(), fill(day).name())));
        container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
    }

    // The time wheels turn with the arrow keys, the mouse wheel and a click on a value, not only by
    // dragging; OK takes what they show.
    void timeWheelsTakeTheUsualInput()
    {
        signIn();
        start();
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
        click(u"scheduleTime"_s);
        QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
        QTRY_VERIFY(times->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(times, "openAt", Q_ARG(int, 7), Q_ARG(int, 45)));
        QQuickItem *hours = findItem(window->contentItem(), u"timePickerHours"_s);
        QQuickItem *minutes = findItem(window->contentItem(), u"timePickerMinutes"_s);
        QVERIFY(hours && minutes);
        QTRY_VERIFY(hours->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(hours->property("currentIndex").toInt(), 8);
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY(minutes->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(minutes->property("currentIndex").toInt(), 46);

        // Two notches of the mouse wheel up over the minutes.
        const QPointF centre = minutes->mapToScene(QPointF(minutes->width() / 2, minutes->height() / 2));
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(centre, window->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QGuiApplication::sendEvent(window, &wheel);
        }
        QTRY_COMPARE(minutes->property("currentIndex").toInt(), 44);

        // A click on the value shown below the chosen one chooses it.
        QTest::qWait(100);
        const qreal row = minutes->height() / minutes->property("visibleItemCount").toInt();
        const QPoint below = minutes->mapToScene(QPointF(minutes->width() / 2, minutes->height() / 2 + row)).toPoint();
        QTest::mouseClick(window, Qt::LeftButton, {}, below);
        QTRY_COMPARE(minutes->property("currentIndex").toInt(), 45);
        QVERIFY(QMetaObject::invokeMethod(times, "accept"));
        QTRY_VERIFY(text(u"scheduleTime"_s).endsWith(u"08:45"_s));
    }

    // The picker counts hours as its button writes them: to 12 with a day period in en_US, to 24 in
    // de_DE; what it picks comes back to the button in the same form.
    void thePickerCountsInTheButtonsClock_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("twelveHour");
        QTest::addColumn<QString>("evening");  // the button at 19:45
        QTest::addColumn<QString>("midnight"); // after picking 00:45
        QTest::newRow("en_US") << u"en_US"_s << true << u"7:45 PM"_s << u"12:45 AM"_s;
        QTest::newRow("de_DE") << u"de_DE"_s << false << u"19:45"_s << u"00:45"_s;
    }
    void thePickerCountsInTheButtonsClock()
    {
        QFETCH(QString, locale);
        QFETCH(bool, twelveHour);
        QFETCH(QString, evening);
        QFETCH(QString, midnight);
        struct Restore { ~Restore() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); } } restore;
        QLocale::setDefault(QLocale(locale));
        signIn();
        start();
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
        QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
        QVERIFY(times);
        QVERIFY(QMetaObject::invokeMethod(times, "openAt", Q_ARG(int, 19), Q_ARG(int, 45)));
        QTRY_VERIFY(times->property("opened").toBool());
        QVERIFY(QMetaObject::invokeMethod(times, "accept"));
        QTRY_VERIFY2(text(u"scheduleTime"_s).endsWith(evening), qPrintable(text(u"scheduleTime"_s)));
        click(u"scheduleTime"_s);
        QTRY_VERIFY(times->property("opened").toBool());
        QQuickItem *hours = findItem(window->contentItem(), u"timePickerHours"_s);
        QQuickItem *period = findItem(window->contentItem(), u"timePickerPeriod"_s);
        QVERIFY(hours && period);
        QCOMPARE(hours->property("count").toInt(), twelveHour ? 12 : 24);
        QCOMPARE(period->isVisible(), twelveHour);
        // The wheels show the button's time: 7 and PM, or 19.
        QQuickItem *hourShown = hours->property("currentItem").value<QQuickItem *>();
        QVERIFY(hourShown);
        QCOMPARE(hourShown->property("text").toString(), twelveHour ? u"7"_s : u"19"_s);
        if (twelveHour) {
            QCOMPARE(period->property("currentIndex").toInt(), 1);
            QCOMPARE(period->property("currentItem").value<QQuickItem *>()->property("text").toString(), u"PM"_s);
        }
        // Turned to the first hour of the day: "12" and AM, or "00"; the day period by the keyboard,
        // a Tab stop after the minutes.
        hours->setProperty("currentIndex", 0);
        if (twelveHour) {
            QTRY_VERIFY(hours->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Tab);
            QTest::keyClick(window, Qt::Key_Tab);
            QTRY_VERIFY(period->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Up);
            QCOMPARE(period->property("currentIndex").toInt(), 0);
        }
        QCOMPARE(hours->property("currentItem").value<QQuickItem *>()->property("text").toString(),
                 twelveHour ? u"12"_s : u"00"_s);
        QVERIFY(QMetaObject::invokeMethod(times, "accept"));
        QTRY_VERIFY2(text(u"scheduleTime"_s).endsWith(midnight), qPrintable(text(u"scheduleTime"_s)));
    }

    // Days chosen with the chips go out as the mask, come back on the list and in the editor, and a
    // change goes out as the new mask.
    void weeklyScheduleRoundTripsItsDays()
    {
        signIn();
        start();
        push(u"ScheduledRecordingsScreen"_s);
        QTRY_VERIFY(shown(u"schedulesEmpty"_s));
        click(u"addSchedule"_s);
        QCOMPARE(top()->objectName(), u"scheduleRecordingScreen"_s);
        QVERIFY(!item(u"scheduleSave"_s)->isEnabled()); // no station yet
        QVERIFY(QMetaObject::invokeMethod(item(u"scheduleStationRow"_s), "clicked"));
        QObject *picker = top()->findChild<QObject *>(u"stationPickerSheet"_s);
        QVERIFY(picker);
        QTRY_VERIFY(picker->property("opened").toBool());
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(scene->window().contentItem(), u"stationPickerRow_1"_s)));
        QVERIFY(QMetaObject::invokeMethod(row, "clicked"));
        QTRY_VERIFY(!picker->property("opened").toBool());
        QTRY_VERIFY(item(u"scheduleSave"_s)->isEnabled());
        const QString picked = text(u"scheduleStationName"_s);
        QVERIFY(picked != u"Choose a station"_s);

        for (int day : {1, 3, 5})
            tap(chip(day));
        QTRY_COMPARE(checkedChips(), (QList<int>{1, 3, 5}));
        QVERIFY(!shown(u"scheduleDate"_s));
        QCOMPARE(text(u"scheduleRepeatText"_s), u"Mon, Wed, Fri at 00:00, until you stop it."_s);
        click(u"scheduleSave"_s);
        QTRY_COMPARE(sent("POST").size(), 1);
        QCOMPARE(body(sent("POST").first()).value(u"repeatDays"_s).toInt(), 21);

        QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
        QTRY_VERIFY(tile(u"sch-1"_s));
        QCOMPARE(tileText(u"sch-1"_s, u"scheduleWhen"_s), u"Mon, Wed, Fri at 00:00 · 1 h"_s);
        click(tile(u"sch-1"_s));
        QCOMPARE(top()->objectName(), u"scheduleRecordingScreen"_s);
        QCOMPARE(text(u"scheduleSave"_s), u"Save Changes"_s);
        QCOMPARE(checkedChips(), (QList<int>{1, 3, 5}));
        QCOMPARE(text(u"scheduleStationName"_s), picked);

        tap(chip(3));
        tap(chip(7));
        QTRY_COMPARE(checkedChips(), (QList<int>{1, 5, 7}));
        click(u"scheduleSave"_s);
        QTRY_COMPARE(sent("PATCH").size(), 1);
        QCOMPARE(sent("PATCH").first().path, QByteArray("/api/recordings/schedules/sch-1"));
        QCOMPARE(body(sent("PATCH").first()).value(u"repeatDays"_s).toInt(), 1 | 16 | 64);
        QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
        QTRY_COMPARE(tileText(u"sch-1"_s, u"scheduleWhen"_s), u"Mon, Fri, Sun at 00:00 · 1 h"_s);
        QCOMPARE(schedules->schedules(account).first().value(u"repeatDays"_s).toInt(), 81);
    }

    // Upcoming (live, earliest first) before Recent (server order); the cancel dialog's texts, and one
    // occurrence or a whole series.
    void listSectionsAndTheCancelFlow()
    {
        schedules->add(account, scheduleJson(u"later"_s, u"Later FM"_s, local(2026, 4, 2, 8, 0), 30, 0, u"pending"_s));
        schedules->add(account, scheduleJson(u"done"_s, u"Done FM"_s, local(2026, 3, 20, 8, 0), 60, 0, u"done"_s, 3));
        schedules->add(account, scheduleJson(u"series"_s, u"Series FM"_s, local(2026, 3, 30, 6, 0), 90, 31, u"pending"_s));
        schedules->add(account, scheduleJson(u"now"_s, u"Live FM"_s, local(2026, 3, 28, 23, 0), 60, 96, u"capturing"_s, 1));
        schedules->add(account, scheduleJson(u"failed"_s, u"Failed FM"_s, local(2026, 3, 21, 8, 0), 15, 0, u"failed"_s));
        signIn();
        start();
        push(u"ScheduledRecordingsScreen"_s);
        QTRY_COMPARE(shownRows(), (QStringList{u"#Upcoming"_s, u"Live FM"_s, u"Series FM"_s, u"Later FM"_s,
                                               u"#Recent"_s, u"Done FM"_s, u"Failed FM"_s}));
        QTRY_VERIFY(tile(u"later"_s));
        QCOMPARE(tileText(u"now"_s, u"scheduleWhen"_s), u"Weekends at 23:00 · 1 h"_s);
        QCOMPARE(tileText(u"now"_s, u"scheduleStatus"_s), u"Recording now"_s);
        QCOMPARE(tileText(u"later"_s, u"scheduleWhen"_s), u"Thu 4/2 at 08:00 · 30 min"_s);
        QCOMPARE(tileText(u"done"_s, u"scheduleStatus"_s), u"Saved 3 tracks · 6.0 MB"_s);
        QVERIFY(!findItem(tile(u"done"_s), u"scheduleAction"_s)->isVisible());

        // A running series: Keep and Stop only; Stop ends the running occurrence.
        click(findItem(tile(u"now"_s), u"scheduleAction"_s));
        QTRY_VERIFY(cancelDialog()->property("opened").toBool());
        QCOMPARE(cancelDialog()->property("title").toString(), u"Stop recording?"_s);
        QCOMPARE(dialogItem(u"cancelScheduleText"_s)->property("text").toString(),
                 u"Stops the capture of Live FM now. Tracks already saved are kept."_s);
        QVERIFY(!dialogItem(u"cancelSeries"_s)->isVisible());
        QCOMPARE(dialogItem(u"cancelOne"_s)->property("text").toString(), u"Stop"_s);
        click(dialogItem(u"cancelOne"_s));
        QTRY_COMPARE(sent("DELETE").size(), 1);
        QCOMPARE(sent("DELETE").first().target, QByteArray("/api/recordings/schedules/now"));
        // It moves to "Recent", in the server's order.
        QTRY_COMPARE(shownRows(), (QStringList{u"#Upcoming"_s, u"Series FM"_s, u"Later FM"_s, u"#Recent"_s,
                                               u"Done FM"_s, u"Live FM"_s, u"Failed FM"_s}));

        // A pending series: Keep, Stop series and Skip this one.
        QTRY_VERIFY(!cancelDialog()->property("visible").toBool());
        click(findItem(tile(u"series"_s), u"scheduleAction"_s));
        QTRY_VERIFY(cancelDialog()->property("opened").toBool());
        QCOMPARE(cancelDialog()->property("title").toString(), u"Cancel recording?"_s);
        QCOMPARE(dialogItem(u"cancelScheduleText"_s)->property("text").toString(),
                 u"Skip just this occurrence, or stop the whole weekdays schedule?"_s);
        QVERIFY(dialogItem(u"cancelSeries"_s)->isVisible());
        QCOMPARE(dialogItem(u"cancelOne"_s)->property("text").toString(), u"Skip this one"_s);
        // Keep changes nothing.
        click(dialogItem(u"cancelKeep"_s));
        QTRY_VERIFY(!cancelDialog()->property("visible").toBool());
        QTest::qWait(50);
        QCOMPARE(sent("DELETE").size(), 1);
        click(findItem(tile(u"series"_s), u"scheduleAction"_s));
        QTRY_VERIFY(cancelDialog()->property("opened").toBool());
        click(dialogItem(u"cancelSeries"_s));
        QTRY_COMPARE(sent("DELETE").size(), 2);
        QCOMPARE(sent("DELETE").last().target, QByteArray("/api/recordings/schedules/series?series=1"));

        // A one-off; the server refuses: the list stays and the snack bar says why.
        QTRY_VERIFY(!cancelDialog()->property("visible").toBool());
        server.script("DELETE", "/api/recordings/schedules/*", StandinResponse::json(R"({"error":"Busy"})", 503));
        click(findItem(tile(u"later"_s), u"scheduleAction"_s));
        QTRY_VERIFY(cancelDialog()->property("opened").toBool());
        QCOMPARE(dialogItem(u"cancelScheduleText"_s)->property("text").toString(),
                 u"Remove the scheduled recording of Later FM?"_s);
        QCOMPARE(dialogItem(u"cancelOne"_s)->property("text").toString(), u"Cancel recording"_s);
        click(dialogItem(u"cancelOne"_s));
        QQuickItem *snack = findItem(top(), u"snackBar"_s);
        QTRY_VERIFY(snack->isVisible());
        QCOMPARE(findItem(snack, u"snackText"_s)->property("text").toString(),
                 u"Could not cancel: Exception: HTTP 503: {\"error\":\"Busy\"}"_s);
        QCOMPARE(schedules->schedules(account)[0].value(u"status"_s).toString(), u"pending"_s);

        // Only pending rows open the editor.
        click(tile(u"done"_s));
        QCOMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
        click(tile(u"later"_s));
        QCOMPARE(top()->objectName(), u"scheduleRecordingScreen"_s);
        QCOMPARE(text(u"scheduleSave"_s), u"Save Changes"_s);
    }

    // The list, the editor and its two pickers from the keyboard alone. Each goes once round with Tab,
    // every stop in view and marked, and back the same way with Shift+Tab; the arrows move between the
    // rows, Delete opens a row's cancel question and Escape closes it, Enter on "+" opens the editor,
    // Space chooses a day, the arrows turn the wheels and move the day in the calendar, Enter takes the
    // pickers' answers, and Escape leaves.
    void schedulesByKeyboard()
    {
        schedules->add(account, scheduleJson(u"series"_s, u"Series FM"_s, local(2026, 3, 30, 6, 0), 90, 31, u"pending"_s));
        schedules->add(account, scheduleJson(u"done"_s, u"Done FM"_s, local(2026, 3, 20, 8, 0), 60, 0, u"done"_s, 3));
        signIn();
        start();
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        push(u"ScheduledRecordingsScreen"_s);
        QTRY_VERIFY(tile(u"done"_s));
        QVERIFY(showFocusMarks(window));
        const auto round = [&](const QStringList &wanted) {
            const KeyWalk walk = walkRound(window);
            QVERIFY2(walk.ok(), qPrintable(walk.text()));
            const QString missing = walk.missing(wanted);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
            const KeyWalk back = walkRound(window, true);
            QVERIFY2(back.ok(), qPrintable(back.text()));
            QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));
        };

        item(u"refreshSchedules"_s)->forceActiveFocus(Qt::TabFocusReason);
        // The list is one stop, its current row; the arrows move to the others, and Delete is the row's
        // action.
        round({u"refreshSchedules"_s, u"scheduleTile_series"_s, u"addSchedule"_s});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabUntil(window, u"scheduleTile_series"_s));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedName(window), u"scheduleTile_done"_s);
        QTRY_COMPARE(focusMarkProblem(window), QString());
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedName(window), u"scheduleTile_series"_s);
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(cancelDialog()->property("opened").toBool());
        round({u"cancelKeep"_s, u"cancelSeries"_s, u"cancelOne"_s});
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!cancelDialog()->property("visible").toBool());
        QCOMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
        QCOMPARE(sent("DELETE").size(), 0);

        QVERIFY(tabUntil(window, u"addSchedule"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"scheduleRecordingScreen"_s);
        QTRY_VERIFY(tabUntil(window, u"scheduleStationRow"_s));
        round({u"backButton"_s, u"scheduleStationRow"_s, u"scheduleDate"_s, u"scheduleTime"_s, u"scheduleLength"_s,
               u"weekdayChip_1"_s, u"weekdayChip_7"_s});
        if (QTest::currentTestFailed())
            return;
        // The time: the wheels turn with the arrows, Enter on OK takes it.
        QVERIFY(tabUntil(window, u"scheduleTime"_s, true));
        QTest::keyClick(window, Qt::Key_Return);
        QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
        QTRY_VERIFY(times->property("opened").toBool());
        QTRY_COMPARE(focusedName(window), u"timePickerHours"_s);
        round({u"timePickerHours"_s, u"timePickerMinutes"_s, u"timePickerCancel"_s, u"timePickerOk"_s});
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window, Qt::Key_Down);
        QVERIFY(tabUntil(window, u"timePickerMinutes"_s));
        QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(tabUntil(window, u"timePickerOk"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!times->property("visible").toBool());
        QVERIFY2(text(u"scheduleTime"_s).endsWith(u"01:59"_s), qPrintable(text(u"scheduleTime"_s)));

        // The day: the arrows move it, into the next month too, and Enter on the days takes it.
        QVERIFY(tabUntil(window, u"scheduleDate"_s, true));
        QTest::keyClick(window, Qt::Key_Return);
        QObject *dates = top()->findChild<QObject *>(u"datePickerDialog"_s);
        QTRY_VERIFY(dates->property("opened").toBool());
        QTRY_COMPARE(focusedName(window), u"datePickerGrid"_s);
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        round({u"datePickerPrevious"_s, u"datePickerNext"_s, u"datePickerGrid"_s, u"datePickerCancel"_s,
               u"datePickerOk"_s});
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Right);
        QTest::keyClick(window, Qt::Key_Left);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!dates->property("visible").toBool());
        QVERIFY2(text(u"scheduleDate"_s).endsWith(u"Mon 4/6/2026"_s), qPrintable(text(u"scheduleDate"_s)));
        // A day before the first one allowed is never chosen.
        QVERIFY(tabUntil(window, u"scheduleDate"_s, true));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(dates->property("opened").toBool());
        QTRY_COMPARE(focusedName(window), u"datePickerGrid"_s);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Up);
        QVERIFY(tabUntil(window, u"datePickerOk"_s));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(!dates->property("visible").toBool());
        QVERIFY2(text(u"scheduleDate"_s).endsWith(u"Mon 3/30/2026"_s), qPrintable(text(u"scheduleDate"_s)));
        QCOMPARE(top()->objectName(), u"scheduleRecordingScreen"_s);

        // A day chip chosen with Space makes the schedule weekly: the date goes.
        QVERIFY(tabUntil(window, u"weekdayChip_2"_s));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(checkedChips(), QList<int>{2});
        QTRY_VERIFY(!shown(u"scheduleDate"_s));

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
        QCOMPARE(sent("POST").size(), 0);
    }

    void failedListShowsTheError()
    {
        signIn();
        start();
        server.script("GET", "/api/recordings/schedules", StandinResponse::json(R"({"error":"down"})", 500));
        push(u"ScheduledRecordingsScreen"_s);
        QTRY_VERIFY(shown(u"schedulesError"_s));
        QCOMPARE(text(u"schedulesError"_s), u"Error: Exception: HTTP 500"_s);
        click(u"refreshSchedules"_s);
        QTRY_VERIFY(shown(u"schedulesEmpty"_s));
    }

    // The station detail screen offers "Schedule" to signed-in users; it opens the editor for the station.
    void stationDetailSchedules()
    {
        start();
        push(u"StationDetailScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
        QQuickItem *list = item(u"similarStations"_s);
        QVERIFY(list);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findItem(top(), u"detailSchedule"_s)));
        QVERIFY(!button->isVisible());
        signIn();
        QTRY_VERIFY(button->isVisible());
        click(button);
        QCOMPARE(top()->objectName(), u"scheduleRecordingScreen"_s);
        QCOMPARE(text(u"scheduleStationName"_s), demo.name);
    }

    // The time picker in a twelve-hour and a 24-hour locale, narrow and wide, in both themes.
    void timePickerScreenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        struct Restore { ~Restore() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); } } restore;
        signIn();
        for (const QString &locale : {u"en_US"_s, u"de_DE"_s}) {
            QLocale::setDefault(QLocale(locale));
            for (const int width : {480, 1920}) {
                start({width, width == 480 ? 860 : 1080});
                for (const bool dark : {false, true}) {
                    container->appTheme().setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
                    push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
                    QTRY_VERIFY(!container->appTheme().isAnimating());
                    click(u"scheduleTime"_s);
                    QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
                    QTRY_VERIFY(times->property("opened").toBool());
                    QVERIFY(saveScreenshot(&scene->window(), out,
                                           u"schedule-time-%1-%2-%3.png"_s.arg(locale).arg(width).arg(dark ? u"dark"_s : u"light"_s)));
                    QVERIFY(QMetaObject::invokeMethod(times, "close"));
                    QTRY_VERIFY(!times->property("visible").toBool());
                    QVERIFY(QMetaObject::invokeMethod(stack, "pop"));
                }
                container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
            }
        }
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        schedules->add(account, scheduleJson(u"now"_s, u"Jazz FM"_s, local(2026, 3, 28, 23, 0), 60, 0, u"capturing"_s, 1));
        schedules->add(account, scheduleJson(u"series"_s, u"BBC Radio 4"_s, local(2026, 3, 30, 6, 0), 90, 31, u"pending"_s));
        schedules->add(account, scheduleJson(u"later"_s, u"FIP"_s, local(2026, 3, 29, 8, 0), 30, 0, u"pending"_s));
        schedules->add(account, scheduleJson(u"done"_s, u"Radio Eins"_s, local(2026, 3, 20, 8, 0), 120, 0, u"done"_s, 14));
        QJsonObject failed = scheduleJson(u"failed"_s, u"KEXP"_s, local(2026, 3, 21, 8, 0), 15, 0, u"failed"_s);
        failed[u"failReason"_s] = u"Stream unreachable"_s;
        schedules->add(account, failed);
        schedules->add(account, scheduleJson(u"stopped"_s, u"NTS 1"_s, local(2026, 3, 22, 21, 0), 45, 0, u"canceled"_s, 2));
        signIn();
        start({480, 860});
        for (const bool dark : {false, true}) {
            container->appTheme().setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            const QString theme = dark ? u"dark"_s : u"light"_s;
            push(u"ScheduledRecordingsScreen"_s);
            QTRY_VERIFY(tile(u"stopped"_s));
            QTRY_VERIFY(!container->appTheme().isAnimating());
            QVERIFY(saveScreenshot(&scene->window(), out, u"schedules-list-"_s + theme + u".png"_s));
            click(findItem(tile(u"series"_s), u"scheduleAction"_s));
            QTRY_VERIFY(cancelDialog()->property("opened").toBool());
            QVERIFY(saveScreenshot(&scene->window(), out, u"schedules-cancel-"_s + theme + u".png"_s));
            click(dialogItem(u"cancelKeep"_s));
            QTRY_VERIFY(!cancelDialog()->property("visible").toBool());
            push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
            tap(chip(1));
            tap(chip(3));
            QTRY_COMPARE(checkedChips(), (QList<int>{1, 3}));
            QVERIFY(saveScreenshot(&scene->window(), out, u"schedule-editor-"_s + theme + u".png"_s));
            tap(chip(1));
            tap(chip(3));
            QTRY_COMPARE(checkedChips(), QList<int>{});
            QVERIFY(saveScreenshot(&scene->window(), out, u"schedule-editor-once-"_s + theme + u".png"_s));
            click(u"scheduleDate"_s);
            QObject *dates = top()->findChild<QObject *>(u"datePickerDialog"_s);
            QTRY_VERIFY(dates->property("opened").toBool());
            QVERIFY(saveScreenshot(&scene->window(), out, u"schedule-date-"_s + theme + u".png"_s));
            QVERIFY(QMetaObject::invokeMethod(dates, "close"));
            QTRY_VERIFY(!dates->property("visible").toBool());
            click(u"scheduleTime"_s);
            QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
            QTRY_VERIFY(times->property("opened").toBool());
            QVERIFY(saveScreenshot(&scene->window(), out, u"schedule-time-"_s + theme + u".png"_s));
            QVERIFY(QMetaObject::invokeMethod(times, "close"));
            QTRY_VERIFY(!times->property("visible").toBool());
            push(u"StationDetailScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
            QTRY_VERIFY(shown(u"detailSchedule"_s));
            QVERIFY(saveScreenshot(&scene->window(), out, u"station-detail-schedule-"_s + theme + u".png"_s));
            QVERIFY(QMetaObject::invokeMethod(stack, "popToRoot"));
            QVERIFY(QMetaObject::invokeMethod(stack, "pop"));
        }

        // With the keyboard's focus on a control, at the narrowest and the widest width.
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(showFocusMarks(window));
        const auto themed = [&](bool dark) {
            container->appTheme().setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        push(u"ScheduledRecordingsScreen"_s);
        QTRY_VERIFY(tile(u"series"_s));
        tile(u"series"_s)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(saveAtWidthsAndThemes(window, out, u"schedules-list-focus"_s, themed, scene->root()));
        push(u"ScheduleRecordingScreen"_s, {{u"station"_s, QVariant::fromValue(demo)}});
        chip(3)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(saveAtWidthsAndThemes(window, out, u"schedule-editor-focus"_s, themed, scene->root()));
        click(u"scheduleTime"_s);
        QObject *times = top()->findChild<QObject *>(u"timePickerDialog"_s);
        QTRY_VERIFY(times->property("opened").toBool());
        QVERIFY(saveAtWidthsAndThemes(window, out, u"schedule-time-focus"_s, themed, scene->root()));
        QVERIFY(QMetaObject::invokeMethod(times, "close"));
        QTRY_VERIFY(!times->property("visible").toBool());
        click(u"scheduleDate"_s);
        QObject *dates = top()->findChild<QObject *>(u"datePickerDialog"_s);
        QTRY_VERIFY(dates->property("opened").toBool());
        QVERIFY(saveAtWidthsAndThemes(window, out, u"schedule-date-focus"_s, themed, scene->root()));
        QVERIFY(QMetaObject::invokeMethod(dates, "close"));
        QTRY_VERIFY(!dates->property("visible").toBool());
    }
};

QTEST_MAIN(TestScheduleScreens)
#include "tst_schedule_screens.moc"
