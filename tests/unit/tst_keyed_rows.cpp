// Lists that change by rows, not by resets: the recordings rows and the filtered list apply a new list
// as removals, moves, insertions and changes. Persistent indexes (what a view holds for its rows) must
// follow each row to its new place, and QAbstractItemModelTester checks every signal's shape.
#include "providers/RowPositions.h"
#include "providers/catalogue/ListFilter.h"
#include "providers/recordings/RecordingsScreenModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

// "a", "b*" (a changed title), "F" (a folder) ...
QList<RecordingsRow> rowsOf(const QString &spec)
{
    QList<RecordingsRow> rows;
    for (const QString &word : spec.split(u' ', Qt::SkipEmptyParts)) {
        RecordingsRow row;
        if (word.at(0).isUpper()) {
            row.kind = RecordingsRow::Kind::folder;
            row.folder.id = word.left(1);
            row.folder.name = word;
        } else {
            row.recording.id = word.left(1);
            row.recording.trackTitle = word;
        }
        rows << row;
    }
    return rows;
}

QStringList keysOf(const QAbstractItemModel &model)
{
    QStringList keys;
    for (int i = 0; i < model.rowCount(); ++i)
        keys << model.index(i, 0).data(RecordingsRowsModel::KeyRole).toString();
    return keys;
}

} // namespace

class TestKeyedRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appliesRowByRow_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("changes"); // rows whose content changed in place
        QTest::newRow("same") << u"F a b c"_s << u"F a b c"_s << 0;
        QTest::newRow("one changed") << u"a b c"_s << u"a b* c"_s << 1;
        QTest::newRow("insert at the front") << u"a b"_s << u"F x a b"_s << 0;
        QTest::newRow("insert in the middle and at the end") << u"a b"_s << u"a x b y z"_s << 0;
        QTest::newRow("remove runs") << u"a b c d e f"_s << u"a d f"_s << 0;
        QTest::newRow("last to first") << u"a b c d"_s << u"d a b c"_s << 0;
        QTest::newRow("first to last") << u"a b c d"_s << u"b c d a"_s << 0;
        QTest::newRow("reversed") << u"a b c d e"_s << u"e d c b a"_s << 0;
        QTest::newRow("mixed") << u"F a b c d"_s << u"c* x F d a"_s << 1;
        QTest::newRow("all new") << u"a b"_s << u"x y z"_s << 0;
        QTest::newRow("new at the front, ends changed") << u"a b c"_s << u"x y a* b c*"_s << 2;
        QTest::newRow("a run gone from the middle") << u"a b c d e"_s << u"a* e"_s << 1;
        QTest::newRow("new in one place, one moved") << u"a b c"_s << u"a x c b"_s << 0;
        QTest::newRow("from empty") << QString() << u"a b"_s << 0;
        QTest::newRow("to empty") << u"a b"_s << QString() << 0;
    }
    void appliesRowByRow()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(int, changes);
        RecordingsRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(before));
        const QStringList keysBefore = keysOf(model);
        QList<QPersistentModelIndex> held;
        for (int i = 0; i < model.rowCount(); ++i)
            held << QPersistentModelIndex(model.index(i, 0));

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rowsOf(after));

        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), changes);
        QVERIFY(model.rows() == rowsOf(after));
        const QStringList keysAfter = keysOf(model);
        for (int i = 0; i < held.size(); ++i) {
            const int now = int(keysAfter.indexOf(keysBefore.at(i)));
            // A kept row's index went with it; a removed row's index is gone.
            QCOMPARE(held.at(i).isValid() ? held.at(i).row() : -1, now);
        }
    }

    // Repeated keys cannot be paired: the list is replaced whole, and still ends equal.
    void repeatedKeysReset()
    {
        RecordingsRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(rowsOf(u"a b"_s));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(rowsOf(u"a b a"_s));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 3);
        model.setRows(rowsOf(u"a b a"_s));
        QCOMPARE(resets.size(), 1);
        // A new row whose key an old one has, between rows that stay.
        model.setRows(rowsOf(u"a b"_s));
        model.setRows(rowsOf(u"a b x b"_s));
        QCOMPARE(resets.size(), 3);
        QCOMPARE(model.rowCount(), 4);
    }

    // Typing in a filter removes and brings back rows; the rows still shown keep their indexes.
    void filterNarrowsByRows()
    {
        ListFilter filter;
        QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::QtTest);
        filter.setItems({u"Jazz FM"_s, u"Rock"_s, u"jazz radio"_s, u"News"_s});
        const QPersistentModelIndex radio(filter.index(2, 0));
        QSignalSpy resets(&filter, &QAbstractItemModel::modelReset);
        QSignalSpy removed(&filter, &QAbstractItemModel::rowsRemoved);
        filter.setFilterText(u"jazz"_s);
        QCOMPARE(filter.count(), 2);
        QCOMPARE(radio.row(), 1);
        QCOMPARE(radio.data(ListFilter::LabelRole).toString(), u"jazz radio"_s);
        filter.setFilterText(QString());
        QCOMPARE(filter.count(), 4);
        QCOMPARE(radio.row(), 2);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removed.size(), 2); // "Rock", then "News"
    }

    // The upload queue's positions by id: rows leave from anywhere, most from the front, new ones come
    // at the end; every id's position is the list's own after each step, across many recounts.
    void positionsFollowRemovalsAnywhere()
    {
        QStringList list;
        RowPositions positions;
        QRandomGenerator random(47);
        int next = 0;
        for (int step = 0; step < 3000; ++step) {
            const int roll = int(random.bounded(10));
            if (list.isEmpty() || roll < 3) {
                const QString id = u"job-"_s + QString::number(next++);
                list.append(id);
                positions.append(id);
            } else {
                const qsizetype at = roll < 7 ? 0 : random.bounded(list.size());
                const QString id = list.takeAt(at);
                positions.remove(id, list.size(), [&list](qsizetype i) { return list.at(i); });
                QVERIFY(!positions.contains(id));
            }
            QCOMPARE(positions.size(), list.size());
            for (qsizetype i = 0; i < list.size(); ++i)
                QCOMPARE(positions.at(list.at(i)), std::optional<qsizetype>(i));
        }
        QCOMPARE(positions.at(u"job-never"_s), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestKeyedRows)
#include "tst_keyed_rows.moc"
