// Every place of the app the keyboard must reach, walked from the home screen of a fresh window of the
// real Main.qml by keys alone, and operated there: each key the walk presses that lands on a control
// must show the keys' mark, judged by its pixels, and in sight; the walk ends by checking what the
// keys did. The stand-in serves the demo data, a local Icecast the stations' streams. Each row logs its
// keys in order ("keys: Tab×3 (drawerButton) · Return · ...").
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "models/RadioStation.h"
#include "providers/admin/AdminProviders.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinAlarms.h"
#include "StandinInbox.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,
    "flags":{"recordings":true,"scheduledRecordings":true,"liveRecording":true,"sonosCast":true,
             "remoteControl":false},
    "nav":{"homeTabs":["browse","myStations","recordings"]}})";

// The keys by name, as the walks spell them.
const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> &namedKeys()
{
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys{
        {u"Tab"_qs, {Qt::Key_Tab, Qt::NoModifier}},         {u"Shift+Tab"_qs, {Qt::Key_Tab, Qt::ShiftModifier}},
        {u"Return"_qs, {Qt::Key_Return, Qt::NoModifier}},   {u"Space"_qs, {Qt::Key_Space, Qt::NoModifier}},
        {u"Escape"_qs, {Qt::Key_Escape, Qt::NoModifier}},   {u"Alt+Left"_qs, {Qt::Key_Left, Qt::AltModifier}},
        {u"Down"_qs, {Qt::Key_Down, Qt::NoModifier}},       {u"Up"_qs, {Qt::Key_Up, Qt::NoModifier}},
        {u"Left"_qs, {Qt::Key_Left, Qt::NoModifier}},       {u"Right"_qs, {Qt::Key_Right, Qt::NoModifier}},
        {u"Menu"_qs, {Qt::Key_Menu, Qt::NoModifier}},       {u"Backspace"_qs, {Qt::Key_Backspace, Qt::NoModifier}},
        {u"Home"_qs, {Qt::Key_Home, Qt::NoModifier}},       {u"End"_qs, {Qt::Key_End, Qt::NoModifier}},
    };
    return keys;
}

} // namespace

class TestKeyboardWalks : public QObject, AppWindowItems
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    int accounts = 0;
    // The keys pressed so far, in order: a key, how many times in a row, and where they led.
    struct Press
    {
        QString key;
        int times = 1;
        QString to;
    };
    QList<Press> pressed;
    QString lastScreen; // the screen the walk last saw come up
    QByteArray knownFault;

    void start(const QString &account, int width, const QByteArray &config)
    {
        if (!config.isEmpty())
            server.script("GET", "/api/config", StandinResponse::json(config), -1);
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(dir.filePath(u"prefs-%1.ini"_qs.arg(++accounts)));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_qs;
        o.oidcClientId = u"wavorly-desktop"_qs;
        o.audioOutput = u"null"_qs;
        o.recordingsFolder = dir.filePath(u"uploads-%1"_qs.arg(accounts));
        // "Play on" finds no speaker, and asks no network for one.
        SonosSearch none;
        none.discover = []() -> QCoro::Task<std::optional<sonos::SpeakerSet>> { co_return sonos::SpeakerSet{}; };
        none.scan = [](int, double) -> QCoro::Task<std::optional<sonos::SpeakerSet>> { co_return std::nullopt; };
        o.speakerSearch = none;
        container = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        window->resize(width, 800);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        if (account == u"admin") {
            signInAs(container->quillon().store(), u"admin-token"_qs);
            QTRY_VERIFY(!container->adminAccess().loading());
        } else if (account == u"user") {
            // An account of its own per row: one walk's saves are not the next one's data.
            signInAs(container->quillon().store(), u"walk-%1"_qs.arg(accounts));
        }
        QTRY_VERIFY(item(u"homeScreen"_qs));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(top()->objectName(), u"homeScreen"_qs);
        QTRY_VERIFY(settled());
    }

    QQuickItem *focusIn(const QString &name) const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return at;
        return nullptr;
    }
    QString focusedRow(const QString &prefix) const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName().startsWith(prefix))
                return at->objectName();
        return {};
    }
    // What is wrong with the stop the last key reached; empty when it shows the keys' mark in sight.
    // A screen or a popup that holds the focus itself is no stop: the next key goes on from it.
    QString stopProblem(bool moved = true)
    {
        QQuickItem *at = window->activeFocusItem();
        // A key that acts (opens a screen, closes a popup) may leave the focus to the next Tab; a key
        // that moves the focus must land on a control.
        if (!at || at == window->contentItem())
            return moved ? u"nothing has the focus"_qs : QString();
        if (!at->activeFocusOnTab() && !at->property("cursorPosition").isValid())
            return {};
        QString problem;
        (void)QTest::qWaitFor([&] { return (problem = focusMarkProblem(window)).isEmpty() && !visiblePart(at).isEmpty(); },
                        1500);
        if (problem.isEmpty() && visiblePart(at).isEmpty())
            problem = focusedName(window) + u" is out of sight"_qs;
        return problem;
    }
    void note(const QString &key, const QString &to = {})
    {
        if (!pressed.isEmpty() && pressed.last().key == key && pressed.last().to.isEmpty() && to.isEmpty()
            && key.size() > 1)
            ++pressed.last().times;
        else
            pressed.append({key, 1, to});
    }
    QString keysText() const
    {
        QStringList out;
        for (const Press &p : pressed)
            out << p.key + (p.times > 1 ? u"\u00d7"_qs + QString::number(p.times) : QString())
                       + (p.to.isEmpty() ? QString() : u" ("_qs + p.to + u')');
        return out.join(u" \u00b7 "_qs);
    }
    // One press of a named key; the stop it reaches must show its mark.
    bool press(const QString &key, bool waitForPopups = true)
    {
        const auto [code, modifiers] = namedKeys().value(key);
        QTest::keyClick(window, code, modifiers);
        QTest::qWait(20);
        (void)QTest::qWaitFor([&] { return settled() && (!waitForPopups || popupsSettled()); }, 3000);
        const QString problem = stopProblem(code == Qt::Key_Tab || code == Qt::Key_Up || code == Qt::Key_Down
                                            || (code == Qt::Key_Left && modifiers == Qt::NoModifier)
                                            || code == Qt::Key_Right);
        if (!problem.isEmpty()) {
            QTest::qFail(qPrintable(u"after "_qs + keysText() + u" \u00b7 "_qs + key + u": "_qs + problem), __FILE__,
                         __LINE__);
            return false;
        }
        return true;
    }
    // `key` until the focus lies in `name` (or a row whose name begins so, for "prefix*"), a stop with
    // its mark at every press.
    bool keyUntil(const QString &key, const QString &name, int most = 80)
    {
        const bool prefix = name.endsWith(u'*');
        // "browseRow=Germany": the row of that label.
        const QString label = name.section(u'=', 1);
        const QString named = name.section(u'=', 0, 0);
        const auto there = [&] {
            if (prefix)
                return !focusedRow(name.chopped(1)).isEmpty();
            // "cityChild_x/stationTile": a station tile inside that city's row.
            if (named.contains(u'/'))
                return focusIn(named.section(u'/', 0, 0)) && focusIn(named.section(u'/', 1));
            QQuickItem *at = focusIn(named);
            return at && (label.isEmpty() || at->property("item").toMap().value(u"label"_qs).toString() == label);
        };
        QStringList met;
        int times = 0;
        while (!there() && times < most) {
            const auto [code, modifiers] = namedKeys().value(key);
            QTest::keyClick(window, code, modifiers);
            ++times;
            QTest::qWait(20);
            met << focusedName(window);
            const QString problem = stopProblem();
            if (!problem.isEmpty()) {
                QTest::qFail(qPrintable(u"on the way to "_qs + name + u" after "_qs + keysText() + u" \u00b7 "_qs + key
                                        + u"\u00d7"_qs + QString::number(times) + u": "_qs + problem),
                             __FILE__, __LINE__);
                return false;
            }
        }
        if (!there()) {
            QTest::qFail(qPrintable(u"never reached "_qs + name + u" by "_qs + key + u" after "_qs + keysText()
                                    + u", past "_qs + met.join(u", "_qs)),
                         __FILE__, __LINE__);
            return false;
        }
        if (times > 0)
            pressed.append({key, times, prefix ? focusedRow(name.chopped(1)) : name});
        return true;
    }
    // One step of a walk:
    //   "Tab>NAME", "Shift+Tab>NAME", "Down>NAME", ... : that key until the focus is in NAME ("NAME*": a
    //     row whose name begins so), each stop with its mark;
    //   "Return", "Space", "Escape", "Alt+Left", ... : one press, its stop with its mark, once the popups
    //     have come or gone ("Space!": at once); "Left*3": three presses;
    //   "type:TEXT", "key:c" (one character key);
    //   "wait:NAME" (shows; "OUTER/NAME": inside OUTER), "gone:NAME" (no longer shows), "screen:NAME"
    //   (the stack's top), "onTop" (the screen last seen is still the top), "focus:NAME" (has the focus,
    //   with its mark), "is:NAME.property=VALUE" (as text), "has:NAME.property~PART";
    //   "oneStop:NAME" (the walk needs NAME to be a list of one Tab stop; skipped where it is none yet);
    //   "knownFault:WHY" (the next check fails for a fault not mended yet);
    //   "play" (the local stream plays, a precondition), "playing", "city=C", "volume=V", "speed=S",
    //   "sleep", "recording=on|off", "alarms=N", "output=local", "sent:METHOD /path-part" (a request the
    //   server saw).
    bool step(const QString &s)
    {
        const QString arg = s.section(u':', 1);
        if (const qsizetype at = s.indexOf(u'>'); at > 0 && namedKeys().contains(s.left(at))) {
            return keyUntil(s.left(at), s.mid(at + 1));
        } else if (namedKeys().contains(s)) {
            note(s);
            return press(s);
        } else if (s.endsWith(u'!') && namedKeys().contains(s.chopped(1))) {
            // "Space!": the next keys come at once, as a user's do, while a popup still fades out.
            note(s.chopped(1));
            return press(s.chopped(1), false);
        } else if (const qsizetype times = s.indexOf(u'*'); times > 0 && namedKeys().contains(s.left(times))) {
            // "Left*3": that key three times, each stop with its mark.
            for (int i = 0; i < s.mid(times + 1).toInt(); ++i) {
                note(s.left(times));
                if (!press(s.left(times)))
                    return false;
            }
        } else if (s.startsWith(u"type:")) {
            for (const QChar c : arg)
                QTest::keyClick(window, c.toLatin1());
            pressed.append({u"type \u201c"_qs + arg + u"\u201d"_qs, 1, {}});
        } else if (s.startsWith(u"key:")) {
            QTest::keyClick(window, arg.at(0).toLatin1());
            QTest::qWait(20);
            pressed.append({u"\u201c"_qs + arg + u"\u201d"_qs, 1, {}});
        } else if (s.startsWith(u"wait:")) {
            if (!QTest::qWaitFor([&] { return showing(arg); }, 15000))
                return fail(s);
        } else if (s.startsWith(u"gone:")) {
            if (!QTest::qWaitFor([&] { return !showing(arg); }, 10000))
                return fail(s);
        } else if (s.startsWith(u"screen:")) {
            if (!QTest::qWaitFor([&] { return top() && top()->objectName() == arg && settled(); }, 10000))
                return fail(s + u", the top is "_qs + (top() ? top()->objectName() : QString()));
            lastScreen = arg;
        } else if (s.startsWith(u"knownFault:")) {
            // The next check fails for a fault not mended yet, and ends the walk there.
            knownFault = arg.toUtf8();
            if (!QTest::qExpectFail("", knownFault.constData(), QTest::Abort, __FILE__, __LINE__))
                return false;
        } else if (s == u"onTop") {
            QTest::qWait(200);
            if (!top() || top()->objectName() != lastScreen)
                return fail(s + u": "_qs + lastScreen + u" has gone"_qs);
        } else if (s.startsWith(u"focus:")) {
            // A popup gives its field the focus once it is open.
            if (!QTest::qWaitFor([&] { return focusIn(arg) != nullptr; }, 5000))
                return fail(s);
            const QString problem = stopProblem();
            if (!problem.isEmpty())
                return fail(s + u": "_qs + problem);
        } else if (s == u"playing") {
            if (!QTest::qWaitFor([&] { return container->audioPlayer().state().status == PlayStatus::playing; }, 15000))
                return fail(s);
            if (!QTest::qWaitFor([&] { return shown(u"playerBarOpen"_qs) != nullptr; }, 5000))
                return fail(s + u": no player bar"_qs);
        } else if (s.startsWith(u"is:") || s.startsWith(u"has:")) {
            const QString name = arg.section(u'.', 0, 0);
            const QString rest = arg.section(u'.', 1);
            const bool exact = s.startsWith(u"is:");
            const QString property = rest.section(exact ? u'=' : u'~', 0, 0);
            const QString wanted = rest.section(exact ? u'=' : u'~', 1);
            QString seen;
            const bool ok = QTest::qWaitFor([&] {
                QQuickItem *found = shown(name);
                seen = found ? found->property(property.toLatin1().constData()).toString() : u"<not shown>"_qs;
                return found && (exact ? seen == wanted : seen.contains(wanted));
            }, 10000);
            if (!ok)
                return fail(s + u", it is "_qs + seen);
        } else if (s == u"play") {
            RadioStation station;
            station.stationUuid = u"walk-live"_qs;
            station.name = u"Loop FM"_qs;
            station.url = icecast.mountUrl(u"/live"_qs).toString();
            container->audioPlayer().playStation(station);
            if (!QTest::qWaitFor([&] { return container->audioPlayer().state().status == PlayStatus::playing; }, 15000))
                return fail(s);
            if (!QTest::qWaitFor([&] { return shown(u"playerBarOpen"_qs) != nullptr; }, 5000))
                return fail(s + u": no player bar"_qs);
        } else if (s.startsWith(u"oneStop:")) {
            // The walk is written for a list that is one stop of the Tab order, its rows reached by the
            // arrows; a build whose list is not one yet has no such walk.
            if (!QTest::qWaitFor([&] { return shown(arg) != nullptr; }, 3000)) {
                QTest::qSkip(qPrintable(arg + u" is no list of one Tab stop in this build"_qs), __FILE__, __LINE__);
                return false;
            }
        } else if (s.startsWith(u"city=")) {
            const auto city = [&] {
                const auto &station = container->audioPlayer().state().station;
                return station ? station->city : QString();
            };
            if (!QTest::qWaitFor([&] { return city() == s.mid(5); }, 5000))
                return fail(s + u", it plays a station of "_qs + city());
        } else if (s.startsWith(u"volume=")) {
            const double wanted = s.mid(7).toDouble();
            if (!QTest::qWaitFor([&] { return qAbs(container->audioPlayer().state().volume - wanted) < 0.001; }, 5000))
                return fail(s + u", it is "_qs + QString::number(container->audioPlayer().state().volume));
        } else if (s.startsWith(u"speed=")) {
            const double wanted = s.mid(6).toDouble();
            if (!QTest::qWaitFor([&] { return qAbs(container->audioPlayer().state().speed - wanted) < 0.001; }, 5000))
                return fail(s + u", it is "_qs + QString::number(container->audioPlayer().state().speed));
        } else if (s == u"sleep") {
            if (!QTest::qWaitFor([&] { return container->audioPlayer().state().sleepTimerEndsAt.has_value(); }, 5000))
                return fail(s);
        } else if (s.startsWith(u"recording=")) {
            const bool on = s.endsWith(u"on");
            if (!QTest::qWaitFor([&] { return container->recorder().recording() == on; }, 10000))
                return fail(s);
        } else if (s.startsWith(u"alarms=")) {
            const int wanted = s.mid(7).toInt();
            if (!QTest::qWaitFor([&] { return container->alarms().count() == wanted; }, 10000))
                return fail(s + u", there are "_qs + QString::number(container->alarms().count()));
        } else if (s == u"output=local") {
            if (!container->sonos().state().activeTarget.isLocal())
                return fail(s);
        } else if (s.startsWith(u"sent:")) {
            const QByteArray method = arg.section(u' ', 0, 0).toLatin1();
            const QByteArray part = arg.section(u' ', 1).toUtf8();
            const auto seen = [&] {
                for (const RecordedRequest &r : server.requests())
                    if (r.method == method && r.path.contains(part))
                        return true;
                return false;
            };
            if (!QTest::qWaitFor(seen, 10000))
                return fail(s);
        } else {
            return fail(u"no such step"_qs);
        }
        return true;
    }
    // No popup is on its way in or out: the keys reach what shows.
    bool popupsSettled() const
    {
        // Every popup shown has its item in the window's popup layer, the delegates' menus too.
        QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
        for (QQuickItem *layer : root->childItems())
            if (layer->inherits("QQuickOverlay"))
                for (QQuickItem *item : layer->childItems())
                    if (QObject *popup = item->parent(); item->inherits("QQuickPopupItem") && popup && item->isVisible()
                        && !popup->property("opened").toBool())
                        return false;
        return true;
    }
    // An item of that name shows, or a popup of that name is open.
    bool showing(const QString &name) const
    {
        if (name.contains(u'/')) {
            QQuickItem *outer = shown(name.section(u'/', 0, 0));
            QQuickItem *inner = outer ? findItem(outer, name.section(u'/', 1)) : nullptr;
            return inner && inner->isVisible();
        }
        if (shown(name))
            return true;
        for (QObject *popup : window->findChildren<QObject *>(name))
            if (popup->property("visible").toBool() && popup->property("opened").isValid())
                return true;
        return false;
    }
    bool fail(const QString &what)
    {
        QTest::qFail(qPrintable(what + u" after "_qs + keysText() + u", the focus on "_qs + focusedName(window)
                                + u" of "_qs + (top() ? top()->objectName() : QString())),
                     __FILE__, __LINE__);
        return false;
    }
    void walk(const QStringList &steps)
    {
        pressed.clear();
        for (const QString &s : steps)
            if (!step(s))
                return;
        qInfo().noquote() << "keys:" << keysText();
    }

    void addColumns()
    {
        QTest::addColumn<QString>("account"); // "", "user" or "admin"
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("steps");
    }
    void run()
    {
        QFETCH(QString, account);
        QFETCH(int, width);
        QFETCH(QStringList, steps);
        // What the server holds before the walk begins.
        QByteArray config;
        while (!steps.isEmpty() && (steps.first().startsWith(u"config:") || steps.first() == u"held candidate")) {
            const QString given = steps.takeFirst();
            if (given == u"config:remoteControl") {
                config = QByteArray(kConfig).replace("\"remoteControl\":false", "\"remoteControl\":true");
            } else {
                // Held for review, not linked yet, and naming a station the inspector knows.
                const QJsonObject row{{u"fcc_facility_id"_qs, 99001}, {u"callsign"_qs, u"KHLD-FM"_qs},
                                      {u"label"_qs, u"KHLD Community Radio"_qs}, {u"status"_qs, u"resolved"_qs},
                                      {u"stream_url"_qs, u"http://127.0.0.1:9/khld"_qs}, {u"stationuuid"_qs, u"dup1-1"_qs}};
                server.script("GET", "/api/admin/candidates",
                              StandinResponse::json("[" + QJsonDocument(row).toJson(QJsonDocument::Compact) + "]"), -1);
            }
        }
        start(account, width, config);
        if (QTest::currentTestFailed())
            return;
        walk(steps);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(u"/live"_qs), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installDemoRoutes(server, {icecast.mountUrl(u"/live"_qs).toString(), {}});
        installConfigRoutes(server, kConfig);
        // The device's name comes with the inbox's first answer: a short hold brings it soon.
        InboxOptions held;
        held.maxHold = std::chrono::milliseconds(300);
        StandinInbox inbox = installInboxRoutes(server, held);
        installAlarmRoutes(server, {[inbox](qint64 revision) mutable { inbox.setAlarmsRevision(revision); }});
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
    }
    void cleanup()
    {
        window = nullptr;
        closeAppWindow(engine, container);
    }

    // What plays: the bar's title opens the full player, whose controls each do their work.
    void thePlayerByKeys_data()
    {
        addColumns();
        const QStringList open{u"play"_qs, u"Tab>playerBarOpen"_qs, u"Return"_qs, u"screen:nowPlayingScreen"_qs};
        QTest::newRow("Now Playing from the bar") << u"user"_qs << 1100 << open;
        QTest::newRow("the bar's mute, narrow")
            << u"user"_qs << 480
            << QStringList{u"play"_qs, u"Tab>playerBarMute"_qs, u"Space"_qs, u"volume=0"_qs, u"Space"_qs,
                           u"volume=1"_qs};
        // Wide, the bar has room for its volume slider, which the arrows move.
        QTest::newRow("the bar's volume, wide")
            << u"user"_qs << 1100
            << QStringList{u"play"_qs, u"Tab>playerBarVolume"_qs, u"Left*3"_qs, u"volume=0.7"_qs};
        QTest::newRow("sleep timer")
            << u"user"_qs << 1100
            << (open + QStringList{u"Tab>sleepTimerButton"_qs, u"Space"_qs, u"wait:sleepTimerSheet"_qs,
                                   u"Tab>sleep_15"_qs, u"Space"_qs, u"sleep"_qs, u"gone:sleepTimerSheet"_qs});
        QTest::newRow("record button")
            << u"user"_qs << 1100
            << (open + QStringList{u"Tab>recordButton"_qs, u"Space"_qs, u"recording=on"_qs, u"Space"_qs,
                                   u"recording=off"_qs});
        QTest::newRow("Play on, This device")
            << u"user"_qs << 1100
            << (open + QStringList{u"Tab>outputButton"_qs, u"Space"_qs, u"wait:speakerPicker"_qs,
                                   u"Tab>speakerRow_0"_qs, u"Return"_qs, u"gone:speakerPicker"_qs, u"output=local"_qs,
                                   u"is:outputName.text=This device"_qs});
        QTest::newRow("the player's mute")
            << u"user"_qs << 1100
            << (open + QStringList{u"Tab>muteButton"_qs, u"Space"_qs, u"volume=0"_qs});
    }
    void thePlayerByKeys() { run(); }

    // An episode from the podcasts, its player, the speed, the transcript, and Follow after the arrows
    // moved away from the paragraph that plays.
    void anEpisodeByKeys_data()
    {
        addColumns();
        const QStringList episode{u"Tab>drawerButton"_qs, u"Return"_qs, u"Tab>drawerEntry_podcasts"_qs, u"Return"_qs,
                                  u"screen:podcastsScreen"_qs, u"wait:podcastShowRow"_qs, u"Tab>podcastShowRow"_qs,
                                  u"Return"_qs, u"screen:podcastDetailScreen"_qs, u"wait:episodeRow"_qs,
                                  u"Tab>episodeRow"_qs, u"Return"_qs, u"playing"_qs, u"Tab>playerBarOpen"_qs,
                                  u"Return"_qs, u"screen:episodeNowPlaying"_qs};
        QTest::newRow("an episode's Now Playing") << u"user"_qs << 1100 << episode;
        QTest::newRow("speed")
            << u"user"_qs << 1100
            << (episode + QStringList{u"Tab>speedButton"_qs, u"Space"_qs, u"wait:speedMenu"_qs, u"Down>speed_1.5"_qs,
                                      u"Return"_qs, u"speed=1.5"_qs});
        QTest::newRow("transcript and Follow")
            << u"user"_qs << 1100
            << (episode + QStringList{u"Tab>transcriptButton"_qs, u"Return"_qs, u"screen:transcriptScreen"_qs,
                                      u"wait:transcriptRow0"_qs, u"Tab>transcriptRow*"_qs, u"Down"_qs, u"Down"_qs,
                                      u"Down"_qs, u"wait:followButton"_qs, u"Tab>followButton"_qs, u"Space"_qs,
                                      u"gone:followButton"_qs});
    }
    void anEpisodeByKeys() { run(); }

    // Capture: the record button starts it, "REC" in the bar leads to it wherever the user is, and its
    // sheet names the station, runs the time and stops it. The schedule strip says what the server
    // records now and opens the schedules.
    void recordingByKeys_data()
    {
        addColumns();
        QTest::newRow("REC to the capture, and stop")
            << u"user"_qs << 1100
            << QStringList{u"play"_qs, u"Tab>playerBarOpen"_qs, u"Return"_qs, u"screen:nowPlayingScreen"_qs,
                           u"Tab>recordButton"_qs, u"Space"_qs, u"recording=on"_qs, u"Escape"_qs,
                           u"screen:homeScreen"_qs, u"wait:recBadge"_qs, u"Tab>recBadge"_qs, u"Space"_qs,
                           u"wait:captureSheet"_qs, u"is:captureTitle.text=Recording Loop FM"_qs,
                           u"has:captureElapsed.text~00:0"_qs, u"focus:captureStop"_qs, u"Space"_qs,
                           u"recording=off"_qs, u"gone:recBadge"_qs};
        QTest::newRow("the \u201cRecording \u2026 now\u201d strip")
            << u"user"_qs << 1100
            << QStringList{u"Tab>homeTab_recordings"_qs, u"Space"_qs, u"wait:scheduleStrip"_qs,
                           u"has:scheduleStripText.text~ now"_qs, u"Tab>scheduleStrip"_qs, u"Return"_qs,
                           u"screen:scheduledRecordingsScreen"_qs};
    }
    void recordingByKeys() { run(); }

    // A new alarm: its station chosen from the picker, then saved.
    void anAlarmIsMadeByKeys_data()
    {
        addColumns();
        QTest::newRow("alarm made and saved")
            << u"user"_qs << 1100
            << QStringList{u"Tab>drawerButton"_qs, u"Return"_qs, u"Tab>drawerEntry_alarms"_qs, u"Return"_qs,
                           u"screen:alarmsScreen"_qs, u"Tab>addAlarmButton"_qs, u"Space"_qs, u"screen:alarmEditScreen"_qs,
                           u"is:saveAlarmButton.enabled=false"_qs, u"Tab>alarmStationRow"_qs, u"Return"_qs,
                           u"wait:stationPickerRow_1"_qs, u"Tab>stationPickerRow*"_qs, u"Down>stationPickerRow_1"_qs,
                           u"Return"_qs, u"gone:stationPickerSheet"_qs, u"is:saveAlarmButton.enabled=true"_qs,
                           u"Tab>saveAlarmButton"_qs, u"Space"_qs, u"alarms=1"_qs, u"screen:alarmsScreen"_qs};
    }
    void anAlarmIsMadeByKeys() { run(); }

    // The catalogue's lists and links: country, region, city and a city's station; a tag and its
    // stations; a station page's place.
    void theCatalogueByKeys_data()
    {
        addColumns();
        const QStringList browse{u"Tab>homeTab_browse"_qs, u"Space"_qs};
        QTest::newRow("country, region, city")
            << QString() << 1100
            << (browse + QStringList{u"Tab>browseTab_countries"_qs, u"Space"_qs, u"wait:browseRow"_qs,
                                     u"Tab>browseRow"_qs, u"Down>browseRow=Germany"_qs, u"Return"_qs,
                                     u"screen:placeScreen"_qs, u"wait:placeChild_DE-BY"_qs, u"oneStop:placeTree"_qs,
                                     u"Tab>placeTree"_qs, u"Down>placeChild_DE-BY"_qs, u"Return"_qs,
                                     QString::fromUtf8("wait:cityChild_münchen"),
                                     QString::fromUtf8("Down>cityChild_münchen"), u"Return"_qs,
                                     QString::fromUtf8("wait:cityChild_münchen/stationTile"),
                                     QString::fromUtf8("Down>cityChild_münchen/stationTile"), u"Space"_qs,
                                     u"playing"_qs, QString::fromUtf8("city=München")});
        QTest::newRow("tags")
            << QString() << 1100
            << (browse + QStringList{u"Tab>browseTab_tags"_qs, u"Space"_qs, u"wait:browseRow"_qs, u"Tab>browseRow"_qs,
                                     u"Down"_qs, u"Down"_qs, u"Down"_qs, u"Return"_qs,
                                     u"screen:stationCollectionScreen"_qs, u"wait:stationTile"_qs,
                                     u"Tab>stationTile"_qs, u"Return"_qs, u"screen:stationDetailScreen"_qs});
        QTest::newRow("a station page's place")
            << QString() << 1100
            << (browse + QStringList{u"wait:stationTile"_qs, u"Tab>stationTile"_qs, u"Return"_qs,
                                     u"screen:stationDetailScreen"_qs, u"wait:detailPlace"_qs, u"Tab>detailPlace"_qs,
                                     u"Return"_qs, u"screen:placeScreen"_qs});
    }
    void theCatalogueByKeys() { run(); }

    // Settings' device name by its pencil row; Add Station's Details past the description.
    void formsByKeys_data()
    {
        addColumns();
        QTest::newRow("the device name's pencil")
            << u"user"_qs << 1100
            << QStringList{u"config:remoteControl"_qs, u"Tab>drawerButton"_qs, u"Return"_qs,
                           u"Tab>drawerEntry_settings"_qs, u"Return"_qs, u"screen:settingsScreen"_qs,
                           u"Tab>remoteControlSwitch"_qs, u"Space"_qs, u"is:deviceNameRow.enabled=true"_qs, u"Tab>deviceNameRow"_qs, u"Return"_qs, u"wait:deviceNameField"_qs,
                           u"focus:deviceNameField"_qs, u"type:Kitchen"_qs, u"Return"_qs, u"gone:renameDialog"_qs,
                           u"has:deviceNameSubtitle.text~Kitchen"_qs};
        QTest::newRow("Add Station's Details")
            << u"user"_qs << 1100
            << QStringList{u"Tab>homeTab_myStations"_qs, u"Space"_qs, u"wait:addStationButton"_qs,
                           u"Tab>addStationButton"_qs, u"Space"_qs, u"screen:stationEditScreen"_qs,
                           u"Tab>area_description"_qs, u"type:Late"_qs, u"Tab"_qs, u"focus:detailsToggle"_qs,
                           u"Return"_qs, u"wait:detailsSection"_qs, u"Tab"_qs, u"focus:field_country"_qs};
    }
    void formsByKeys() { run(); }

    // The admin queues: "u" takes back a rejection; "e" opens the editor of the station a held
    // candidate names.
    void theAdminQueuesByKeys_data()
    {
        addColumns();
        const QStringList admin{u"Tab>drawerButton"_qs, u"Return"_qs, u"Tab>drawerEntry_admin"_qs, u"Return"_qs,
                                u"screen:adminHomeScreen"_qs, u"Tab>adminSectionMenu"_qs, u"Return"_qs};
        QTest::newRow("duplicates: u after a reject")
            << u"admin"_qs << 1100
            << (admin + QStringList{u"Down>adminSection_dups"_qs, u"Return"_qs, u"screen:dupQueueScreen"_qs,
                                    u"wait:dupConfirm"_qs, u"key:r"_qs, u"focus:adminPromptField"_qs, u"type:dup"_qs, u"Return"_qs,
                                    u"sent:POST /reject"_qs, u"key:k"_qs, u"key:u"_qs, u"sent:POST /undo"_qs,
                                    u"has:snackText.text~undone"_qs});
        QTest::newRow("candidates: e on a held one")
            << u"admin"_qs << 1100
            << (QStringList{u"held candidate"_qs} + admin
                + QStringList{u"Down>adminSection_candidates"_qs, u"Return"_qs, u"screen:candidateQueueScreen"_qs,
                              u"wait:candidateEdit"_qs, u"key:e"_qs, u"screen:stationEditorScreen"_qs,
                              u"is:stationEditorScreen.uuid=dup1-1"_qs});
    }
    void theAdminQueuesByKeys() { run(); }

    // Every screen with edits asks "Discard changes?" before any way out drops them: Escape, its back
    // arrow reached by the keys, and Alt+Left. "Discard" then leaves.
    void editsAskBeforeTheyGo_data()
    {
        addColumns();
        const QStringList drawer{u"Tab>drawerButton"_qs, u"Return"_qs};
        const QStringList admin = drawer + QStringList{u"Tab>drawerEntry_admin"_qs, u"Return"_qs,
                                                       u"screen:adminHomeScreen"_qs};
        const struct
        {
            const char *name;
            const char *account;
            QStringList reach; // to the screen, and an edit there
            QString below;     // the screen a discard goes back to
            QString fault = {}; // what goes wrong on the way back, not mended yet
        } screens[] = {
            {"feedback", "user",
             drawer + QStringList{u"Tab>drawerEntry_about"_qs, u"Return"_qs, u"screen:aboutScreen"_qs,
                                  u"wait:sendFeedback"_qs, u"Tab>sendFeedback"_qs, u"Return"_qs,
                                  u"screen:feedbackScreen"_qs, u"Tab>feedbackMessage"_qs, u"type:Lisbon"_qs},
             u"aboutScreen"_qs},
            {"station override", "admin",
             admin + QStringList{u"Tab>adminSectionMenu"_qs, u"Return"_qs, u"Down>adminSection_stations"_qs,
                                 u"Return"_qs, u"screen:editorialListsScreen"_qs, u"wait:editorialRowOpen"_qs,
                                 u"Tab>editorialRowOpen"_qs, u"Return"_qs, u"screen:stationEditorScreen"_qs,
                                 u"wait:overrideField_city"_qs, u"Tab>overrideField_city"_qs, u"type:Lisbon"_qs},
             u"editorialListsScreen"_qs},
            {"own station", "user",
             QStringList{u"Tab>homeTab_myStations"_qs, u"Space"_qs, u"wait:addStationButton"_qs,
                         u"Tab>addStationButton"_qs, u"Space"_qs, u"screen:stationEditScreen"_qs, u"Tab>field_name"_qs,
                         u"type:Lisbon"_qs},
             u"homeScreen"_qs},
            {"alarm", "user",
             drawer + QStringList{u"Tab>drawerEntry_alarms"_qs, u"Return"_qs, u"screen:alarmsScreen"_qs,
                                  u"Tab>addAlarmButton"_qs, u"Space"_qs, u"screen:alarmEditScreen"_qs,
                                  u"Tab>weekdayChip_1"_qs, u"Space"_qs, u"is:weekdayChip_1.checked=true"_qs},
             u"alarmsScreen"_qs},
            {"recording", "user",
             QStringList{u"Tab>homeTab_recordings"_qs, u"Space"_qs, u"wait:recordingRow_demo-r07"_qs,
                         u"Tab>recordingsList"_qs, u"Down>recordingRow_demo-r07"_qs, u"Menu"_qs,
                         u"wait:menuEdit"_qs, u"Down>menuEdit"_qs, u"Space!"_qs, u"screen:recordingEditScreen"_qs,
                         u"Tab>titleField"_qs, u"type:Lisbon"_qs},
             u"homeScreen"_qs},
            {"configuration", "admin",
             admin + QStringList{u"Tab>adminSectionMenu"_qs, u"Return"_qs, u"Down>adminSection_config"_qs,
                                 u"Return"_qs, u"screen:clientConfigScreen"_qs, u"wait:configForm"_qs,
                                 u"Tab>configField*"_qs, u"type:Lisbon"_qs},
             u"adminHomeScreen"_qs},
        };
        const QList<std::pair<const char *, QStringList>> ways{
            {"Escape", {u"Escape"_qs}},
            {"back arrow", {u"Shift+Tab>backButton"_qs, u"Space"_qs}},
            {"Alt+Left", {u"Alt+Left"_qs}},
        };
        for (const auto &screen : screens)
            for (const auto &[way, keys] : ways)
                QTest::addRow("%s, %s", screen.name, way)
                    << QString::fromLatin1(screen.account) << 1100
                    << (screen.reach + keys
                        + QStringList{u"wait:choice_discard"_qs, u"onTop"_qs, u"Tab>choice_discard"_qs}
                        + (screen.fault.isEmpty() ? QStringList() : QStringList{u"knownFault:"_qs + screen.fault})
                        + QStringList{u"Space"_qs, u"screen:"_qs + screen.below});
    }
    void editsAskBeforeTheyGo() { run(); }

    // The keys' mark on the record button, on REC in the bar and on a sleep-timer choice, for people
    // to look at: both themes, the narrowest and the widest window.
    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start(u"user"_qs, 1100, {});
        const auto theme = [&](bool dark) {
            container->quillon().store().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        walk({u"play"_qs, u"Tab>playerBarOpen"_qs, u"Return"_qs, u"screen:nowPlayingScreen"_qs, u"Tab>recordButton"_qs});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"walks-record-button"_qs, theme));
        walk({u"Space"_qs, u"recording=on"_qs, u"Escape"_qs, u"screen:homeScreen"_qs, u"Tab>recBadge"_qs});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"walks-rec-badge"_qs, theme));
        walk({u"Space"_qs, u"wait:captureSheet"_qs, u"focus:captureStop"_qs, u"Space"_qs, u"recording=off"_qs,
              u"Tab>playerBarOpen"_qs, u"Return"_qs, u"screen:nowPlayingScreen"_qs, u"Tab>sleepTimerButton"_qs,
              u"Space"_qs, u"wait:sleepTimerSheet"_qs, u"Tab>sleep_30"_qs});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"walks-sleep-sheet"_qs, theme));
    }
};

QTEST_MAIN(TestKeyboardWalks)
#include "tst_keyboard_walks.moc"
