#pragma once
// Where each row of a list stands, by its id, for a list that grows at its end and loses rows anywhere:
// thousands of waiting uploads go one by one from the front, and renumbering every later row at each
// removal made the queue cost the square of its length. A removal is noted instead; positions are
// counted again only once many removals piled up.

#include <QHash>
#include <QList>
#include <QString>
#include <algorithm>
#include <optional>

namespace wavorly {

class RowPositions
{
public:
    bool contains(const QString &id) const { return numbers_.contains(id); }
    qsizetype size() const { return numbers_.size(); }

    std::optional<qsizetype> at(const QString &id) const
    {
        const auto found = numbers_.constFind(id);
        if (found == numbers_.cend())
            return std::nullopt;
        // Every removed row numbered below this one moved it up by one.
        return *found - (std::lower_bound(removed_.cbegin(), removed_.cend(), *found) - removed_.cbegin());
    }

    // A row added at the end of the list.
    void append(const QString &id) { numbers_.insert(id, numbers_.size() + removed_.size()); }

    // Takes the row out; `idAt` reads the list as it is after the removal (`count` rows), for a recount.
    template <typename IdAt> void remove(const QString &id, qsizetype count, IdAt idAt)
    {
        const auto found = numbers_.constFind(id);
        if (found == numbers_.cend())
            return;
        removed_.insert(std::lower_bound(removed_.begin(), removed_.end(), *found) - removed_.begin(), *found);
        numbers_.erase(found);
        if (removed_.size() > kRecountAfter)
            recount(count, idAt);
    }

    // Numbers the rows afresh: row i has the id idAt(i).
    template <typename IdAt> void recount(qsizetype count, IdAt idAt)
    {
        numbers_.clear();
        removed_.clear();
        numbers_.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            numbers_.insert(idAt(i), i);
    }

    void clear()
    {
        numbers_.clear();
        removed_.clear();
    }

private:
    static constexpr qsizetype kRecountAfter = 64;
    QHash<QString, qsizetype> numbers_; // the row's place when it was numbered
    QList<qsizetype> removed_;          // numbers of the rows taken out since, in order
};

} // namespace wavorly
