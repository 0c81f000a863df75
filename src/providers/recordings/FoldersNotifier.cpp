#include "providers/recordings/FoldersNotifier.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "services/RecordingsApi.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

namespace wavorly {

QString folderErrorReason(const QString &errorText, const QString &fallback)
{
    static const QRegularExpression reason(QStringLiteral("\"error\"\\s*:\\s*\"([^\"]+)\""));
    const QRegularExpressionMatch m = reason.match(errorText);
    return m.hasMatch() ? m.captured(1) : fallback;
}

FoldersNotifier::FoldersNotifier(FoldersDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
}

FoldersNotifier::~FoldersNotifier() = default;

void FoldersNotifier::setState(FolderTree next)
{
    if (next == state_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

QString FoldersNotifier::pathLabel(const QVariant &folderId) const
{
    if (folderId.isNull() || !folderId.isValid())
        return {};
    return state_.pathLabel(folderId.toString());
}

void FoldersNotifier::onAccountChanged()
{
    ++account_;
    setState(FolderTree());
    detach(load(), QStringLiteral("loading the recording folders"));
}

QCoro::Task<void> FoldersNotifier::load()
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token)) {
        setState(FolderTree());
        co_return;
    }
    const QPointer<FoldersNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    try {
        auto pending = api->listFolders(token);
        QList<RecordingFolder> folders = co_await std::move(pending);
        if (self && self->account_ == account)
            setState(FolderTree(std::move(folders)));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("folders load failed: ") + errorText(e);
    }
}

QCoro::Task<std::optional<RecordingFolder>> FoldersNotifier::create(QString name, std::optional<QString> parentId)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return std::nullopt;
    const QPointer<FoldersNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    auto pending = api->createFolder(token, std::move(name), std::move(parentId));
    const RecordingFolder folder = co_await std::move(pending);
    // Made for the previous account: nothing of it is the new one's to open or pick.
    if (!self || self->account_ != account)
        co_return std::nullopt;
    auto reload = load();
    co_await std::move(reload);
    co_return folder;
}

QCoro::Task<void> FoldersNotifier::rename(QString id, QString name)
{
    FolderChange change;
    change.name = std::move(name);
    return sendChange(std::move(id), std::move(change));
}

QCoro::Task<void> FoldersNotifier::move(QString id, std::optional<QString> parentId)
{
    FolderChange change;
    change.moveToRoot = !parentId.has_value();
    change.parentId = std::move(parentId);
    return sendChange(std::move(id), std::move(change));
}

QCoro::Task<void> FoldersNotifier::sendChange(QString id, FolderChange change)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return;
    const QPointer<FoldersNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->updateFolder(token, std::move(id), std::move(change));
    co_await std::move(pending);
    if (self) {
        auto reload = load();
        co_await std::move(reload);
    }
}

QCoro::Task<qint64> FoldersNotifier::remove(QString id, bool deleteRecordings)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return 0;
    const QPointer<FoldersNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->deleteFolder(token, std::move(id), deleteRecordings);
    const qint64 deleted = co_await std::move(pending);
    if (self) {
        auto reload = load();
        co_await std::move(reload);
    }
    if (self && deps_.library) {
        if (RecordingsLibraryNotifier *library = deps_.library()) {
            auto reloadLibrary = library->load();
            co_await std::move(reloadLibrary);
        }
    }
    co_return deleted;
}

void CurrentFolder::setFolderId(std::optional<QString> id)
{
    if (id == folderId_)
        return;
    folderId_ = std::move(id);
    Q_EMIT changed();
}

void CurrentFolder::setFolderIdVariant(const QVariant &id)
{
    const QString text = id.isValid() && !id.isNull() ? id.toString() : QString();
    setFolderId(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

} // namespace wavorly
