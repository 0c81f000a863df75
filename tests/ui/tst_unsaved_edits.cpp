// Every screen with edits of the user's asks "Discard changes?" before a way back drops them: feedback,
// the user's own station, an alarm and the admin override editor, each by every way back (the arrow,
// Escape, Alt+Left, the mouse's back button), in the real Main.qml over a container against the
// stand-in. Without an edit, or with "Keep editing", nothing is lost and nothing is asked twice.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "providers/admin/AdminProviders.h"

#include "AppWindow.h"
#include "GoingBack.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {
const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})";

struct EditedScreen
{
    QString screen;     // what the navigator pushes
    QVariantMap properties;
    QString objectName; // the screen's
    QString field;      // a text field the user types into; empty: `edit` changes the screen's model
};
} // namespace

class TestUnsavedEdits : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    static EditedScreen screenNamed(const QString &name)
    {
        if (name == u"feedback")
            return {u"FeedbackScreen"_s, {}, u"feedbackScreen"_s, u"feedbackMessage"_s};
        if (name == u"own station")
            return {u"StationEditScreen"_s, {}, u"stationEditScreen"_s, u"field_name"_s};
        if (name == u"alarm")
            return {u"AlarmEditScreen"_s, {}, u"alarmEditScreen"_s, {}};
        return {u"admin/StationEditorScreen"_s, {{u"uuid"_s, u"dup1-1"_s}}, u"stationEditorScreen"_s,
                u"overrideField_city"_s};
    }
    void push(const EditedScreen &s)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, s.screen),
                                          Q_ARG(QVariant, QVariant(s.properties))));
        QTRY_COMPARE(top()->objectName(), s.objectName);
        QTRY_VERIFY(settled());
        if (!s.field.isEmpty())
            QTRY_VERIFY(shown(s.field));
    }
    // Types into the field as a user would; the alarm's days are picked through its model.
    void edit(const EditedScreen &s)
    {
        if (s.field.isEmpty()) {
            QObject *model = top()->property("model").value<QObject *>();
            QVERIFY(model);
            QVERIFY(model->setProperty("days", QVariant::fromValue(QList<int>{1, 3})));
            return;
        }
        QQuickItem *field = shown(s.field);
        QVERIFY(field);
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : u"Lisbon"_s)
            QTest::keyClick(window, c.toLatin1());
        QTRY_COMPARE(field->property("text").toString(), u"Lisbon"_s);
    }
    void back(const QString &how)
    {
        QQuickItem *arrow = nullptr;
        for (QQuickItem *b : findItems(window->contentItem(), u"backButton"_s))
            if (b->isVisible())
                arrow = b;
        // Two presses on one spot at once would be a double click, which no button takes as two.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        goBack(window, how, arrow, QPoint(window->width() / 2, window->height() - 220));
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        installConfigRoutes(server, kConfig);
    }
    void cleanup()
    {
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50);
        container.reset();
    }

    void editsAskBeforeAnyWayBackDropsThem_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("how");
        for (const char *screen : {"feedback", "own station", "alarm", "override"})
            for (const char *how : {"arrow", "escape", "alt+left", "mouse back"})
                QTest::addRow("%s, %s", screen, how) << QString::fromLatin1(screen) << QString::fromLatin1(how);
    }
    void editsAskBeforeAnyWayBackDropsThem()
    {
        QFETCH(QString, screen);
        QFETCH(QString, how);
        const EditedScreen s = screenNamed(screen);
        container = appWindowContainer(server.baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        signInAs(container->quillon().store(), u"admin-token"_s);
        QTRY_VERIFY(!container->adminAccess().loading());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_COMPARE(top()->objectName(), u"homeScreen"_s);

        push(s); // nothing typed: back leaves at once
        back(how);
        QTRY_COMPARE(top()->objectName(), u"homeScreen"_s);
        QVERIFY(!shown(u"choice_discard"_s));

        push(s);
        edit(s);
        back(how);
        QTRY_VERIFY(shown(u"choice_discard"_s));
        QCOMPARE(top()->objectName(), s.objectName);
        QCOMPARE(text(u"choiceDialogText"_s).isEmpty(), false);
        QVERIFY(click(u"choice_keep"_s));
        QTRY_VERIFY(!shown(u"choice_discard"_s));
        QCOMPARE(top()->objectName(), s.objectName);
        if (!s.field.isEmpty())
            QCOMPARE(shown(s.field)->property("text").toString(), u"Lisbon"_s);

        back(how);
        QTRY_VERIFY(shown(u"choice_discard"_s));
        QVERIFY(click(u"choice_discard"_s));
        QTRY_COMPARE(top()->objectName(), u"homeScreen"_s);
        QTRY_VERIFY(!shown(u"choice_discard"_s));
    }
};

QTEST_MAIN(TestUnsavedEdits)
#include "tst_unsaved_edits.moc"
