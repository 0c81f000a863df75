// The folder picker sheet and the folder name prompt from the real QML offscreen, opened directly as
// the recordings screens open them, over a small folder tree and a fake way of making folders: the rows
// with their indentation and check mark, a choice, a left-out subtree, Escape, and "New folder" through
// the name prompt (made, refused, a blank name). Under Xvfb the "screenshots" run saves the sheet and
// the prompt in both themes.
#include "app/QmlTypes.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "providers/recordings/FolderPickerModel.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "Screenshots.h"

#include <QCoroTimer>
#include <QQmlExtensionPlugin>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

RecordingFolder folder(const QString &id, const QString &name, std::optional<QString> parent = {})
{
    return {id, name, std::move(parent)};
}

// Music › (Blues, jazz › Live), talk, and one name too long for a line.
FolderTree sample()
{
    return FolderTree({folder(u"talk"_qs, u"talk"_qs), folder(u"live"_qs, u"Live"_qs, u"jazz"_qs),
                       folder(u"jazz"_qs, u"jazz"_qs, u"music"_qs), folder(u"music"_qs, u"Music"_qs),
                       folder(u"blues"_qs, u"Blues"_qs, u"music"_qs),
                       folder(u"long"_qs, u"Interviews recorded at the harbour festival in the summer of the long rain"_qs,
                              u"talk"_qs)});
}

} // namespace

class TestFolderPickerSheet : public QObject
{
    Q_OBJECT

    // What the fake creator is asked, and how it answers: "made", "none" or "refused".
    QList<std::pair<QString, std::optional<QString>>> asked;
    QString outcome = u"made"_qs;
    std::unique_ptr<FolderCreator> creator;
    std::unique_ptr<QmlScene> scene;

    QObject *sheet() { return scene->root()->findChild<QObject *>(u"folderPickerSheet"_qs); }
    QObject *prompt() { return scene->root()->findChild<QObject *>(u"folderNamePrompt"_qs); }
    bool opened(QObject *popup) { return popup->property("opened").toBool(); }
    QQuickWindow *window() { return &scene->window(); }
    void open(const QVariant &current, const QVariantMap &options = {})
    {
        QVERIFY(QMetaObject::invokeMethod(sheet(), "showFolderPicker", Q_ARG(QVariant, current),
                                          Q_ARG(QVariant, QVariant(options))));
        QTRY_VERIFY(opened(sheet()));
    }
    QQuickItem *row(int index) { return scene->item(u"folderPickerRow_%1"_qs.arg(index)); }
    // "<indent>:<name>" and "*" when checked, row by row.
    QStringList shownRows()
    {
        QStringList out;
        for (int i = 0; row(i); ++i) {
            QQuickItem *at = row(i);
            out << u"%1:%2%3"_qs.arg(at->property("leftPadding").toInt())
                       .arg(findItem(at, u"folderPickerName"_qs)->property("text").toString(),
                            findItem(at, u"folderPickerCheck"_qs)->isVisible() ? u"*"_qs : QString());
        }
        return out;
    }
    QVariant result() { return scene->root()->property("result"); }
    int chosen() { return scene->root()->property("chosen").toInt(); }
    int dismissed() { return scene->root()->property("dismissed").toInt(); }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
    void askForName()
    {
        QVERIFY(scene->click(u"folderPickerNewFolder"_qs));
        QTRY_VERIFY(opened(prompt()));
        QTRY_VERIFY2(nameField()->hasActiveFocus(),
                     qPrintable(u"focus in %1, window active %2"_qs
                                    .arg(window()->activeFocusItem() ? window()->activeFocusItem()->objectName() : u"-"_qs)
                                    .arg(window()->isActive())));
    }
    QQuickItem *nameField()
    {
        return findItem(qobject_cast<QQuickItem *>(prompt()->property("contentItem").value<QObject *>()),
                        u"folderNameField"_qs);
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }

    void init()
    {
        asked.clear();
        outcome = u"made"_qs;
        creator = std::make_unique<FolderCreator>(
            [this](QString name, std::optional<QString> parent) -> QCoro::Task<std::optional<RecordingFolder>> {
                asked.append({name, parent});
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
                if (outcome == u"refused")
                    throw ApiException(u"HTTP 409"_qs);
                if (outcome == u"none")
                    co_return std::nullopt;
                co_return folder(u"new-1"_qs, name, parent);
            });
        scene = std::make_unique<QmlScene>(QSize(480, 800));
        QVERIFY(scene->load(R"(
import QtQuick
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core
Item {
    id: top
    width: 480; height: 800
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    required property var tree
    required property FolderCreator creator
    property int chosen: 0
    property int dismissed: 0
    property var result: null
    property var named: null
    property int names: 0
    KeyboardFocusMark { window: Window.window }
    // Popups take their theme from the window, which here is not the app's: given as the app gives it.
    FolderPickerSheet {
        Material.theme: top.Material.theme
        Material.accent: top.Material.accent
        Material.background: top.Material.background
        Material.foreground: top.Material.foreground
        tree: top.tree
        creator: top.creator
        onChosen: folderId => { top.chosen++; top.result = folderId }
        onDismissed: top.dismissed++
    }
    FolderNamePrompt {
        objectName: "renamePrompt"
        Material.theme: top.Material.theme
        Material.background: top.Material.background
        Material.foreground: top.Material.foreground
        onFinished: name => { top.names++; top.named = name }
    }
}
)",
                            {{u"tree"_qs, QVariant::fromValue(sample())},
                             {u"creator"_qs, QVariant::fromValue<QObject *>(creator.get())}}));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }
    void cleanup()
    {
        scene.reset();
        creator.reset();
    }

    // The top level, then the tree depth first and indented; the current folder is checked, the sheet is
    // as high as its rows, and a tap closes it with that folder.
    void rowsAndAChoice_data()
    {
        QTest::addColumn<QVariant>("current");
        QTest::addColumn<int>("tapped");
        QTest::addColumn<QVariant>("choice");
        QTest::newRow("a folder, into another") << QVariant(u"jazz"_qs) << 2 << QVariant(u"blues"_qs);
        QTest::newRow("the top level") << QVariant() << 0 << QVariant();
    }
    void rowsAndAChoice()
    {
        QFETCH(QVariant, current);
        QFETCH(int, tapped);
        QFETCH(QVariant, choice);
        open(current);
        QCOMPARE(scene->text(u"folderPickerTitle"_qs), u"Move to folder"_qs);
        const QString check = current.isValid() ? QString() : u"*"_qs;
        const QString jazz = current.isValid() ? u"*"_qs : QString();
        QTRY_COMPARE(shownRows(),
                     (QStringList{u"16:Recordings (top level)"_qs + check, u"16:Music"_qs, u"36:Blues"_qs,
                                  u"36:jazz"_qs + jazz, u"56:Live"_qs, u"16:talk"_qs,
                                  u"36:Interviews recorded at the harbour festival in the summer of the long rain"_qs}));
        QCOMPARE(findItem(row(0), u"folderPickerIcon"_qs)->property("iconName").toString(), u"home"_qs);
        QCOMPARE(findItem(row(1), u"folderPickerIcon"_qs)->property("iconName").toString(), u"folder"_qs);
        QQuickItem *longName = findItem(row(6), u"folderPickerName"_qs);
        QVERIFY(longName->property("truncated").toBool());
        const qreal height = sheet()->property("height").toDouble();
        QVERIFY2(height < 800 * 0.7 && height >= row(6)->mapToScene(QPointF(0, row(6)->height())).y()
                                                     - row(0)->mapToScene(QPointF()).y(),
                 qPrintable(QString::number(height)));
        // The keys are inside the sheet from the start.
        QVERIFY(row(0)->hasActiveFocus());

        QTest::mouseClick(window(), Qt::LeftButton, {}, row(tapped)->mapToScene(QPointF(40, 10)).toPoint());
        QTRY_VERIFY(!opened(sheet()));
        QTRY_COMPARE(chosen(), 1);
        QCOMPARE(dismissed(), 0);
        QCOMPARE(result().isValid() && !result().isNull(), choice.isValid());
        if (choice.isValid())
            QCOMPARE(result().toString(), choice.toString());
    }

    // Moving a folder: neither it nor anything below it, the rest of the tree; the caller's title.
    void aSubtreeLeftOut()
    {
        open(u"blues"_qs, {{u"excludeSubtree"_qs, u"jazz"_qs}, {u"title"_qs, u"Move folder"_qs}});
        QCOMPARE(scene->text(u"folderPickerTitle"_qs), u"Move folder"_qs);
        QTRY_COMPARE(shownRows(), (QStringList{u"16:Recordings (top level)"_qs, u"16:Music"_qs, u"36:Blues*"_qs,
                                               u"16:talk"_qs,
                                               u"36:Interviews recorded at the harbour festival in the summer of the long rain"_qs}));
        // A later opening without the option shows the whole tree again.
        QVERIFY(QMetaObject::invokeMethod(sheet(), "close"));
        QTRY_VERIFY(!opened(sheet()));
        open(u"blues"_qs);
        QCOMPARE(scene->text(u"folderPickerTitle"_qs), u"Move to folder"_qs);
        QTRY_COMPARE(shownRows().size(), 7);
    }

    // A tree taller than the window: the sheet stops at 70 % of it and scrolls.
    void aLongTree()
    {
        QList<RecordingFolder> many;
        for (int i = 0; i < 40; ++i)
            many << folder(u"f%1"_qs.arg(i, 2, 10, QChar(u'0')), u"Folder %1"_qs.arg(i, 2, 10, QChar(u'0')));
        scene->root()->setProperty("tree", QVariant::fromValue(FolderTree(many)));
        open(QVariant());
        QTRY_COMPARE(sheet()->property("height").toDouble(), 800 * 0.7);
        // The keys walk down the rows and the list follows them.
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(window(), Qt::Key_Down);
        QQuickItem *at = window()->activeFocusItem();
        QVERIFY(at && at->objectName().startsWith(u"folderPickerRow_"_qs));
        QVERIFY(at->mapToScene(QPointF(0, at->height())).y() <= 800.5);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(chosen(), 1);
        QVERIFY(result().toString().startsWith(u"f"_qs));
    }

    // The rows are one stop of the Tab order beside the sheet's "New folder": the arrows move the current
    // row with the keys' mark, one Tab or Shift+Tab leaves for the button and one comes back to that row,
    // and Enter picks it.
    void theRowsAreOneTabStop()
    {
        QVERIFY(showFocusMarks(window()));
        open(u"jazz"_qs);
        QTRY_VERIFY(row(0) && row(0)->hasActiveFocus());
        const auto focusedRow = [&] {
            for (int i = 0; row(i); ++i)
                if (row(i)->hasActiveFocus())
                    return i;
            return -1;
        };
        const auto marked = [&] {
            (void)QTest::qWaitFor([&] { return focusMarkProblem(window()).isEmpty(); }, 1000);
            return focusMarkProblem(window());
        };
        QTest::keyClick(window(), Qt::Key_Down);
        QCOMPARE(focusedRow(), 1);
        QCOMPARE(marked(), QString());
        QTest::keyClick(window(), Qt::Key_Down);
        QCOMPARE(focusedRow(), 2);
        QCOMPARE(marked(), QString());
        for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            QTest::keyClick(window(), Qt::Key_Tab, modifiers);
            QCOMPARE(focusedName(window()), u"folderPickerNewFolder"_qs);
            QCOMPARE(marked(), QString());
            QTest::keyClick(window(), Qt::Key_Tab, modifiers);
            QCOMPARE(focusedRow(), 2);
            QCOMPARE(marked(), QString());
        }
        QTest::keyClick(window(), Qt::Key_Up);
        QCOMPARE(focusedRow(), 1);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(chosen(), 1);
        QCOMPARE(result().toString(), u"music"_qs);
    }

    // Escape closes the sheet with nothing chosen.
    void escapeDismisses()
    {
        open(u"jazz"_qs);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!opened(sheet()));
        QTRY_COMPARE(dismissed(), 1);
        QCOMPARE(chosen(), 0);
    }

    // "New folder" asks for a name and makes the folder under the current one: made, the sheet closes
    // with it; nothing made, it stays; refused, it stays and says why. A blank name makes nothing.
    void newFolder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("chosenAfter");
        QTest::addColumn<QString>("snack");
        QTest::newRow("made") << u"made"_qs << 1 << QString();
        QTest::newRow("nothing made") << u"none"_qs << 0 << QString();
        QTest::newRow("refused") << u"refused"_qs << 0 << u"Exception: HTTP 409"_qs;
    }
    void newFolder()
    {
        QFETCH(QString, answer);
        QFETCH(int, chosenAfter);
        QFETCH(QString, snack);
        outcome = answer;
        open(u"jazz"_qs);
        askForName();
        QCOMPARE(prompt()->property("title").toString(), u"New folder"_qs);
        QCOMPARE(nameField()->property("text").toString(), QString());
        type(u"  Field notes "_qs);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_VERIFY(!opened(prompt()));
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), (std::pair<QString, std::optional<QString>>{u"Field notes"_qs, u"jazz"_qs}));
        QTRY_COMPARE(chosen(), chosenAfter);
        if (chosenAfter > 0) {
            QTRY_VERIFY(!opened(sheet()));
            QCOMPARE(result().toString(), u"new-1"_qs);
            return;
        }
        if (!snack.isEmpty())
            QTRY_COMPARE(scene->text(u"snackText"_qs), snack);
        QTest::qWait(100);
        QVERIFY(opened(sheet()));
        QCOMPARE(dismissed(), 0);
        QVERIFY(scene->item(u"folderPickerNewFolder"_qs)->isEnabled());
    }

    // A name of spaces, Cancel and Escape make nothing, and the sheet stays open.
    void noNameMakesNoFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("closeBy"); // "ok", "enter", "cancel", "escape"
        QTest::newRow("spaces, OK") << u"   "_qs << u"ok"_qs;
        QTest::newRow("spaces, Enter") << u"  "_qs << u"enter"_qs;
        QTest::newRow("a name, Cancel") << u"Kept"_qs << u"cancel"_qs;
        QTest::newRow("a name, Escape") << u"Kept"_qs << u"escape"_qs;
    }
    void noNameMakesNoFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, closeBy);
        open(QVariant());
        askForName();
        type(typed);
        if (closeBy == u"ok")
            QVERIFY(scene->click(u"folderNameOk"_qs));
        else if (closeBy == u"cancel")
            QVERIFY(scene->click(u"folderNameCancel"_qs));
        else
            QTest::keyClick(window(), closeBy == u"enter" ? Qt::Key_Return : Qt::Key_Escape);
        QTRY_VERIFY(!opened(prompt()));
        QTest::qWait(150);
        QVERIFY(asked.isEmpty());
        QVERIFY(opened(sheet()));
        QCOMPARE(chosen() + dismissed(), 0);
    }

    // The prompt on its own (renaming): the initial text, at most 100 characters, the trimmed answer
    // once per opening, undefined for Cancel.
    void thePromptOnItsOwn()
    {
        QObject *rename = scene->root()->findChild<QObject *>(u"renamePrompt"_qs);
        QVERIFY(QMetaObject::invokeMethod(rename, "ask", Q_ARG(QString, u"Rename folder"_qs), Q_ARG(QString, u"Old name"_qs)));
        QTRY_VERIFY(opened(rename));
        QQuickItem *field = findItem(qobject_cast<QQuickItem *>(rename->property("contentItem").value<QObject *>()),
                                     u"folderNameField"_qs);
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), u"Old name"_qs);
        QTRY_VERIFY(field->hasActiveFocus());
        field->setProperty("text", QString());
        type(QString(120, u'x'));
        QCOMPARE(field->property("text").toString().size(), 100);
        field->setProperty("text", u"  New name  "_qs);
        QTest::keyClick(window(), Qt::Key_Return);
        QTRY_COMPARE(scene->root()->property("names").toInt(), 1);
        QCOMPARE(scene->root()->property("named").toString(), u"New name"_qs);
        QTest::qWait(100);
        QCOMPARE(scene->root()->property("names").toInt(), 1);

        QVERIFY(QMetaObject::invokeMethod(rename, "ask", Q_ARG(QString, u"Rename folder"_qs), Q_ARG(QString, u"Old name"_qs)));
        QTRY_VERIFY(opened(rename));
        QVERIFY(QMetaObject::invokeMethod(rename, "reject"));
        QTRY_COMPARE(scene->root()->property("names").toInt(), 2);
        QVERIFY(!scene->root()->property("named").isValid() || scene->root()->property("named").isNull());
    }

    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            window()->setColor(theme->theme().scaffoldBackground);
            const QString suffix = dark ? u"-dark.png"_qs : u"-light.png"_qs;
            open(u"jazz"_qs);
            QVERIFY(saveScreenshot(window(), shots, u"folder-picker"_qs + suffix, 600));
            askForName();
            type(u"Field notes"_qs);
            QVERIFY(saveScreenshot(window(), shots, u"folder-name-prompt"_qs + suffix, 600));
            QVERIFY(scene->click(u"folderNameCancel"_qs));
            QTRY_VERIFY(!opened(prompt()));
            QVERIFY(QMetaObject::invokeMethod(sheet(), "close"));
            QTRY_VERIFY(!sheet()->property("visible").toBool()); // gone, not only on its way out
        }
        // A row the arrows moved to, with the keys' mark, at the narrowest and the widest width.
        QVERIFY(showFocusMarks(window()));
        open(u"jazz"_qs);
        QTest::keyClick(window(), Qt::Key_Down);
        QTest::keyClick(window(), Qt::Key_Down);
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            window()->setColor(theme->theme().scaffoldBackground);
        };
        QVERIFY(saveAtWidthsAndThemes(window(), shots, u"folder-picker-focus"_qs, themed, scene->root(), 600));
    }
};

QTEST_MAIN(TestFolderPickerSheet)
#include "tst_folder_picker_sheet.moc"
