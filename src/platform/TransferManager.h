#pragma once
// Background downloads to files, run on a worker thread of their own with their own network access
// manager, so a large body never touches the UI thread. Each task streams its body into a temporary
// file beside its target and renames it into place only when the whole body has arrived. A body is
// bounded by its announced length, a size cap, the free space of its disk beyond a reserve and an idle
// limit; one that outgrows its bounds is not tried again. Status and
// progress come back on the thread the manager lives on, one at a time and in order per task.

#include "core/HttpClient.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>

class QThread;

namespace wavorly {

enum class TransferStatus { Enqueued, Running, Complete, Failed, Canceled, NotFound };

// "enqueued", "running", "complete", "failed", "canceled", "notFound".
QString transferStatusName(TransferStatus status);
// Complete, failed, canceled and not found end a task.
bool isFinal(TransferStatus status);

struct TransferTask
{
    QString id;
    QUrl url;
    Headers headers;
    // The file goes to baseFolder/folder/fileName; folder and file name are single names.
    QString baseFolder;
    QString folder;
    QString fileName;
    QString group;
    int retries = 3; // attempts after the first
    bool reportStatus = true;
    bool reportProgress = true;
    // The file (0600) and its folder (0700) for the user alone, whatever the umask.
    bool ownerOnly = false;
};

struct TransferCallbacks
{
    std::function<void(TransferStatus)> status;
    // The fraction of the announced length received in the current attempt; none without a length.
    std::function<void(double)> progress;
};

struct TransferOptions
{
    // An attempt that receives nothing for this long fails.
    std::chrono::milliseconds idleLimit{30'000};
    // The wait before retry n is n times this.
    std::chrono::milliseconds retryBackoff{2'000};
    // A body beyond this fails rather than filling the disk.
    qint64 maxBytes = qint64(8) << 30;
    // The bytes a copy leaves free on its disk (DiskBudget); none: the standard reserve.
    std::optional<qint64> diskReserve;
};

class TransferWorker;

class TransferManager : public QObject
{
    Q_OBJECT
public:
    explicit TransferManager(TransferOptions options = {}, QObject *parent = nullptr);
    // Cancels what is pending and joins the worker thread.
    ~TransferManager() override;

    // baseFolder/folder/fileName, or none when a name is empty, "." or "..", holds "..", "/" or "\",
    // or the base folder is not absolute.
    static std::optional<QString> filePath(const TransferTask &task);

    // Starts the task. Throws WavorlyException when its path is refused, its id is empty or a task of
    // that id is still pending, or the manager has shut down.
    void enqueue(TransferTask task, TransferCallbacks callbacks = {});
    // Enqueues the task and waits for its final status (canceled also when the manager shuts down).
    QCoro::Task<TransferStatus> run(TransferTask task, TransferCallbacks callbacks = {});
    // Aborts the task and removes its partial file; done once the worker has let it go. Unknown or
    // finished ids are ignored.
    QCoro::Task<void> cancel(QString id);
    bool isPending(const QString &id) const { return pending_.contains(id); }

    // Cancels every pending task, reports them canceled, and joins the worker. Later enqueues fail.
    void shutdown();

Q_SIGNALS:
    void statusChanged(const QString &id, wavorly::TransferStatus status);
    void progressChanged(const QString &id, double progress);

private:
    friend class TransferWorker;
    struct Pending
    {
        TransferCallbacks callbacks;
        std::vector<std::function<void(TransferStatus)>> finalWaiters;
    };
    void onStatus(const QString &id, wavorly::TransferStatus status);
    void onProgress(const QString &id, double progress);
    void onCancelHandled(quint64 ticket);
    std::shared_ptr<void> postCancel(const QString &id);

    TransferOptions options_;
    QThread *thread_ = nullptr;
    TransferWorker *worker_ = nullptr;
    QHash<QString, Pending> pending_;
    quint64 nextTicket_ = 0;
    QHash<quint64, std::function<void()>> cancelWaiters_;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::TransferStatus)
