// The folders and library holders against the stand-in's library: a tree made, moved and deleted, a
// move into its own subtree refused with the server's reason, a lift that brings recordings up, and
// a delete that takes them along.
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "services/RecordingsApi.h"

#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonObject>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

class TestFoldersStandin : public QObject
{
    Q_OBJECT

    StandinServer server_;
    std::optional<StandinRecordings> library_;
    std::optional<QString> token_;
    std::unique_ptr<RecordingsLibraryNotifier> recordings_;
    std::unique_ptr<FoldersNotifier> folders_;

    QJsonObject recording(const QString &id, std::optional<QString> folder) const
    {
        QJsonObject r{{u"id"_s, id}, {u"startedAt"_s, u"2026-12-01T10:00:00.000Z"_s}, {u"trackTitle"_s, id}};
        if (folder) r.insert(u"folderId"_s, *folder);
        return r;
    }
    std::optional<QString> folderOf(const QString &recordingId) const
    {
        for (const Recording &r : recordings_->state().recordings)
            if (r.id == recordingId) return r.folderId;
        return u"<missing>"_s;
    }
    bool has(const QString &recordingId) const { return folderOf(recordingId) != u"<missing>"_s; }

private slots:
    void initTestCase()
    {
        QVERIFY(server_.start());
        library_ = installRecordingRoutes(server_, {installMediaRoutes(server_), false});
    }

    void init()
    {
        static int account = 0;
        token_ = u"folders-%1"_s.arg(++account);
        const auto api = [this] {
            auto a = std::make_shared<RecordingsApi>(server_.baseUrl(), nullptr);
            a->setBearerToken(token_);
            return a;
        };
        recordings_ = std::make_unique<RecordingsLibraryNotifier>(
            RecordingsLibraryDependencies{api, [this] { return token_; }, {}, QString()});
        RecordingsLibraryNotifier *lib = recordings_.get();
        folders_ = std::make_unique<FoldersNotifier>(FoldersDependencies{api, [this] { return token_; }, [lib] { return lib; }});
    }

    void aTreeIsMadeMovedAndRefusedACycle()
    {
        const auto jazz = await(folders_->create(u"Jazz"_s, std::nullopt));
        QVERIFY(jazz);
        const auto live = await(folders_->create(u"Live sets"_s, jazz->id));
        const auto late = await(folders_->create(u"Late"_s, live->id));
        QCOMPARE(folders_->state().pathLabel(late->id), u"Jazz › Live sets › Late"_s);

        // Into its own subtree: the server refuses, the reason reaches the caller, the tree stays.
        QString reason;
        try {
            await(folders_->move(jazz->id, late->id));
        } catch (const std::exception &e) {
            reason = folderErrorReason(errorText(e), u"Could not save folder"_s);
        }
        QCOMPARE(reason, u"Cannot move a folder into itself"_s);
        QCOMPARE(folders_->state().pathLabel(late->id), u"Jazz › Live sets › Late"_s);

        // Up to the top level, and a rename; each reloads the tree.
        await(folders_->move(live->id, std::nullopt));
        QCOMPARE(folders_->state().pathLabel(late->id), u"Live sets › Late"_s);
        await(folders_->rename(live->id, u"Sessions"_s));
        QCOMPARE(folders_->state().pathLabel(late->id), u"Sessions › Late"_s);
        QCOMPARE(folders_->state().children(std::nullopt).size(), 2);

        // A sibling of the same name is the server's to refuse.
        QString clash;
        try {
            await(folders_->create(u"jazz"_s, std::nullopt));
        } catch (const std::exception &e) {
            clash = folderErrorReason(errorText(e), u"Could not save folder"_s);
        }
        QCOMPARE(clash, u"A folder with this name already exists"_s);
    }

    void deletingLiftsOrTakesTheRecordings()
    {
        const auto outer = await(folders_->create(u"Outer"_s, std::nullopt));
        const auto inner = await(folders_->create(u"Inner"_s, outer->id));
        const auto gone = await(folders_->create(u"Gone"_s, std::nullopt));
        library_->add(*token_, recording(u"in-outer"_s, outer->id));
        library_->add(*token_, recording(u"in-inner"_s, inner->id));
        library_->add(*token_, recording(u"in-gone"_s, gone->id));
        library_->add(*token_, recording(u"at-top"_s, std::nullopt));
        await(recordings_->load());
        QCOMPARE(folderOf(u"in-inner"_s), std::optional(inner->id));

        // Lift: the folder goes, its recordings and its child folder move up to its parent (the top).
        QCOMPARE(await(folders_->remove(outer->id, false)), 0);
        QVERIFY(!folders_->state().byId(outer->id));
        QCOMPARE(folders_->state().byId(inner->id)->parentId, std::nullopt);
        // The library was reloaded after the folders.
        QCOMPARE(folderOf(u"in-outer"_s), std::nullopt);
        QCOMPARE(folderOf(u"in-inner"_s), std::optional(inner->id));

        // Delete: the recordings go too, and the library shows it.
        QCOMPARE(await(folders_->remove(gone->id, true)), 1);
        QVERIFY(!has(u"in-gone"_s));
        QVERIFY(has(u"at-top"_s));
        QCOMPARE(recordings_->state().recordings.size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestFoldersStandin)
#include "tst_folders_standin.moc"
