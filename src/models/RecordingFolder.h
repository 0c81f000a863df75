#pragma once
// The user's recording folders as the server keeps them: a flat list in which each folder names its
// parent. The server's data is not trusted to be a tree: walks stop at a folder already met.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

namespace wavorly {

struct RecordingFolder
{
    QString id;
    QString name; // "" when absent or null
    std::optional<QString> parentId; // absent at the top level

    // Throws json::JsonError for a missing or non-text "id", and for a "name" or "parentId" of another type.
    static RecordingFolder fromJson(const QJsonObject &object);
    bool operator==(const RecordingFolder &) const = default;
};

class FolderTree
{
public:
    FolderTree() = default;
    explicit FolderTree(QList<RecordingFolder> folders);

    const QList<RecordingFolder> &folders() const { return folders_; }
    bool isEmpty() const { return folders_.isEmpty(); }

    // When two folders share an id, the later one wins.
    std::optional<RecordingFolder> byId(const std::optional<QString> &id) const;
    // From the top-level ancestor down to the folder; empty for no id or an unknown one.
    QList<RecordingFolder> path(const std::optional<QString> &id) const;
    // The names of path() joined by " › ".
    QString pathLabel(const std::optional<QString> &id) const;
    // Direct children (no id: the top level), by lower-cased name in character-code order.
    QList<RecordingFolder> children(const std::optional<QString> &parentId) const;
    // The id and those of all its descendants.
    QSet<QString> subtree(const QString &id) const;

    bool operator==(const FolderTree &other) const { return folders_ == other.folders_; }

private:
    const QHash<QString, qsizetype> &index() const;

    QList<RecordingFolder> folders_;
    // Built on first use; shared by copies of the same tree.
    mutable std::shared_ptr<QHash<QString, qsizetype>> index_;
};

} // namespace wavorly
