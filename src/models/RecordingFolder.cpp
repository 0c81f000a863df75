/*
 * Reads folders and answers questions about the hierarchy that their parent ids form. Upward
 * walks, path() and pathLabel(), go through byId() and its lazily built index; downward ones,
 * children() and subtree(), scan the whole list. The index stores positions in folders_, so it is
 * valid only while that list stays as it was when the index was built.
 */
#include "models/RecordingFolder.h"

#include "core/Json.h"

#include <algorithm>

namespace wavorly {

RecordingFolder RecordingFolder::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RecordingFolder"));
    RecordingFolder folder;
    folder.id = r.requiredText(QStringLiteral("id"));
    folder.name = r.text(QStringLiteral("name"));
    folder.parentId = r.optionalText(QStringLiteral("parentId"));
    return folder;
}

FolderTree::FolderTree(QList<RecordingFolder> folders) : folders_(std::move(folders)) {}

const QHash<QString, qsizetype> &FolderTree::index() const
{
    if (!index_) {
        // Filled through a local pointer first, so index_ is set only once the table is complete.
        auto index = std::make_shared<QHash<QString, qsizetype>>();
        index->reserve(folders_.size());
        for (qsizetype i = 0; i < folders_.size(); ++i)
            index->insert(folders_[i].id, i);
        index_ = std::move(index);
    }
    return *index_;
}

// Accepts an optional id so that path() can pass a folder's parentId straight in; no id ends the
// walk.
std::optional<RecordingFolder> FolderTree::byId(const std::optional<QString> &id) const
{
    if (!id) return std::nullopt;
    const auto &idx = index();
    const auto it = idx.constFind(*id);
    if (it == idx.constEnd()) return std::nullopt;
    return folders_[*it];
}

// Walks up from the folder and prepends each one met. An unknown parent ends the walk like a
// missing one. If A and B name each other as parent, path(A) gives B, A and stops on meeting A
// again.
QList<RecordingFolder> FolderTree::path(const std::optional<QString> &id) const
{
    QList<RecordingFolder> out;
    QSet<QString> met;
    for (auto folder = byId(id); folder; folder = byId(folder->parentId)) {
        if (met.contains(folder->id)) break; // a cycle in the server's data
        met.insert(folder->id);
        out.prepend(*folder);
    }
    return out;
}

QString FolderTree::pathLabel(const std::optional<QString> &id) const
{
    QStringList names;
    for (const auto &folder : path(id))
        names.append(folder.name);
    return names.join(QStringLiteral(" \u203A "));
}

// Two empty optionals compare equal, so no id selects the folders without a parent. A folder whose
// parent id is unknown is not listed at the top level.
QList<RecordingFolder> FolderTree::children(const std::optional<QString> &parentId) const
{
    QList<RecordingFolder> out;
    for (const auto &folder : folders_)
        if (folder.parentId == parentId) out.append(folder);
    // The stable sort keeps list order for names that differ only in case.
    std::stable_sort(out.begin(), out.end(), [](const RecordingFolder &a, const RecordingFolder &b) {
        return a.name.toLower() < b.name.toLower(); // QString's < compares UTF-16 code units
    });
    return out;
}

// Depth-first search with its own stack. The set doubles as the visited mark: each id is pushed at
// most once, so a cycle ends. The given id is in the result even when no folder has it.
QSet<QString> FolderTree::subtree(const QString &id) const
{
    QSet<QString> out{id};
    QList<QString> stack{id};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        for (const auto &folder : folders_) {
            if (folder.parentId == current && !out.contains(folder.id)) {
                out.insert(folder.id);
                stack.append(folder.id);
            }
        }
    }
    return out;
}

} // namespace wavorly
