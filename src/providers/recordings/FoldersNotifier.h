#pragma once
// The user's folder tree as the server keeps it (foldersProvider), for the whole run, and the folder
// the recordings screen shows (currentFolderProvider). The tree changes only through load(); every
// successful change reloads it. Loads are not merged: the last to finish sets the tree, unless the
// account changed meanwhile. A change of account empties the tree at once and reads the new account's.

#include "models/RecordingFolder.h"

#include <QCoroTask>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class RecordingsApi;
struct FolderChange;
class RecordingsLibraryNotifier;

// The server's reason in a failed folder or bulk call's text: the quoted text of the first
// "error": "..." in it (the JSON body the client puts into its message), else `fallback`.
QString folderErrorReason(const QString &errorText, const QString &fallback);

struct FoldersDependencies
{
    // A client holding the current token.
    std::function<std::shared_ptr<RecordingsApi>()> api;
    // Read when each operation starts.
    std::function<std::optional<QString>()> accessToken;
    // Reloaded after a folder deletion, since recordings may have moved or gone.
    std::function<RecordingsLibraryNotifier *()> library;
};

class FoldersNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    // For the folder picker.
    Q_PROPERTY(wavorly::FolderTree tree READ state NOTIFY stateChanged)

public:
    explicit FoldersNotifier(FoldersDependencies deps, QObject *parent = nullptr);
    ~FoldersNotifier() override;

    const FolderTree &state() const { return state_; }
    int count() const { return int(state_.folders().size()); }

    // Signed out: the empty tree. A failed list is logged and keeps the tree shown.
    QCoro::Task<void> load();
    // These raise the client's errors without a reload. Signed out they send nothing: create answers
    // none, delete 0, rename and move do nothing. A folder made while the account changed answers none.
    QCoro::Task<std::optional<RecordingFolder>> create(QString name, std::optional<QString> parentId);
    QCoro::Task<void> rename(QString id, QString name);
    // No parent: to the top level.
    QCoro::Task<void> move(QString id, std::optional<QString> parentId);
    // The number of recordings the server deleted; with `deleteRecordings` false the server lifts the
    // folder's contents up. Reloads the folders, then the library.
    QCoro::Task<qint64> remove(QString id, bool deleteRecordings);

    Q_INVOKABLE QString pathLabel(const QVariant &folderId) const;

    // The account changed (the container wires it): see above.
    void onAccountChanged();

Q_SIGNALS:
    void stateChanged();

private:
    // Sends one change of a folder, then reads the tree again.
    QCoro::Task<void> sendChange(QString id, FolderChange change);
    void setState(FolderTree next);

    FoldersDependencies deps_;
    FolderTree state_;
    int account_ = 0; // counts changes of account
};

// The folder the recordings screen shows; none is the top level. Outlives the screens.
class CurrentFolder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant folderId READ folderIdVariant WRITE setFolderIdVariant NOTIFY changed)

public:
    using QObject::QObject;

    const std::optional<QString> &folderId() const { return folderId_; }
    void setFolderId(std::optional<QString> id);
    QVariant folderIdVariant() const { return folderId_ ? QVariant(*folderId_) : QVariant(); }
    // null, undefined or "" mean the top level.
    void setFolderIdVariant(const QVariant &id);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> folderId_;
};

} // namespace wavorly
