// The recording editor from the real QML offscreen, over the app's container against the stand-in,
// whose library keeps a real WAV made by ffmpeg and answers its waveform and crops from the decoded
// audio; the preview plays in the real player (libmpv, null output). What a save sends, a save while
// signed out, a crop's range and the reload after it, a crop of the start only, and the rules of the
// fine-tune window and the time texts. Under Xvfb the "screenshots" run saves the editor with its
// waveform in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/RecordingEditModel.h"
#include "quillon/providers/Quillon.h"
#include "services/RecordingsApi.h"
#include "theme/AppTheme.h"

#include "GoingBack.h"
#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "StandinAudio.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QGuiApplication>
#include <QProcess>
#include <QStyleHints>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 20000;
const QString kToken = u"editor-account"_s;
// The audio lasts ten seconds; the time stamps of the recording say eight, as a capture's may.
constexpr double kAudioSeconds = 10;
constexpr int kStampedSeconds = 8;

const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core
Item {
    id: top
    width: 720; height: 1100
    required property var container
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    ScreenStack {
        id: nav
        objectName: "navigator"
        anchors.fill: parent
        container: top.container
    }
    Component { id: home; Item { objectName: "home" } }
    Component.onCompleted: nav.stackView.push(home)
    KeyboardFocusMark { window: Window.window }
}
)";

} // namespace

class TestRecordingEditor : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinRecordings> library;
    QTemporaryDir dir;
    QByteArray wav;
    std::unique_ptr<QTemporaryDir> prefs;
    std::unique_ptr<Container> container;
    std::unique_ptr<QmlScene> scene;

    QObject *navigator() { return scene->root()->findChild<QObject *>(u"navigator"_s); }
    QString topName()
    {
        auto *top = navigator()->property("currentItem").value<QQuickItem *>();
        return top ? top->objectName() : QString();
    }
    RecordingEditModel *editor()
    {
        QQuickItem *screen = scene->item(u"recordingEditScreen"_s);
        return screen ? qobject_cast<RecordingEditModel *>(screen->property("model").value<QObject *>()) : nullptr;
    }
    RecordingTrimModel *trim() { return editor() ? editor()->trim() : nullptr; }
    bool shown(const QString &name)
    {
        QQuickItem *found = scene->item(name);
        return found && found->isVisible();
    }
    void click(const QString &name) { QVERIFY2(scene->click(name), qPrintable(name)); }
    void tap(const QString &name)
    {
        QQuickItem *target = scene->item(name);
        QVERIFY2(target && target->isVisible(), qPrintable(name));
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    static QByteArray makeWav(const QString &path)
    {
        // A swelling and fading tone, so that the waveform has a shape to show.
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"aevalsrc=0.9*sin(2*PI*330*t)*(0.15+0.85*abs(sin(PI*t/3.3))):s=22050:d=%1"_s.arg(kAudioSeconds),
                                   u"-c:a"_s, u"pcm_s16le"_s, path});
        if (!ffmpeg.waitForFinished(20000) || ffmpeg.exitCode() != 0)
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Uploads the WAV as `id` through the app's own client and answers the recording as the library lists it.
    Recording upload(const QString &id, RecordingSource source, const QStringList &tags = {u"live"_s})
    {
        Recording r;
        r.id = id;
        r.source = source;
        r.trackTitle = u"Evening set"_s;
        r.artist = source == RecordingSource::Mic ? QString() : u"The Loopbacks"_s;
        r.album = source == RecordingSource::Mic ? QString() : u"Localhost"_s;
        r.stationName = source == RecordingSource::Stream ? u"Loopback FM"_s : QString();
        r.description = u"From the late show."_s;
        r.tags = tags;
        r.codec = u"WAV"_s;
        r.startedAt = QDateTime(QDate(2026, 12, 1), QTime(20, 0), Qt::UTC);
        r.endedAt = r.startedAt.addSecs(kStampedSeconds);
        auto bytes = std::make_shared<QBuffer>();
        bytes->setData(wav);
        bytes->open(QIODevice::ReadOnly);
        await(container->recordingsApi()->uploadStream(kToken, r, bytes, wav.size(), id + u".wav"_s));
        await(container->recordingsLibrary().load());
        for (const Recording &listed : container->recordingsLibrary().state().recordings)
            if (listed.id == id)
                return listed;
        qWarning() << "the upload is not listed";
        return r;
    }

    void open(const Recording &recording)
    {
        QVariant pushed;
        const QVariantMap properties{{u"recording"_s, QVariant::fromValue(recording)}};
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QString, u"RecordingEditScreen"_s), Q_ARG(QVariant, properties)));
        QTRY_COMPARE(topName(), u"recordingEditScreen"_s);
        QVERIFY(editor());
        QTRY_VERIFY_WITH_TIMEOUT(!trim()->loading(), kWaitMs);
    }
    void openLoaded(const Recording &recording)
    {
        open(recording);
        QCOMPARE(trim()->loadError(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(trim()->waveform().has_value(), kWaitMs);
    }
    // Opened, and the preview used once, so the length is the audio's own.
    void openPreviewed(const Recording &recording)
    {
        openLoaded(recording);
        QVERIFY(await(trim()->ensurePlayer()));
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(trim()->durationValue() - kAudioSeconds) < 0.05, kWaitMs);
    }
    QList<RecordedRequest> sent(const QByteArray &method, const QByteArray &path)
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requestsTo(path))
            if (r.method == method)
                out << r;
        return out;
    }
    static QJsonObject body(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }
    int listsAfter(qsizetype index)
    {
        const QList<RecordedRequest> all = server.requests();
        int n = 0;
        for (qsizetype i = index + 1; i < all.size(); ++i)
            n += all[i].method == "GET" && all[i].path == "/api/recordings";
        return n;
    }
    qsizetype indexOf(const QByteArray &method, const QByteArray &path)
    {
        const QList<RecordedRequest> all = server.requests();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].method == method && all[i].path == path)
                return i;
        return -1;
    }
    double keptSeconds(const QString &id)
    {
        const auto bytes = library->audio(kToken, id);
        QString error;
        const auto facts = bytes ? readAudio(*bytes, &error) : std::nullopt;
        return facts ? facts->seconds() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        const StandinMedia media = installMediaRoutes(server);
        library = installRecordingRoutes(server, {media, false});
        wav = makeWav(dir.filePath(u"swell.wav"_s));
        QVERIFY(!wav.isEmpty());
    }
    void init()
    {
        prefs = std::make_unique<QTemporaryDir>();
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(prefs->filePath(u"prefs.ini"_s));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.audioOutput = u"null"_s;
        o.recordingsFolder = prefs->filePath(u"recordings"_s);
        container = std::make_unique<Container>(std::move(o));
        QuillonNotifier &account = container->quillon().store();
        await(account.hydrate());
        account.setOidcTokens(kToken, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_s);
        scene = std::make_unique<QmlScene>(QSize(720, 1100));
        QVERIFY(scene->load(kScene, {{u"container"_s, QVariant::fromValue<QObject *>(container.get())}}));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        server.clearRequests();
    }
    void cleanup()
    {
        scene.reset();
        if (container)
            await(container->audioPlayer().stop());
        container.reset();
        prefs.reset();
    }

    // Opening the editor leaves what plays alone, with the length from the recording's own stamps; the
    // first use of the preview loads it, and the length becomes the audio's (the end follows it).
    void openingLeavesThePlayerAlone()
    {
        const Recording other = upload(u"rec-playing"_s, RecordingSource::Upload);
        const Recording r = upload(u"rec-quiet"_s, RecordingSource::Stream);
        AudioNotifier &audio = container->audioPlayer();
        await(audio.playRecording(other, container->recordingsApi()->audioUrl(kToken, other.id), QList<Recording>{other}));
        QTRY_COMPARE_WITH_TIMEOUT(audio.state().status, PlayStatus::playing, kWaitMs);

        open(r);
        QTRY_VERIFY_WITH_TIMEOUT(trim()->waveform().has_value(), kWaitMs);
        QCOMPARE(trim()->duration(), std::optional<double>(kStampedSeconds));
        QCOMPARE(trim()->trimEnd(), double(kStampedSeconds));
        QTest::qWait(300);
        QCOMPARE(audio.state().recording->id, other.id);
        QCOMPARE(audio.state().status, PlayStatus::playing);
        // Leaving unused: it still plays.
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(topName(), u"home"_s);
        QTest::qWait(300);
        QCOMPARE(audio.state().recording->id, other.id);
        QCOMPARE(audio.state().status, PlayStatus::playing);

        open(r);
        tap(u"trimPlayPause"_s);
        QTRY_VERIFY_WITH_TIMEOUT(audio.state().recording && audio.state().recording->id == r.id, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(audio.state().status, PlayStatus::playing, kWaitMs);
        QTRY_VERIFY(trim()->previewPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(*trim()->duration() - kAudioSeconds) < 0.2, kWaitMs);
        QCOMPARE(trim()->trimEnd(), *trim()->duration());
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(audio.state().status, PlayStatus::stopped); // the preview goes with the editor
    }

    // Every way back asks before edits go: "Keep editing" stays with the edit, "Discard" leaves without
    // sending anything; with nothing edited (or the edit undone) the editor closes without asking.
    void unsavedEditsAskBeforeLeaving_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("edit");
        QTest::newRow("arrow, title") << u"arrow"_s << u"title"_s;
        QTest::newRow("escape, artist") << u"escape"_s << u"artist"_s;
        QTest::newRow("alt+left, a tag removed") << u"alt+left"_s << u"removeTag"_s;
        QTest::newRow("mouse back, a tag typed") << u"mouse back"_s << u"tagInput"_s;
    }
    void unsavedEditsAskBeforeLeaving()
    {
        QFETCH(QString, how);
        QFETCH(QString, edit);
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        static int uploads = 0;
        const QString id = u"rec-discard-%1"_s.arg(++uploads);
        const Recording r = upload(id, RecordingSource::Stream);
        const auto back = [&] {
            QQuickItem *arrow = nullptr;
            for (QQuickItem *b : findItems(window->contentItem(), u"backButton"_s))
                if (b->isVisible())
                    arrow = b;
            // Two presses on the same spot at once would be a double click, which no button takes as two.
            QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
            goBack(window, how, arrow, QPoint(360, 700));
        };
        open(r);
        back(); // nothing edited
        QTRY_COMPARE(topName(), u"home"_s);

        open(r);
        if (edit == u"removeTag")
            click(u"removeTag_live"_s);
        else
            QVERIFY(editor()->setProperty(edit.toLatin1(), u"Changed"_s));
        QVERIFY(editor()->edited());
        back();
        QTRY_VERIFY(shown(u"choice_discard"_s));
        QCOMPARE(topName(), u"recordingEditScreen"_s);
        click(u"choice_keep"_s);
        QTRY_VERIFY(!shown(u"choice_discard"_s));
        QCOMPARE(topName(), u"recordingEditScreen"_s);
        QVERIFY(editor()->edited());
        back();
        QTRY_VERIFY(shown(u"choice_discard"_s));
        click(u"choice_discard"_s);
        QTRY_COMPARE(topName(), u"home"_s);
        QCOMPARE(sent("PATCH", "/api/recordings/" + id.toUtf8()).size(), 0);

        // An edit taken back again is no edit.
        open(r);
        if (edit != u"removeTag") {
            const QVariant was = editor()->property(edit.toLatin1());
            QVERIFY(editor()->setProperty(edit.toLatin1(), u"Changed"_s));
            QVERIFY(editor()->edited());
            QVERIFY(editor()->setProperty(edit.toLatin1(), was));
            QVERIFY(!editor()->edited());
        }
        back();
        QTRY_COMPARE(topName(), u"home"_s);
        QVERIFY(!shown(u"choice_discard"_s));
    }

    // The form's texts, tags and folder go in one PATCH, then the list reloads and the editor closes.
    void detailsTagsAndFolderAreSaved()
    {
        const QString folderId = await(container->folders().create(u"Evenings"_s, std::nullopt))->id;
        await(container->folders().load());
        const Recording r = upload(u"rec-save"_s, RecordingSource::Stream);
        await(container->recordingsApi()->updateMetadata(kToken, r.id, {.folderId = folderId}));
        Recording inFolder = r;
        inFolder.folderId = folderId;
        server.clearRequests();
        open(inFolder);
        QCOMPARE(scene->text(u"folderLabel"_s), u"Evenings"_s);
        QVERIFY(shown(u"stationField"_s) && shown(u"artistField"_s) && !shown(u"addSongDetails"_s));

        RecordingEditModel *m = editor();
        m->setProperty("title", u"  Late set  "_s);
        m->swapArtistTitle();
        m->swapArtistTitle(); // twice: both as they were
        QCOMPARE(m->property("artist").toString(), u"The Loopbacks"_s);
        m->setProperty("tagInput", u" live "_s);
        click(u"addTagButton"_s);
        QCOMPARE(m->tags(), QStringList{u"live"_s}); // already there: nothing added, the input cleared
        QCOMPARE(m->property("tagInput").toString(), QString());
        m->addTag(u"Live"_s);
        m->addTag(u"jazz"_s);
        QTRY_VERIFY(shown(u"tagChip_Live"_s));
        click(u"removeTag_live"_s);
        QCOMPARE(m->tags(), (QStringList{u"Live"_s, u"jazz"_s}));

        // The top level, chosen in the folder picker, from the row with the folder icon.
        QQuickItem *folderIcon = findItem(scene->item(u"folderRow"_s), u"folderRowIcon"_s);
        QVERIFY(folderIcon);
        QCOMPARE(folderIcon->property("iconName").toString(), u"folder"_s);
        click(u"folderRow"_s);
        QObject *sheet = scene->item(u"recordingEditScreen"_s)->findChild<QObject *>(u"folderPickerSheet"_s);
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        click(u"folderPickerRow_0"_s);
        QTRY_COMPARE(scene->text(u"folderLabel"_s), u"Recordings (top level)"_s);

        click(u"saveButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(topName(), u"home"_s, kWaitMs);
        const QList<RecordedRequest> patches = sent("PATCH", "/api/recordings/rec-save");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].body, QByteArray(R"({"folderId":null,"trackTitle":"Late set","artist":"The Loopbacks",)"
                                             R"("album":"Localhost","stationName":"Loopback FM",)"
                                             R"("description":"From the late show.","tags":["Live","jazz"]})"));
        // The reload is sent as the editor closes: wait until the server has seen it.
        QTRY_COMPARE(listsAfter(indexOf("PATCH", "/api/recordings/rec-save")), 1);
        QJsonObject stored;
        for (const QJsonObject &r : library->recordings(kToken))
            if (r.value(u"id").toString() == u"rec-save")
                stored = r;
        QCOMPARE(stored.value(u"trackTitle").toString(), u"Late set"_s);
        QVERIFY(!stored.contains(u"folderId"));
        // Leaving the editor stops the preview.
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::stopped, kWaitMs);
    }

    // Without a folder pick no folder is sent; a microphone take hides its song details and station.
    void aMicTakeSavesWithoutAFolder()
    {
        const Recording r = upload(u"rec-mic"_s, RecordingSource::Mic, {});
        openLoaded(r);
        QVERIFY(shown(u"addSongDetails"_s) && !shown(u"artistField"_s) && !shown(u"stationField"_s));
        click(u"addSongDetails"_s);
        QTRY_VERIFY(shown(u"artistField"_s) && shown(u"albumField"_s));
        click(u"saveButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(topName(), u"home"_s, kWaitMs);
        const QList<RecordedRequest> patches = sent("PATCH", "/api/recordings/rec-mic");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].body, QByteArray(R"({"trackTitle":"Evening set","artist":"","album":"",)"
                                             R"("stationName":"","description":"From the late show.","tags":[]})"));
    }

    // The library does nothing without a token; the editor says so and keeps the input.
    // The recording is the account's: a sign-out takes the editor away at once, with what it showed,
    // and nothing is saved for anybody.
    void aSignOutClosesTheEditor()
    {
        const Recording r = upload(u"rec-out"_s, RecordingSource::Upload);
        openLoaded(r);
        editor()->setProperty("title", u"Changed"_s);
        container->quillon().store().clearOidcTokens();
        QCOMPARE(topName(), u"home"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!scene->item(u"recordingEditScreen"_s), kWaitMs);
        QTest::qWait(100);
        QVERIFY(sent("PATCH", "/api/recordings/rec-out").isEmpty());
    }

    // Opened while signed out: no preview, and the reason in its place.
    void signedOutThereIsNothingToTrim()
    {
        const Recording r = upload(u"rec-none"_s, RecordingSource::Upload);
        container->quillon().store().clearOidcTokens();
        open(r);
        QCOMPARE(trim()->loadError(), u"Not logged in."_s);
        QVERIFY(shown(u"trimMessage"_s) && !shown(u"trimPanel"_s) && !shown(u"cropButton"_s));
        QCOMPARE(scene->text(u"trimMessage"_s), u"Not logged in."_s);
    }

    // Leaving before the preview has loaded: the load ends quietly and the player stops.
    void closingWhileLoadingIsSafe()
    {
        const Recording r = upload(u"rec-away"_s, RecordingSource::Upload);
        QVariant pushed;
        const QVariantMap properties{{u"recording"_s, QVariant::fromValue(r)}};
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed),
                                          Q_ARG(QString, u"RecordingEditScreen"_s), Q_ARG(QVariant, properties)));
        QTRY_COMPARE(topName(), u"recordingEditScreen"_s);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(topName(), u"home"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!scene->item(u"recordingEditScreen"_s), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::stopped, kWaitMs);
    }

    // The chosen range goes to the server as reals, the list reloads and the preview is the new audio.
    void aCropSendsItsRangeAndReloads()
    {
        const Recording r = upload(u"rec-crop"_s, RecordingSource::Stream);
        openLoaded(r);
        QVERIFY(!scene->item(u"cropButton"_s)->isEnabled()); // the whole recording chosen
        QTRY_VERIFY(scene->item(u"trimRangeBar"_s)->property("peaks").toList().size() == RecordingsApi::kWaveformBuckets);

        trim()->setTrim(2.5, 7.25);
        QTRY_VERIFY(scene->item(u"cropButton"_s)->isEnabled());
        click(u"cropButton"_s);
        QTRY_VERIFY(shown(u"cropDialogText"_s));
        QCOMPARE(scene->text(u"cropDialogText"_s),
                 u"Trim this recording to 0:03\u20130:07 (0:05)?\n\nThis replaces the original and can't be undone."_s);
        click(u"cropConfirm"_s);

        QTRY_COMPARE_WITH_TIMEOUT(scene->text(u"snackText"_s), u"Recording cropped"_s, kWaitMs);
        const QList<RecordedRequest> crops = sent("POST", "/api/recordings/rec-crop/crop");
        QCOMPARE(crops.size(), 1);
        QCOMPARE(crops[0].body, QByteArray(R"({"startSec":2.5,"endSec":7.25})"));
        QTRY_COMPARE(listsAfter(indexOf("POST", "/api/recordings/rec-crop/crop")), 1);
        // The preview and the waveform are loaded again, from the cut audio; the waveform's request
        // leaves as the notice shows, so the server may not have it yet.
        QTRY_COMPARE(sent("GET", "/api/recordings/rec-crop/waveform").size(), 2);
        QTRY_VERIFY(!trim()->cropping());
        QCOMPARE(trim()->trimStart(), 0.0);
        QVERIFY2(std::abs(*trim()->duration() - 4.75) < 0.05, qPrintable(QString::number(*trim()->duration())));
        QCOMPARE(trim()->trimEnd(), *trim()->duration());
        QVERIFY(std::abs(keptSeconds(r.id) - 4.75) < 0.01);
        QVERIFY(!shown(u"busyLayer"_s));
    }

    // The time stamps say eight seconds, the audio has ten: until the preview is used the stamps give
    // the length; moving a handle loads it, the end left where it was follows the audio's ten seconds,
    // and trimming the start keeps all of them.
    void trimmingOnlyTheStartKeepsTheTail()
    {
        const Recording r = upload(u"rec-tail"_s, RecordingSource::Stream);
        QCOMPARE(r.duration()->count(), kStampedSeconds * 1000);
        openLoaded(r);
        QCOMPARE(*trim()->duration(), double(kStampedSeconds));
        QCOMPARE(scene->item(u"trimDuration"_s)->property("text").toString(), u"0:08"_s);

        trim()->setTrim(3, trim()->trimEnd());
        QTRY_VERIFY_WITH_TIMEOUT(container->audioPlayer().state().durationSeconds() > 0, kWaitMs);
        const double length = container->audioPlayer().state().durationSeconds();
        QVERIFY2(std::abs(length - kAudioSeconds) < 0.05, qPrintable(QString::number(length)));
        QTRY_COMPARE(*trim()->duration(), std::round(length * 1000) / 1000);
        QCOMPARE(scene->item(u"trimDuration"_s)->property("text").toString(), u"0:10"_s);
        const double end = trim()->trimEnd();
        QCOMPARE(end, *trim()->duration());
        QCOMPARE(trim()->trimStart(), 3.0);
        click(u"cropButton"_s);
        QTRY_VERIFY(shown(u"cropConfirm"_s));
        click(u"cropConfirm"_s);
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(u"snackText"_s), u"Recording cropped"_s, kWaitMs);
        const QList<RecordedRequest> crops = sent("POST", "/api/recordings/rec-tail/crop");
        QCOMPARE(crops.size(), 1);
        QCOMPARE(body(crops[0]).value(u"startSec").toDouble(), 3.0);
        QCOMPARE(body(crops[0]).value(u"endSec").toDouble(), end);
        QVERIFY2(std::abs(keptSeconds(r.id) - (kAudioSeconds - 3)) < 0.01, qPrintable(QString::number(keptSeconds(r.id))));
    }

    // A failed crop is reported and leaves the selection as it was.
    void aFailedCropKeepsTheSelection()
    {
        const Recording r = upload(u"rec-fail"_s, RecordingSource::Upload);
        openLoaded(r);
        trim()->setTrim(1, 4);
        server.script("POST", "/api/recordings/rec-fail/crop", StandinResponse::json(R"({"error":"busy"})", 503));
        click(u"cropButton"_s);
        QTRY_VERIFY(shown(u"cropConfirm"_s));
        click(u"cropConfirm"_s);
        QTRY_COMPARE_WITH_TIMEOUT(scene->text(u"snackText"_s), u"Failed to crop: Exception: HTTP 503"_s, kWaitMs);
        QCOMPARE(trim()->trimStart(), 1.0);
        QCOMPARE(trim()->trimEnd(), 4.0);
        QVERIFY(!trim()->cropping());
        QVERIFY(std::abs(keptSeconds(r.id) - kAudioSeconds) < 0.01);
    }

    // The fine-tune panel opens on the chosen handle and skips by one second there.
    void fineTuneOpensAroundTheHandle()
    {
        const Recording r = upload(u"rec-fine"_s, RecordingSource::Upload);
        openPreviewed(r);
        trim()->setTrim(1.5, 9);
        QQuickItem *end = scene->item(u"trimEndLabel"_s);
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, end->mapToScene(QPointF(end->width() / 2, 8)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"fineTunePanel"_s), kWaitMs);
        QCOMPARE(scene->text(u"fineTuneTitle"_s), u"Fine-tune end"_s);
        QCOMPARE(trim()->windowFrom(), 4.0);
        QCOMPARE(trim()->windowTo(), 10.0);
        QCOMPARE(trim()->skipSeconds(), 1);
        // The preview waits at the window's start.
        QCOMPARE(trim()->headReal(), 4.0);
        QCOMPARE(container->audioPlayer().state().status, PlayStatus::paused);
        trim()->setFineTune(12); // clamped to the end
        QCOMPARE(trim()->trimEnd(), *trim()->duration());
        trim()->setFineTune(1); // never before the start
        QCOMPARE(trim()->trimEnd(), 1.5);
        click(u"fineTuneClose"_s);
        QTRY_VERIFY(!shown(u"fineTunePanel"_s));
        QCOMPARE(trim()->skipSeconds(), 15);
    }

    // Play, then pause while the playhead is dragged: it parks where it was dragged to. Seeks stay
    // inside the recording and keep a paused preview paused.
    void thePreviewPlaysAndParks()
    {
        const Recording r = upload(u"rec-play"_s, RecordingSource::Upload);
        openLoaded(r);
        AudioNotifier &audio = container->audioPlayer();
        tap(u"trimPlayPause"_s);
        QTRY_VERIFY(trim()->previewPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(audio.state().status, PlayStatus::playing, kWaitMs);
        trim()->scrubTo(6.5);
        tap(u"trimPlayPause"_s);
        QVERIFY(!trim()->previewPlaying());
        QCOMPARE(*trim()->parkedHead(), 6.5);
        QCOMPARE(trim()->headReal(), 6.5);
        QTRY_COMPARE_WITH_TIMEOUT(audio.state().status, PlayStatus::paused, kWaitMs);
        await(trim()->commitScrub(6.5));
        QCOMPARE(trim()->scrubVariant(), QVariant());

        await(trim()->seekTo(kAudioSeconds + 20));
        QCOMPARE(trim()->headReal(), *trim()->duration());
        await(trim()->seekTo(-4));
        QCOMPARE(trim()->headReal(), 0.0);
        QCOMPARE(audio.state().status, PlayStatus::paused);
        QVERIFY(!trim()->previewPlaying());
    }

    // The trim bar's handles and playhead move by hand, in small steps as a pointer does.
    void theBarsAreDraggedByHand()
    {
        const Recording r = upload(u"rec-drag"_s, RecordingSource::Upload);
        openPreviewed(r);
        trim()->setTrim(2, 8);
        await(trim()->seekTo(5));
        QQuickItem *paint = findItem(scene->item(u"trimRangeBar"_s), u"timelinePaint"_s);
        QVERIFY(paint);
        const double length = *trim()->duration();
        const double y = paint->property("trackHeight").toDouble() / 2;
        const auto at = [&](double seconds) { return paint->mapToScene(QPointF(seconds / length * paint->width(), y)).toPoint(); };
        const auto drag = [&](double from, double to) {
            QTest::mousePress(&scene->window(), Qt::LeftButton, {}, at(from));
            const double step = to > from ? 0.05 : -0.05;
            for (double t = from + step; (to - t) * step > 0; t += step)
                QTest::mouseMove(&scene->window(), at(t));
            QTest::mouseMove(&scene->window(), at(to));
            QTest::mouseRelease(&scene->window(), Qt::LeftButton, {}, at(to));
        };
        drag(2, 3);
        QVERIFY2(std::abs(trim()->trimStart() - 3) < 0.1, qPrintable(QString::number(trim()->trimStart())));
        QCOMPARE(trim()->trimEnd(), 8.0);
        drag(8, 12); // past the end: held at the end
        QCOMPARE(trim()->trimEnd(), length);
        QVERIFY(scene->item(u"cropButton"_s)->isEnabled());
        drag(5, 6.5);
        QTRY_VERIFY(trim()->scrubVariant().isNull());
        QVERIFY2(std::abs(trim()->headReal() - 6.5) < 0.1, qPrintable(QString::number(trim()->headReal())));
    }

    // The editor from the keyboard alone: one round of Tab reaches every control of the form and the
    // trim section, each in view and marked, and Shift+Tab goes the same way back. Tab leaves the notes
    // without typing into them, Enter on a time opens its fine-tuning and the arrows move that handle,
    // Space and Enter play and pause the preview (the button keeps the focus through its spinner), and
    // Escape asks before the edit goes.
    void theEditorByKeyboard()
    {
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const Recording r = upload(u"rec-keys"_s, RecordingSource::Stream);
        openPreviewed(r);
        QVERIFY(showFocusMarks(window));
        scene->item(u"titleField"_s)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk walk = walkRound(window);
        QVERIFY2(walk.ok(), qPrintable(walk.text()));
        const QString missing = walk.missing(
            {u"backButton"_s, u"saveButton"_s, u"titleField"_s, u"artistField"_s, u"swapButton"_s, u"albumField"_s,
             u"stationField"_s, u"folderRow"_s, u"notesField"_s, u"removeTag_live"_s, u"tagField"_s,
             u"addTagButton"_s, u"trimStartLabel"_s, u"trimEndLabel"_s, u"trimStartHandle"_s, u"trimEndHandle"_s,
             u"trimPlayhead"_s, u"trimSkipBack"_s, u"playPauseProminent"_s,
             u"trimSkipForward"_s, u"speedButton"_s, u"trimMute"_s, u"trimVolume"_s});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const KeyWalk back = walkRound(window, true);
        QVERIFY2(back.ok(), qPrintable(back.text()));
        QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));

        QVERIFY(tabUntil(window, u"notesField"_s));
        typeKeys(window, u"Late "_s);
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(focusedName(window), u"removeTag_live"_s);
        QCOMPARE(editor()->property("description").toString(), u"Late From the late show."_s);

        QVERIFY(tabUntil(window, u"trimEndLabel"_s));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"fineTunePanel"_s));
        QCOMPARE(scene->text(u"fineTuneTitle"_s), u"Fine-tune end"_s);
        QVERIFY(tabUntil(window, u"fineTuneKeys"_s));
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        const double end = trim()->trimEnd();
        QTest::keyClick(window, Qt::Key_Left, Qt::ShiftModifier);
        QTRY_VERIFY(std::abs(trim()->trimEnd() - (end - 1)) < 1e-6);
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_VERIFY(std::abs(trim()->trimEnd() - (end - 0.9)) < 1e-6);
        QVERIFY(tabUntil(window, u"fineTuneClose"_s, true));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(!shown(u"fineTunePanel"_s));

        QVERIFY(tabUntil(window, u"playPauseProminent"_s));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(trim()->previewPlaying(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!trim()->playerLoading(), kWaitMs);
        QCOMPARE(focusedName(window), u"playPauseProminent"_s);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!trim()->previewPlaying());

        // The edited notes ask on the way out; the dialog answers from the keyboard too.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(shown(u"choice_discard"_s));
        QTRY_VERIFY(tabUntil(window, u"choice_discard"_s));
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(topName(), u"home"_s);
    }

    // Tab reaches the trim bar's handles and its playhead, each marked and in view, and only a key
    // that moves one uses the preview: until then the player is left alone.
    void focusingTheTrimBarLoadsNothing()
    {
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const Recording r = upload(u"rec-focus"_s, RecordingSource::Stream);
        openLoaded(r);
        QVERIFY(showFocusMarks(window));
        AudioNotifier &audio = container->audioPlayer();
        scene->item(u"trimStartLabel"_s)->forceActiveFocus(Qt::TabFocusReason);
        for (const QString &stop : {u"trimStartHandle"_s, u"trimEndHandle"_s, u"trimPlayhead"_s, u"playPauseProminent"_s}) {
            QVERIFY2(tabUntil(window, stop, false, 6), qPrintable(focusedName(window)));
            QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
            QVERIFY2(!visiblePart(window->activeFocusItem()).isEmpty(), qPrintable(stop));
        }
        QVERIFY(tabUntil(window, u"trimStartHandle"_s, true, 6));
        QVERIFY(!audio.state().recording);
        QVERIFY(!trim()->playerLoading());
        QTest::keyClick(window, Qt::Key_Right);
        QTRY_VERIFY_WITH_TIMEOUT(audio.state().recording && audio.state().recording->id == r.id, kWaitMs);
        QCOMPARE(trim()->trimStart(), 1.0);
        QVERIFY(!trim()->previewPlaying());
    }

    // The arrows move the focused handle or the playhead by a second, with Shift by ten, each held
    // inside its neighbours and the recording; the playhead's move seeks the preview.
    void theTrimBarByKeys_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<double>("head");
        // From a selection of 2 to 8 seconds of the ten, the playhead at 5; an end of -1 is the length.
        QTest::newRow("start, right") << u"trimStartHandle"_s << int(Qt::Key_Right) << false << 3.0 << 8.0 << 5.0;
        QTest::newRow("start, shift+left") << u"trimStartHandle"_s << int(Qt::Key_Left) << true << 0.0 << 8.0 << 5.0;
        QTest::newRow("start, up to the end") << u"trimStartHandle"_s << int(Qt::Key_Right) << true << 8.0 << 8.0 << 5.0;
        QTest::newRow("end, left") << u"trimEndHandle"_s << int(Qt::Key_Left) << false << 2.0 << 7.0 << 5.0;
        QTest::newRow("end, shift+right") << u"trimEndHandle"_s << int(Qt::Key_Right) << true << 2.0 << -1.0 << 5.0;
        QTest::newRow("playhead, right") << u"trimPlayhead"_s << int(Qt::Key_Right) << false << 2.0 << 8.0 << 6.0;
        QTest::newRow("playhead, shift+left") << u"trimPlayhead"_s << int(Qt::Key_Left) << true << 2.0 << 8.0 << 0.0;
    }
    void theTrimBarByKeys()
    {
        QFETCH(QString, stop);
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(double, head);
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const Recording r = upload(u"rec-bar-keys"_s, RecordingSource::Upload);
        openPreviewed(r);
        trim()->setTrim(2, 8);
        await(trim()->seekTo(5));
        QVERIFY(showFocusMarks(window));
        scene->item(u"trimStartLabel"_s)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY2(tabUntil(window, stop, false, 6), qPrintable(focusedName(window)));
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTest::keyClick(window, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QTRY_COMPARE(trim()->trimStart(), start);
        QTRY_COMPARE(trim()->trimEnd(), end < 0 ? trim()->durationValue() : end);
        QTRY_VERIFY2(std::abs(trim()->headReal() - head) < 0.05, qPrintable(QString::number(trim()->headReal())));
        QTRY_VERIFY(trim()->scrubVariant().isNull());
        QCOMPARE(focusedName(window), stop);
    }

    void fineTuneWindow_data()
    {
        QTest::addColumn<double>("point");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("to");
        QTest::newRow("shorter than the window") << 0.0 << 4.0 << 0.0 << 4.0;
        QTest::newRow("near the start") << 1.5 << 100.0 << 0.0 << 6.0;
        QTest::newRow("near the end") << 98.0 << 100.0 << 94.0 << 100.0;
        QTest::newRow("in the middle") << 50.0 << 100.0 << 47.0 << 53.0;
        QTest::newRow("at the very end") << 100.0 << 100.0 << 94.0 << 100.0;
    }
    void fineTuneWindow()
    {
        QFETCH(double, point);
        QFETCH(double, duration);
        QFETCH(double, from);
        QFETCH(double, to);
        QCOMPARE(RecordingTrimModel::fineTuneWindow(point, duration), std::make_pair(from, to));
    }

    void timeTexts_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start of a crop") << 12.0 << u"0:12"_s;
        QTest::newRow("end of a crop") << 187.0 << u"3:07"_s;
        QTest::newRow("length of that crop") << 175.0 << u"2:55"_s;
        QTest::newRow("rounded") << 59.6 << u"1:00"_s;
        QTest::newRow("an hour and more") << 3723.0 << u"1:02:03"_s;
        QTest::newRow("never below zero") << -3.0 << u"0:00"_s;
    }
    void timeTexts()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecordingTrimModel::fmt(seconds), text);
    }

    void screenshots()
    {
        const QString shots = screenshotDir();
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        const Recording r = upload(u"rec-shot"_s, RecordingSource::Stream, {u"live"_s, u"jazz"_s});
        openLoaded(r);
        trim()->setTrim(1.8, 8.4);
        await(trim()->seekTo(3.2));
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            scene->window().setColor(theme->theme().scaffoldBackground);
            QVERIFY(saveScreenshot(&scene->window(), shots,
                                   dark ? u"recording-editor-dark.png"_s : u"recording-editor-light.png"_s, 800));
        }
        await(trim()->openFineTune(true));
        QVERIFY(saveScreenshot(&scene->window(), shots, u"recording-editor-fine-tune-dark.png"_s, 800));
        // With the keyboard's focus on a control, at the narrowest and the widest width.
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(showFocusMarks(window));
        scene->item(u"fineTuneKeys"_s)->forceActiveFocus(Qt::TabFocusReason);
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            window->setColor(theme->theme().scaffoldBackground);
        };
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"recording-editor-focus"_s, themed, scene->root()));
        await(trim()->closeFineTune());
        scene->item(u"trimStartHandle"_s)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(saveAtWidthsAndThemes(window, shots, u"recording-editor-trim-focus"_s, themed, scene->root()));
        theme->setThemeMode(AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!theme->isAnimating());
    }
};

QTEST_MAIN(TestRecordingEditor)
#include "tst_recording_editor.moc"
