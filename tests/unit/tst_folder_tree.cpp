// The folder tree over the server's flat list: paths, labels, children order and subtrees, also when the
// server's data holds cycles or unknown parents.
#include "core/Json.h"
#include "models/RecordingFolder.h"

#include <QtTest>

using namespace wavorly;
using namespace Qt::Literals::StringLiterals;

namespace {

RecordingFolder folder(const QString &id, const QString &name, std::optional<QString> parent = {})
{
    return {id, name, std::move(parent)};
}

QStringList ids(const QList<RecordingFolder> &folders)
{
    QStringList out;
    for (const auto &f : folders)
        out.append(f.id);
    return out;
}

// music › jazz › live; talk; a and b name each other; orphan's parent is unknown.
FolderTree sample()
{
    return FolderTree({folder(u"music"_s, u"Music"_s), folder(u"jazz"_s, u"Jazz"_s, u"music"_s),
                       folder(u"live"_s, u"Live"_s, u"jazz"_s), folder(u"talk"_s, u"talk"_s),
                       folder(u"a"_s, u"A"_s, u"b"_s), folder(u"b"_s, u"B"_s, u"a"_s),
                       folder(u"orphan"_s, u"Orphan"_s, u"gone"_s)});
}

} // namespace

class TestFolderTree : public QObject
{
    Q_OBJECT

private slots:
    void readsTheServersRecord()
    {
        const auto f = RecordingFolder::fromJson(json::parseObject(R"({"id":"f1","name":null,"parentId":null})"));
        QCOMPARE(f, folder(u"f1"_s, QString()));
        QCOMPARE(RecordingFolder::fromJson(json::parseObject(R"({"id":"f2","parentId":"f1"})")).parentId,
                 std::optional(u"f1"_s));
        QVERIFY_THROWS_EXCEPTION(json::JsonError, RecordingFolder::fromJson(json::parseObject(R"({"name":"x"})")));
        QVERIFY_THROWS_EXCEPTION(json::JsonError, RecordingFolder::fromJson(json::parseObject(R"({"id":3})")));
    }

    void paths_data()
    {
        QTest::addColumn<std::optional<QString>>("id");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("label");
        QTest::newRow("top level") << std::optional(u"music"_s) << QStringList{u"music"_s} << u"Music"_s;
        QTest::newRow("two deep") << std::optional(u"live"_s) << QStringList{u"music"_s, u"jazz"_s, u"live"_s}
                                  << u"Music › Jazz › Live"_s;
        QTest::newRow("cycle ends") << std::optional(u"a"_s) << QStringList{u"b"_s, u"a"_s} << u"B › A"_s;
        QTest::newRow("unknown parent") << std::optional(u"orphan"_s) << QStringList{u"orphan"_s} << u"Orphan"_s;
        QTest::newRow("unknown id") << std::optional(u"nope"_s) << QStringList() << QString();
        QTest::newRow("no id") << std::optional<QString>() << QStringList() << QString();
    }

    void paths()
    {
        QFETCH(std::optional<QString>, id);
        QFETCH(QStringList, path);
        QFETCH(QString, label);
        const FolderTree tree = sample();
        QCOMPARE(ids(tree.path(id)), path);
        QCOMPARE(tree.pathLabel(id), label);
    }

    void childrenSortWithoutCase()
    {
        const FolderTree tree({folder(u"1"_s, u"gamma"_s), folder(u"2"_s, u"Beta"_s), folder(u"3"_s, u"alpha"_s),
                               folder(u"4"_s, u"in"_s, u"2"_s)});
        QCOMPARE(ids(tree.children(std::nullopt)), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
        QCOMPARE(ids(tree.children(u"2"_s)), QStringList{u"4"_s});
        QVERIFY(tree.children(u"4"_s).isEmpty());
    }

    void subtrees()
    {
        const FolderTree tree = sample();
        QCOMPARE(tree.subtree(u"music"_s), (QSet<QString>{u"music"_s, u"jazz"_s, u"live"_s}));
        QCOMPARE(tree.subtree(u"a"_s), (QSet<QString>{u"a"_s, u"b"_s})); // the cycle ends
        QCOMPARE(tree.subtree(u"nope"_s), QSet<QString>{u"nope"_s});
    }

    void laterDuplicateWins()
    {
        const FolderTree tree({folder(u"x"_s, u"First"_s), folder(u"x"_s, u"Second"_s)});
        QCOMPARE(tree.byId(u"x"_s)->name, u"Second"_s);
        const FolderTree copy = tree; // the index built by one copy serves the other
        QCOMPARE(copy.byId(u"x"_s)->name, u"Second"_s);
        QVERIFY(!tree.byId(std::nullopt));
    }
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "tst_folder_tree.moc"
