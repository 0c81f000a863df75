#include "providers/recordings/FolderPickerModel.h"

#include "core/Async.h"
#include "core/Errors.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace wavorly {

namespace {

std::optional<QString> idOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

QVariant variantOf(const std::optional<QString> &id) { return id ? QVariant(*id) : QVariant(); }

} // namespace

QList<FolderPickerRow> folderPickerRows(const FolderTree &tree, const std::optional<QString> &current,
                                        const std::optional<QString> &excludeSubtree)
{
    QList<FolderPickerRow> rows{{std::nullopt, QStringLiteral("Recordings (top level)"), 0, !current}};
    const QSet<QString> excluded = excludeSubtree ? tree.subtree(*excludeSubtree) : QSet<QString>{};
    QSet<QString> listed;
    // Each folder's children gathered in one pass, in FolderTree::children order: asking the tree level
    // by level would scan every folder once per folder.
    QHash<QString, QList<RecordingFolder>> below;
    QList<RecordingFolder> topLevel;
    for (const RecordingFolder &f : tree.folders())
        (f.parentId ? below[*f.parentId] : topLevel).append(f);
    const auto byName = [](const RecordingFolder &a, const RecordingFolder &b) {
        return a.name.toLower() < b.name.toLower();
    };
    std::stable_sort(topLevel.begin(), topLevel.end(), byName);
    for (QList<RecordingFolder> &children : below)
        std::stable_sort(children.begin(), children.end(), byName);
    // An explicit stack rather than recursion: a chain of folders as deep as the server likes stays safe.
    struct Pending
    {
        RecordingFolder folder;
        int depth;
    };
    QList<Pending> stack;
    const auto pushChildren = [&](const QList<RecordingFolder> &children, int depth) {
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.append({*it, depth});
    };
    pushChildren(topLevel, 0);
    while (!stack.isEmpty()) {
        const Pending next = stack.takeLast();
        if (excluded.contains(next.folder.id) || listed.contains(next.folder.id))
            continue;
        listed.insert(next.folder.id);
        rows.append({next.folder.id, next.folder.name, next.depth, current == next.folder.id});
        pushChildren(below.value(next.folder.id), next.depth + 1);
    }
    return rows;
}

FolderCreator::FolderCreator(CreateFolder create, FolderErrorReason reason, QObject *parent)
    : QObject(parent), create_(std::move(create)), reason_(std::move(reason))
{
}

QString FolderCreator::failureText(const QString &errorText) const
{
    const QString reason = reason_ ? reason_(errorText) : errorText;
    return reason.isEmpty() ? QStringLiteral("Could not save folder") : reason;
}

FolderPickerModel::FolderPickerModel(QObject *parent) : KeyedListModel(parent) { rebuild(); }

void FolderPickerModel::setTree(const FolderTree &tree)
{
    if (tree == tree_)
        return;
    tree_ = tree;
    Q_EMIT treeChanged();
    rebuild();
}

QVariant FolderPickerModel::current() const { return variantOf(current_); }

void FolderPickerModel::setCurrent(const QVariant &id)
{
    const std::optional<QString> next = idOf(id);
    if (next == current_)
        return;
    current_ = next;
    Q_EMIT inputsChanged();
    rebuild();
}

QVariant FolderPickerModel::excludeSubtree() const { return variantOf(excluded_); }

void FolderPickerModel::setExcludeSubtree(const QVariant &id)
{
    const std::optional<QString> next = idOf(id);
    if (next == excluded_)
        return;
    excluded_ = next;
    Q_EMIT inputsChanged();
    rebuild();
}

void FolderPickerModel::setCreator(FolderCreator *creator)
{
    if (creator == creator_)
        return;
    creator_ = creator;
    Q_EMIT inputsChanged();
}

void FolderPickerModel::rebuild()
{
    QList<FolderPickerRow> next = folderPickerRows(tree_, current_, excluded_);
    const bool changed = applyRows(rows_, std::move(next), [](const FolderPickerRow &row) {
        return row.id ? QStringLiteral("f:") + *row.id : QStringLiteral("top");
    });
    if (changed)
        Q_EMIT rowsChanged();
}

int FolderPickerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant FolderPickerModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FolderPickerRow &row = rows_.at(index.row());
    switch (role) {
    case FolderIdRole:
        return variantOf(row.id);
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case DepthRole:
        return row.depth;
    case IndentRole:
        return row.indent();
    case CheckedRole:
        return row.checked;
    case TopLevelRole:
        return !row.id.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> FolderPickerModel::roleNames() const
{
    return {{FolderIdRole, "folderId"}, {NameRole, "name"},       {DepthRole, "depth"},
            {IndentRole, "indent"},     {CheckedRole, "checkMark"}, {TopLevelRole, "topLevel"}};
}

QVariant FolderPickerModel::folderAt(int row) const
{
    if (row < 0 || row >= rows_.size())
        return {};
    return variantOf(rows_.at(row).id);
}

void FolderPickerModel::createFolder(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || creating_ || !creator_ || !creator_->create())
        return;
    detach(runCreate(trimmed, current_), QStringLiteral("new recording folder"));
}

void FolderPickerModel::setCreating(bool creating)
{
    if (creating == creating_)
        return;
    creating_ = creating;
    Q_EMIT creatingChanged();
}

QCoro::Task<void> FolderPickerModel::runCreate(QString name, std::optional<QString> parentId)
{
    const QPointer<FolderPickerModel> self(this);
    const QPointer<FolderCreator> creator = creator_;
    // A copy in this frame: a capturing function must outlive its own task even if the creator goes.
    const CreateFolder create = creator->create();
    setCreating(true);
    std::optional<RecordingFolder> made;
    bool refused = false;
    QString failure;
    try {
        auto pending = create(name, parentId);
        made = co_await std::move(pending);
    } catch (const std::exception &error) {
        refused = true;
        failure = errorText(error);
    } catch (...) {
        refused = true;
    }
    if (!self)
        co_return;
    setCreating(false);
    if (refused)
        Q_EMIT failed(creator ? creator->failureText(failure) : QStringLiteral("Could not save folder"));
    else if (made)
        Q_EMIT created(made->id);
}

} // namespace wavorly
