#pragma once
// The rows of the folder picker sheet: the top level first, then every folder depth first (each level
// in FolderTree::children order), leaving out a folder that is excluded together with all below it; the
// current folder carries the check mark. The model never loads the tree: whoever shows the sheet keeps
// `tree` up to date, and the rows follow it. "New folder" goes through the FolderCreator the container
// hands in, under the current folder.

#include "models/RecordingFolder.h"
#include "providers/KeyedListModel.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QCoroTask>

#include <functional>
#include <optional>

namespace wavorly {

struct FolderPickerRow
{
    std::optional<QString> id; // none: the top level
    QString name;
    int depth = 0;
    bool checked = false;

    int indent() const { return 16 + 20 * depth; }
    bool operator==(const FolderPickerRow &) const = default;
};

// "Recordings (top level)", then the folders. A folder met twice (ids the server repeats) is listed
// once, so data that loops back on itself still ends.
QList<FolderPickerRow> folderPickerRows(const FolderTree &tree, const std::optional<QString> &current,
                                        const std::optional<QString> &excludeSubtree);

// Makes a folder with that name under the parent (none: the top level). Answers none when nothing was
// made (no one is signed in); throws when the server refuses.
using CreateFolder = std::function<QCoro::Task<std::optional<RecordingFolder>>(QString name, std::optional<QString> parentId)>;
// The words a snack bar shows for a failed call, from the error's text form; empty: the fallback.
using FolderErrorReason = std::function<QString(const QString &errorText)>;

// What the sheet's "New folder" calls; made by the container over the folders holder.
class FolderCreator : public QObject
{
    Q_OBJECT

public:
    // Without a reason function the error's text is shown as it is.
    explicit FolderCreator(CreateFolder create, FolderErrorReason reason = {}, QObject *parent = nullptr);

    const CreateFolder &create() const { return create_; }
    // The reason for the snack bar, "Could not save folder" when there is none.
    QString failureText(const QString &errorText) const;

private:
    CreateFolder create_;
    FolderErrorReason reason_;
};

class FolderPickerModel : public KeyedListModel
{
    Q_OBJECT
    Q_PROPERTY(wavorly::FolderTree tree READ tree WRITE setTree NOTIFY treeChanged)
    // A folder id, or null / undefined for the top level.
    Q_PROPERTY(QVariant current READ current WRITE setCurrent NOTIFY inputsChanged)
    Q_PROPERTY(QVariant excludeSubtree READ excludeSubtree WRITE setExcludeSubtree NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::FolderCreator *creator READ creator WRITE setCreator NOTIFY inputsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    // While a folder is being made.
    Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)

public:
    enum Role { FolderIdRole = Qt::UserRole + 1, NameRole, DepthRole, IndentRole, CheckedRole, TopLevelRole };

    explicit FolderPickerModel(QObject *parent = nullptr);

    const FolderTree &tree() const { return tree_; }
    void setTree(const FolderTree &tree);
    QVariant current() const;
    void setCurrent(const QVariant &id);
    QVariant excludeSubtree() const;
    void setExcludeSubtree(const QVariant &id);
    FolderCreator *creator() const { return creator_; }
    void setCreator(FolderCreator *creator);
    int count() const { return int(rows_.size()); }
    bool creating() const { return creating_; }
    const QList<FolderPickerRow> &rows() const { return rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The folder id of a row; undefined for the top level and for a row out of range.
    Q_INVOKABLE QVariant folderAt(int row) const;
    // Makes a folder under the current one: created() with its id, failed() with the snack bar's text,
    // or neither when nothing was made. A blank name, or one while another is being made, does nothing.
    Q_INVOKABLE void createFolder(const QString &name);

Q_SIGNALS:
    void treeChanged();
    void inputsChanged();
    void rowsChanged();
    void creatingChanged();
    void created(const QString &folderId);
    void failed(const QString &text);

private:
    void rebuild();
    QCoro::Task<void> runCreate(QString name, std::optional<QString> parentId);
    void setCreating(bool creating);

    FolderTree tree_;
    std::optional<QString> current_, excluded_;
    QPointer<FolderCreator> creator_;
    bool creating_ = false;
    QList<FolderPickerRow> rows_;
};

} // namespace wavorly
