#pragma once
// A list model whose rows carry keys: a new list is applied as removals, moves, insertions and changes
// of single rows, never a reset, so views keep their place, their open menus and their focus.
// Rows are compared with operator== unless a `same` is given; keys must be unique in a list (a list with
// repeated keys falls back to a reset).

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <algorithm>
#include <functional>
#include <type_traits>

namespace wavorly {

// The steps that make one list of keyed rows the next, on row positions: worked out anywhere (a worker
// thread too, from copies of both lists), then applied on the model's thread by applySteps.
struct RowSteps
{
    enum class Kind : quint8 { remove, insert, move, change, reset };
    struct Step
    {
        Kind kind;
        qsizetype at = 0;    // remove, insert, change: the first position; move: where the row goes
        qsizetype count = 0; // remove, insert: how many rows
        qsizetype from = 0;  // insert, change: the first row of the next list; move: the row's position
    };
    QList<Step> steps;
    bool isEmpty() const { return steps.isEmpty(); }

    // Makes `rows` equal `next` by keys (unique in a list: repeated keys give a reset) and, for the rows
    // that stay, by `same`.
    template <typename Row, typename KeyOf, typename Same = std::equal_to<Row>>
    static RowSteps plan(const QList<Row> &rows, const QList<Row> &next, KeyOf keyOf, Same same = {})
    {
        RowSteps out;
        auto add = [&out](Kind kind, qsizetype at, qsizetype count, qsizetype from) {
            out.steps.append(Step{kind, at, count, from});
        };
        if (rows.isEmpty()) {
            // All of them new: one run, and nothing to look up (a screen opening over tens of thousands
            // of rows pays for no hashing).
            if (!next.isEmpty())
                add(Kind::insert, 0, next.size(), 0);
            return out;
        }
        // The same rows in the same order (a routine refresh): only what they show may differ, and no key
        // needs looking up.
        if (rows.size() == next.size()) {
            qsizetype i = 0;
            while (i < rows.size() && keyOf(rows.at(i)) == keyOf(next.at(i)))
                ++i;
            if (i == rows.size()) {
                for (i = 0; i < rows.size(); ++i)
                    if (!same(rows.at(i), next.at(i)))
                        add(Kind::change, i, 1, i);
                return out;
            }
        }
        using Key = std::decay_t<decltype(keyOf(next.front()))>;
        // Rows that stay at either end in the same order need no lookups: only the middle between them
        // is paired by key (new recordings near a long library's top cost one pass, not a hash of all).
        const qsizetype most = std::min(rows.size(), next.size());
        qsizetype head = 0;
        while (head < most && keyOf(rows.at(head)) == keyOf(next.at(head)))
            ++head;
        qsizetype tail = 0;
        while (tail < most - head && keyOf(rows.at(rows.size() - 1 - tail)) == keyOf(next.at(next.size() - 1 - tail)))
            ++tail;
        QHash<Key, qsizetype> wanted;
        QSet<Key> have;
        bool unique = true;
        for (qsizetype i = head; unique && i < next.size() - tail; ++i)
            unique = !wanted.contains(keyOf(next.at(i))) && (wanted.insert(keyOf(next.at(i)), i), true);
        for (qsizetype i = head; unique && i < rows.size() - tail; ++i)
            unique = !have.contains(keyOf(rows.at(i))) && (have.insert(keyOf(rows.at(i))), true);
        // Nor may a key of the middle be one of the ends'.
        auto clashes = [&](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                if (wanted.contains(keyOf(rows.at(i))) || have.contains(keyOf(rows.at(i))))
                    return true;
            return false;
        };
        if (unique && (!wanted.isEmpty() || !have.isEmpty()))
            unique = !clashes(0, head) && !clashes(rows.size() - tail, rows.size());
        if (!unique) {
            if (!(rows.size() == next.size() && std::equal(rows.cbegin(), rows.cend(), next.cbegin(), same)))
                add(Kind::reset, 0, next.size(), 0);
            return out;
        }
        // What stands at each position as the steps go: a row of `rows` (>= 0) or of `next` (-1 - index).
        QList<qsizetype> at(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i)
            at[i] = i;
        // Rows that go, one contiguous run at a time from the back, so earlier positions stay valid.
        for (qsizetype end = rows.size() - tail; end > head;) {
            if (wanted.contains(keyOf(rows.at(end - 1)))) {
                --end;
                continue;
            }
            qsizetype begin = end - 1;
            while (begin > head && !wanted.contains(keyOf(rows.at(begin - 1))))
                --begin;
            for (qsizetype i = begin; i < end; ++i)
                have.remove(keyOf(rows.at(i)));
            add(Kind::remove, begin, end - begin, 0);
            at.remove(begin, end - begin);
            end = begin;
        }
        auto update = [&](qsizetype i) {
            if (at.at(i) >= 0 && !same(rows.at(at.at(i)), next.at(i)))
                add(Kind::change, i, 1, i);
        };
        for (qsizetype i = 0; i < head; ++i)
            update(i);
        // Then in the new order: everything before `i` is in place; bring row `i` in by a move or an
        // insertion (a run of new rows at once), then update what it shows.
        for (qsizetype i = head; i < next.size() - tail; ++i) {
            const Key key = keyOf(next.at(i));
            if (!have.contains(key)) {
                qsizetype end = i + 1;
                while (end < next.size() - tail && !have.contains(keyOf(next.at(end))))
                    ++end;
                add(Kind::insert, i, end - i, i);
                at.insert(i, end - i, -1);
                for (qsizetype k = i; k < end; ++k)
                    at[k] = -1 - k;
                i = end - 1;
                continue;
            }
            if (!(keyOf(rows.at(at.at(i))) == key)) {
                qsizetype from = i + 1;
                while (!(keyOf(rows.at(at.at(from))) == key))
                    ++from;
                add(Kind::move, i, 1, from);
                at.move(from, i);
            }
            update(i);
        }
        for (qsizetype i = next.size() - tail; i < next.size(); ++i)
            update(i);
        return out;
    }
};

class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Makes `rows` equal `next`, signalling each step; false when nothing changed.
    template <typename Row, typename KeyOf, typename Same = std::equal_to<Row>>
    bool applyRows(QList<Row> &rows, QList<Row> next, KeyOf keyOf, Same same = {})
    {
        return applySteps(rows, next, RowSteps::plan(rows, next, keyOf, same));
    }

    // Applies steps planned from `rows` as it is now and `next`.
    template <typename Row> bool applySteps(QList<Row> &rows, const QList<Row> &next, const RowSteps &plan)
    {
        // Rows are read through at() only: a list that shares its rows with another stays shared, so a
        // large list that changes little is never copied whole.
        using Kind = RowSteps::Kind;
        for (const RowSteps::Step &step : plan.steps) {
            switch (step.kind) {
            case Kind::reset:
                beginResetModel();
                rows = next;
                endResetModel();
                break;
            case Kind::remove:
                beginRemoveRows({}, int(step.at), int(step.at + step.count - 1));
                rows.remove(step.at, step.count);
                endRemoveRows();
                break;
            case Kind::insert:
                beginInsertRows({}, int(step.at), int(step.at + step.count - 1));
                if (rows.isEmpty() && step.count == next.size()) {
                    rows = next;
                } else {
                    // One block: a row at a time would move the whole rest of a long list for each.
                    rows.insert(step.at, step.count, next.at(step.from));
                    for (qsizetype k = 1; k < step.count; ++k)
                        rows[step.at + k] = next.at(step.from + k);
                }
                endInsertRows();
                break;
            case Kind::move:
                beginMoveRows({}, int(step.from), int(step.from), {}, int(step.at));
                rows.move(step.from, step.at);
                endMoveRows();
                break;
            case Kind::change: {
                rows[step.at] = next.at(step.from);
                const QModelIndex at = index(int(step.at));
                Q_EMIT dataChanged(at, at);
                break;
            }
            }
        }
        return !plan.isEmpty();
    }
};

} // namespace wavorly
