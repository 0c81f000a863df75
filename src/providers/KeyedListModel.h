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

class KeyedListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // Makes `rows` equal `next`, signalling each step; false when nothing changed.
    template <typename Row, typename KeyOf, typename Same = std::equal_to<Row>>
    bool applyRows(QList<Row> &rows, QList<Row> next, KeyOf keyOf, Same same = {})
    {
        // Rows are read through at() only: a list that shares its rows with another stays shared, so a
        // large list that changes little is never copied whole.
        if (rows.isEmpty()) {
            if (next.isEmpty())
                return false;
            // All of them new: one run, and nothing to look up (a screen opening over tens of thousands
            // of rows pays for no hashing).
            beginInsertRows({}, 0, int(next.size() - 1));
            rows = std::move(next);
            endInsertRows();
            return true;
        }
        // The same rows in the same order (a routine refresh): only what they show may differ, and no key
        // needs looking up.
        if (rows.size() == next.size()) {
            qsizetype i = 0;
            while (i < rows.size() && keyOf(rows.at(i)) == keyOf(next.at(i)))
                ++i;
            if (i == rows.size()) {
                bool changed = false;
                for (i = 0; i < rows.size(); ++i) {
                    if (same(rows.at(i), next.at(i)))
                        continue;
                    rows[i] = next.at(i);
                    const QModelIndex at = index(int(i));
                    Q_EMIT dataChanged(at, at);
                    changed = true;
                }
                return changed;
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
            if (rows.size() == next.size() && std::equal(rows.cbegin(), rows.cend(), next.cbegin(), same))
                return false;
            beginResetModel();
            rows = std::move(next);
            endResetModel();
            return true;
        }
        bool changed = false;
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
            beginRemoveRows({}, int(begin), int(end - 1));
            rows.remove(begin, end - begin);
            endRemoveRows();
            changed = true;
            end = begin;
        }
        auto update = [&](qsizetype i) {
            if (same(rows.at(i), next.at(i)))
                return;
            rows[i] = next.at(i);
            const QModelIndex at = index(int(i));
            Q_EMIT dataChanged(at, at);
            changed = true;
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
                beginInsertRows({}, int(i), int(end - 1));
                // One block: a row at a time would move the whole rest of a long list for each.
                QList<Row> joined;
                joined.reserve(rows.size() + (end - i));
                joined.append(rows.cbegin(), rows.cbegin() + i);
                joined.append(next.cbegin() + i, next.cbegin() + end);
                joined.append(rows.cbegin() + i, rows.cend());
                rows = std::move(joined);
                endInsertRows();
                changed = true;
                i = end - 1;
                continue;
            }
            if (!(keyOf(rows.at(i)) == key)) {
                qsizetype at = i + 1;
                while (!(keyOf(rows.at(at)) == key))
                    ++at;
                beginMoveRows({}, int(at), int(at), {}, int(i));
                rows.move(at, i);
                endMoveRows();
                changed = true;
            }
            update(i);
        }
        for (qsizetype i = next.size() - tail; i < next.size(); ++i)
            update(i);
        return changed;
    }
};

} // namespace wavorly
