// The folder picker's rows: the top level first, folders depth first in name order with their
// indentation, the check on the current folder, an excluded folder left out with all below it, and
// server data that loops; the model follows a new tree, and "New folder" reports what the creator did.
#include "core/Async.h"
#include "core/Errors.h"
#include "providers/recordings/FolderPickerModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace Qt::Literals::StringLiterals;

namespace {

RecordingFolder folder(const QString &id, const QString &name, std::optional<QString> parent = {})
{
    return {id, name, std::move(parent)};
}

// music › (jazz › live, Blues), talk; in the server's order, not the shown one.
FolderTree sample()
{
    return FolderTree({folder(u"talk"_s, u"talk"_s), folder(u"live"_s, u"Live"_s, u"jazz"_s),
                       folder(u"jazz"_s, u"jazz"_s, u"music"_s), folder(u"music"_s, u"Music"_s),
                       folder(u"blues"_s, u"Blues"_s, u"music"_s)});
}

// "<indent>:<id or ~>:<name>" plus "*" on the checked row.
QStringList shape(const QList<FolderPickerRow> &rows)
{
    QStringList out;
    for (const FolderPickerRow &row : rows)
        out << u"%1:%2:%3%4"_s.arg(row.indent()).arg(row.id.value_or(u"~"_s), row.name, row.checked ? u"*"_s : QString());
    return out;
}

QStringList shape(const QAbstractItemModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex at = model.index(i, 0);
        const QVariant id = model.data(at, FolderPickerModel::FolderIdRole);
        out << u"%1:%2:%3%4"_s.arg(model.data(at, FolderPickerModel::IndentRole).toInt())
                   .arg(id.isValid() ? id.toString() : u"~"_s, model.data(at, FolderPickerModel::NameRole).toString(),
                        model.data(at, FolderPickerModel::CheckedRole).toBool() ? u"*"_s : QString());
    }
    return out;
}

} // namespace

using OptionalId = std::optional<QString>;
Q_DECLARE_METATYPE(OptionalId)

class TestFolderPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<FolderTree>("tree");
        QTest::addColumn<OptionalId>("current");
        QTest::addColumn<OptionalId>("excluded");
        QTest::addColumn<QStringList>("rows");
        const QString top = u"16:~:Recordings (top level)"_s;
        QTest::newRow("no folders") << FolderTree() << OptionalId() << OptionalId() << QStringList{top + u"*"_s};
        QTest::newRow("depth first, names without regard to case")
            << sample() << OptionalId() << OptionalId()
            << QStringList{top + u"*"_s, u"16:music:Music"_s, u"36:blues:Blues"_s, u"36:jazz:jazz"_s,
                           u"56:live:Live"_s, u"16:talk:talk"_s};
        QTest::newRow("the current folder is checked, not the top level")
            << sample() << OptionalId(u"jazz"_s) << OptionalId()
            << QStringList{top, u"16:music:Music"_s, u"36:blues:Blues"_s, u"36:jazz:jazz*"_s, u"56:live:Live"_s,
                           u"16:talk:talk"_s};
        QTest::newRow("an unknown current folder checks nothing")
            << sample() << OptionalId(u"gone"_s) << OptionalId()
            << QStringList{top, u"16:music:Music"_s, u"36:blues:Blues"_s, u"36:jazz:jazz"_s, u"56:live:Live"_s,
                           u"16:talk:talk"_s};
        QTest::newRow("moving jazz: neither it nor what is below it")
            << sample() << OptionalId(u"jazz"_s) << OptionalId(u"jazz"_s)
            << QStringList{top, u"16:music:Music"_s, u"36:blues:Blues"_s, u"16:talk:talk"_s};
        QTest::newRow("excluding a top-level folder")
            << sample() << OptionalId() << OptionalId(u"music"_s) << QStringList{top + u"*"_s, u"16:talk:talk"_s};
        QTest::newRow("excluding an unknown folder leaves the tree")
            << sample() << OptionalId() << OptionalId(u"gone"_s)
            << QStringList{top + u"*"_s, u"16:music:Music"_s, u"36:blues:Blues"_s, u"36:jazz:jazz"_s,
                           u"56:live:Live"_s, u"16:talk:talk"_s};
        // Two folders that name each other hang from nothing; an orphan's parent is unknown.
        QTest::newRow("loops and orphans off the top level are not listed")
            << FolderTree({folder(u"a"_s, u"A"_s, u"b"_s), folder(u"b"_s, u"B"_s, u"a"_s),
                           folder(u"orphan"_s, u"Orphan"_s, u"gone"_s), folder(u"x"_s, u"X"_s)})
            << OptionalId() << OptionalId() << QStringList{top + u"*"_s, u"16:x:X"_s};
        // The server repeats an id, and the copy sits below its own child: listed once, and the walk ends.
        QTest::newRow("a repeated id that loops back")
            << FolderTree({folder(u"x"_s, u"X"_s), folder(u"y"_s, u"Y"_s, u"x"_s), folder(u"x"_s, u"X again"_s, u"y"_s)})
            << OptionalId() << OptionalId() << QStringList{top + u"*"_s, u"16:x:X"_s, u"36:y:Y"_s};
    }
    void rows()
    {
        QFETCH(FolderTree, tree);
        QFETCH(OptionalId, current);
        QFETCH(OptionalId, excluded);
        QFETCH(QStringList, rows);
        QCOMPARE(shape(folderPickerRows(tree, current, excluded)), rows);
    }

    // A chain as deep as a server may send stays within the stack.
    void aVeryDeepChain()
    {
        QList<RecordingFolder> chain{folder(u"f0"_s, u"f0"_s)};
        for (int i = 1; i < 20000; ++i)
            chain << folder(u"f%1"_s.arg(i), u"f%1"_s.arg(i), u"f%1"_s.arg(i - 1));
        const QList<FolderPickerRow> rows = folderPickerRows(FolderTree(chain), u"f19999"_s, {});
        QCOMPARE(rows.size(), 20001);
        QCOMPARE(rows.last().depth, 19999);
        QVERIFY(rows.last().checked);
    }

    // The model's inputs as QML sets them (null or a text), and a new tree rebuilds the rows.
    void theModelFollowsItsInputs()
    {
        FolderPickerModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy rowsChanged(&model, &FolderPickerModel::rowsChanged);
        QCOMPARE(shape(model), QStringList{u"16:~:Recordings (top level)*"_s});
        model.setTree(sample());
        model.setCurrent(u"live"_s);
        model.setExcludeSubtree(u"music"_s);
        QCOMPARE(shape(model), (QStringList{u"16:~:Recordings (top level)"_s, u"16:talk:talk"_s}));
        QCOMPARE(model.excludeSubtree(), QVariant(u"music"_s));
        model.setExcludeSubtree(QVariant::fromValue(nullptr));
        QVERIFY(!model.excludeSubtree().isValid());
        QCOMPARE(model.count(), 6);
        QCOMPARE(model.data(model.index(4, 0), FolderPickerModel::DepthRole).toInt(), 2);
        QVERIFY(model.data(model.index(4, 0), FolderPickerModel::CheckedRole).toBool());
        QVERIFY(model.data(model.index(0, 0), FolderPickerModel::TopLevelRole).toBool());
        QVERIFY(!model.folderAt(0).isValid());
        QCOMPARE(model.folderAt(4), QVariant(u"live"_s));
        QVERIFY(!model.folderAt(6).isValid());
        QVERIFY(!model.folderAt(-1).isValid());

        rowsChanged.clear();
        model.setTree(sample()); // the same tree: nothing to redo
        QCOMPARE(rowsChanged.count(), 0);
        QList<RecordingFolder> grown = sample().folders();
        grown << folder(u"news"_s, u"News"_s);
        model.setTree(FolderTree(grown));
        QCOMPARE(rowsChanged.count(), 1);
        QCOMPARE(shape(model).mid(5), (QStringList{u"16:news:News"_s, u"16:talk:talk"_s}));
    }

    // "New folder" under the current folder: the new id, the reason of a refusal (or the fallback), or
    // nothing at all when nothing was made; a blank name and a second press while one runs ask nothing.
    void newFolder_data()
    {
        QTest::addColumn<QString>("outcome"); // "made", "none", "refused", "refused silently"
        QTest::addColumn<bool>("withReason");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("failure");
        QTest::newRow("made") << u"made"_s << false << u"new-1"_s << QString();
        QTest::newRow("nothing made") << u"none"_s << false << QString() << QString();
        QTest::newRow("refused, shown as it is") << u"refused"_s << false << QString()
                                                 << u"Exception: HTTP 409: {\"error\":\"Name taken\"}"_s;
        QTest::newRow("refused, through the reason") << u"refused"_s << true << QString() << u"Name taken"_s;
        QTest::newRow("refused without words") << u"refused silently"_s << true << QString()
                                               << u"Could not save folder"_s;
    }
    void newFolder()
    {
        QFETCH(QString, outcome);
        QFETCH(bool, withReason);
        QFETCH(QString, created);
        QFETCH(QString, failure);
        QList<std::pair<QString, OptionalId>> asked;
        std::unique_ptr<Wakeup> answer;
        FolderCreator creator(
            [&](QString name, OptionalId parent) -> QCoro::Task<std::optional<RecordingFolder>> {
                asked.append({name, parent});
                answer = std::make_unique<Wakeup>();
                co_await *answer;
                if (outcome == u"refused")
                    throw ApiException(u"HTTP 409: {\"error\":\"Name taken\"}"_s);
                if (outcome == u"refused silently")
                    throw ApiException(u"HTTP 500"_s);
                if (outcome == u"none")
                    co_return std::nullopt;
                co_return folder(u"new-1"_s, name, parent);
            },
            withReason ? FolderErrorReason([](const QString &text) {
                return text.contains(u"Name taken"_s) ? u"Name taken"_s : QString();
            })
                       : FolderErrorReason());
        FolderPickerModel model;
        model.setTree(sample());
        model.setCurrent(u"music"_s);
        QSignalSpy made(&model, &FolderPickerModel::created);
        QSignalSpy refused(&model, &FolderPickerModel::failed);

        model.createFolder(u"Loose"_s); // no creator yet
        model.setCreator(&creator);
        model.createFolder(u"   "_s);
        QVERIFY(asked.isEmpty());
        model.createFolder(u"  Field notes "_s);
        QVERIFY(model.creating());
        model.createFolder(u"Again"_s);
        QCOMPARE(asked, (QList<std::pair<QString, OptionalId>>{{u"Field notes"_s, u"music"_s}}));
        answer->fire();
        QTRY_VERIFY(!model.creating());
        QCOMPARE(made.count(), created.isEmpty() ? 0 : 1);
        if (!created.isEmpty())
            QCOMPARE(made.first().first().toString(), created);
        QCOMPARE(refused.count(), failure.isEmpty() ? 0 : 1);
        if (!failure.isEmpty())
            QCOMPARE(refused.first().first().toString(), failure);
    }

    // The sheet may go while the folder is being made: nothing is reported to it afterwards.
    void aModelGoneBeforeTheAnswer()
    {
        std::unique_ptr<Wakeup> answer;
        bool finished = false;
        FolderCreator creator([&](QString name, OptionalId) -> QCoro::Task<std::optional<RecordingFolder>> {
            answer = std::make_unique<Wakeup>();
            co_await *answer;
            finished = true;
            co_return folder(u"new"_s, name);
        });
        auto model = std::make_unique<FolderPickerModel>();
        model->setCreator(&creator);
        model->createFolder(u"Later"_s);
        model.reset();
        answer->fire();
        QTRY_VERIFY(finished);
    }
};

QTEST_GUILESS_MAIN(TestFolderPicker)
#include "tst_folder_picker.moc"
