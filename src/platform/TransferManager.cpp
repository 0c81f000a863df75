#include "platform/TransferManager.h"

#include "core/DiskBudget.h"
#include "core/Errors.h"
#include "core/OwnerOnly.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QTimer>

namespace wavorly {

QString transferStatusName(TransferStatus status)
{
    switch (status) {
    case TransferStatus::Enqueued:
        return QStringLiteral("enqueued");
    case TransferStatus::Running:
        return QStringLiteral("running");
    case TransferStatus::Complete:
        return QStringLiteral("complete");
    case TransferStatus::Failed:
        return QStringLiteral("failed");
    case TransferStatus::Canceled:
        return QStringLiteral("canceled");
    case TransferStatus::NotFound:
        return QStringLiteral("notFound");
    }
    return {};
}

bool isFinal(TransferStatus status)
{
    return status != TransferStatus::Enqueued && status != TransferStatus::Running;
}

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Qt keeps at most this much of a body in memory before it stops reading from the socket.
constexpr qint64 kReadBuffer = 256 * 1024;

bool isSingleName(const QString &name)
{
    return !name.isEmpty() && name != u'.' && !name.contains(QStringLiteral("..")) && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0));
}

// A one-shot value that resumes its waiter at once, also from a destructor, so that no waiting
// coroutine is left suspended when the manager goes away.
struct Latch
{
    std::optional<TransferStatus> value;
    std::coroutine_handle<> handle;
    void set(TransferStatus status)
    {
        if (value) return;
        value = status;
        if (auto h = std::exchange(handle, {})) h.resume();
    }
};

// Holds a plain pointer: the awaiting frame keeps the latch, and g++ 12 may destroy a temporary awaiter
// twice.
struct LatchAwaiter
{
    Latch *latch;
    bool await_ready() const noexcept { return latch->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { latch->handle = h; }
    TransferStatus await_resume() const noexcept { return *latch->value; }
};

} // namespace

// Lives on the manager's thread; every member runs there.
class TransferWorker : public QObject
{
public:
    TransferWorker(TransferOptions options, TransferManager *front) : options_(options), front_(front) {}

    void start(const TransferTask &task, const QString &path)
    {
        auto job = std::make_unique<Job>();
        job->task = task;
        job->path = path;
        Job *j = job.get();
        j->idle.setSingleShot(true);
        j->backoff.setSingleShot(true);
        QObject::connect(&j->idle, &QTimer::timeout, this, [this, j] { stalled(*j); });
        QObject::connect(&j->backoff, &QTimer::timeout, this, [this, j] { attempt(*j); });
        jobs_.insert(task.id, j);
        job.release();
        postStatus(task.id, TransferStatus::Enqueued);
        postStatus(task.id, TransferStatus::Running);
        attempt(*j);
    }

    void cancel(const QString &id, quint64 ticket)
    {
        if (Job *job = jobs_.value(id)) {
            drop(job);
            postStatus(id, TransferStatus::Canceled);
        }
        QMetaObject::invokeMethod(
            front_, [front = front_, ticket] { front->onCancelHandled(ticket); }, Qt::QueuedConnection);
    }

    // Everything that lives on this thread goes here, before the thread ends.
    void stopAll()
    {
        const auto jobs = jobs_.values();
        for (Job *job : jobs)
            drop(job);
        delete nam_;
        nam_ = nullptr;
    }

private:
    struct Job
    {
        TransferTask task;
        QString path;
        int attempts = 0;
        QNetworkReply *reply = nullptr;
        std::unique_ptr<QSaveFile> file;
        QTimer idle;
        QTimer backoff;
        qint64 received = 0;
        qint64 total = -1;
        int lastPermille = -1;
        int httpStatus = 0;
        QString error;
        // The answer outgrew its bounds: trying again would only do the same.
        bool outgrown = false;
        std::optional<DiskBudget> budget;
    };

    QNetworkAccessManager *nam()
    {
        if (!nam_) nam_ = new QNetworkAccessManager(this);
        return nam_;
    }

    void postStatus(const QString &id, TransferStatus status)
    {
        QMetaObject::invokeMethod(
            front_, [front = front_, id, status] { front->onStatus(id, status); }, Qt::QueuedConnection);
    }

    void postProgress(const QString &id, double progress)
    {
        QMetaObject::invokeMethod(
            front_, [front = front_, id, progress] { front->onProgress(id, progress); },
            Qt::QueuedConnection);
    }

    void attempt(Job &job)
    {
        ++job.attempts;
        job.received = 0;
        job.total = -1;
        job.lastPermille = -1;
        job.httpStatus = 0;
        job.error.clear();
        job.outgrown = false;
        const QString dir = QFileInfo(job.path).absolutePath();
        if (!(job.task.ownerOnly ? makeOwnerOnlyFolder(dir) : QDir().mkpath(dir)))
            return finish(job, TransferStatus::Failed, QStringLiteral("cannot create ") + dir);
        job.budget.emplace(dir, options_.diskReserve);
        job.file = std::make_unique<QSaveFile>(job.path);
        if (!job.file->open(QIODevice::WriteOnly))
            return finish(job, TransferStatus::Failed, job.file->errorString());
        // Before the first byte: the finished file keeps the temporary file's mode.
        if (job.task.ownerOnly)
            restrictToOwner(*job.file);

        QNetworkRequest request(job.task.url);
        // Credentials in the headers must not follow a redirect to another origin.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::SameOriginRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        for (const auto &[name, value] : job.task.headers)
            request.setRawHeader(name, value);
        // A compressed body would not match its Content-Length once Qt inflated it.
        request.setRawHeader("Accept-Encoding", "identity");
        QNetworkReply *reply = nam()->get(request);
        job.reply = reply;
        reply->setReadBufferSize(kReadBuffer);
        Job *j = &job;
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this, j, reply] {
            if (j->reply == reply) readBody(*j);
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this, j, reply] {
            if (j->reply == reply) attemptEnded(*j);
        });
        job.idle.start(options_.idleLimit);
    }

    // False once the attempt is over: the answer is not a 2xx, or the body cannot be kept.
    bool acceptHead(Job &job)
    {
        if (job.httpStatus != 0) return true;
        const QVariant code = job.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!code.isValid()) return true;
        job.httpStatus = code.toInt();
        if (job.httpStatus < 200 || job.httpStatus > 299) {
            job.error = QStringLiteral("HTTP %1").arg(job.httpStatus);
            job.reply->abort();
            return false;
        }
        const QVariant length = job.reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) job.total = length.toLongLong();
        if (job.total > options_.maxBytes) {
            job.error = QStringLiteral("body of %1 bytes is larger than allowed").arg(job.total);
            job.outgrown = true;
            job.reply->abort();
            return false;
        }
        if (const auto refusal = job.total >= 0 ? job.budget->refusesLength(job.total) : std::nullopt) {
            job.error = *refusal;
            job.outgrown = true;
            job.reply->abort();
            return false;
        }
        return true;
    }

    void readBody(Job &job)
    {
        if (!acceptHead(job)) return;
        job.idle.start(options_.idleLimit);
        QNetworkReply *reply = job.reply;
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunk);
            if (chunk.isEmpty()) break;
            job.received += chunk.size();
            if (job.received > options_.maxBytes || (job.total >= 0 && job.received > job.total)) {
                job.error = QStringLiteral("body longer than announced or allowed");
                job.outgrown = true;
                reply->abort();
                return;
            }
            if (const auto refusal = job.budget->refusesWritten(job.received)) {
                job.error = *refusal;
                job.outgrown = true;
                reply->abort();
                return;
            }
            if (job.file->write(chunk) != chunk.size()) {
                job.error =
                    QStringLiteral("cannot write %1 (disk full?): %2").arg(job.path, job.file->errorString());
                reply->abort();
                return;
            }
        }
        if (job.total > 0 && job.task.reportProgress) {
            const int permille = int(job.received * 1000 / job.total);
            if (permille != job.lastPermille) {
                job.lastPermille = permille;
                postProgress(job.task.id, double(job.received) / double(job.total));
            }
        }
    }

    void stalled(Job &job)
    {
        if (!job.reply) return;
        job.error = QStringLiteral("no data for %1 ms").arg(options_.idleLimit.count());
        job.reply->abort();
    }

    void attemptEnded(Job &job)
    {
        job.idle.stop();
        QNetworkReply *reply = std::exchange(job.reply, nullptr);
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        if (job.error.isEmpty() && reply->error() == QNetworkReply::NoError) {
            job.reply = reply; // what arrived with the end of the answer
            readBody(job);
            job.reply = nullptr;
        }
        if (job.httpStatus == 0)
            job.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (job.httpStatus == 404) return finish(job, TransferStatus::NotFound, QStringLiteral("HTTP 404"));
        if (job.error.isEmpty() && reply->error() != QNetworkReply::NoError) job.error = reply->errorString();
        if (job.error.isEmpty() && job.total >= 0 && job.received != job.total)
            job.error = QStringLiteral("body ended after %1 of %2 bytes").arg(job.received).arg(job.total);
        if (job.error.isEmpty()) {
            if (!job.file->commit()) return finish(job, TransferStatus::Failed, job.file->errorString());
            job.file.reset();
            if (job.task.reportProgress) postProgress(job.task.id, 1.0);
            return finish(job, TransferStatus::Complete, {});
        }
        job.file.reset(); // removes the partial file
        const bool retryable = job.httpStatus == 0 || job.httpStatus >= 500 || job.httpStatus == 408 ||
                               job.httpStatus == 429 || (job.httpStatus >= 200 && job.httpStatus <= 299);
        if (retryable && !job.outgrown && job.attempts <= job.task.retries) {
            qInfo().noquote() << QStringLiteral("[transfers] %1 attempt %2 failed, retrying: %3")
                                     .arg(job.task.id)
                                     .arg(job.attempts)
                                     .arg(job.error);
            job.backoff.start(options_.retryBackoff * job.attempts);
            return;
        }
        finish(job, TransferStatus::Failed, job.error);
    }

    void finish(Job &job, TransferStatus status, const QString &error)
    {
        if (!error.isEmpty())
            qInfo().noquote() << QStringLiteral("[transfers] %1 %2: %3")
                                     .arg(job.task.id, transferStatusName(status), error);
        const QString id = job.task.id;
        drop(&job);
        postStatus(id, status);
    }

    // Ends the job's work on this thread and forgets it; an uncommitted file is removed.
    void drop(Job *job)
    {
        jobs_.remove(job->task.id);
        job->idle.stop();
        job->backoff.stop();
        if (QNetworkReply *reply = std::exchange(job->reply, nullptr)) {
            QObject::disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        job->file.reset();
        delete job;
    }

    TransferOptions options_;
    TransferManager *front_;
    QNetworkAccessManager *nam_ = nullptr;
    QHash<QString, Job *> jobs_;
};

TransferManager::TransferManager(TransferOptions options, QObject *parent)
    : QObject(parent), options_(options), thread_(new QThread)
{
    qRegisterMetaType<wavorly::TransferStatus>();
    thread_->setObjectName(QStringLiteral("transfers"));
    worker_ = new TransferWorker(options_, this);
    worker_->moveToThread(thread_);
    thread_->start();
}

TransferManager::~TransferManager()
{
    shutdown();
}

std::optional<QString> TransferManager::filePath(const TransferTask &task)
{
    if (!QDir::isAbsolutePath(task.baseFolder) || !isSingleName(task.fileName)) return std::nullopt;
    if (!task.folder.isEmpty() && !isSingleName(task.folder)) return std::nullopt;
    const QString base = QDir::cleanPath(task.baseFolder);
    const QString path = QDir::cleanPath(base + u'/' + task.folder + u'/' + task.fileName);
    if (!path.startsWith(base + u'/')) return std::nullopt;
    return path;
}

void TransferManager::enqueue(TransferTask task, TransferCallbacks callbacks)
{
    if (!worker_) throw WavorlyException(QStringLiteral("Transfers have shut down"));
    if (task.id.isEmpty()) throw WavorlyException(QStringLiteral("A transfer needs an id"));
    if (pending_.contains(task.id))
        throw WavorlyException(QStringLiteral("Transfer %1 is already pending").arg(task.id));
    const std::optional<QString> path = filePath(task);
    if (!path)
        throw WavorlyException(QStringLiteral("Transfer %1 refused: its file would not stay inside %2")
                                   .arg(task.id, task.baseFolder));
    const QString scheme = task.url.scheme();
    if (!task.url.isValid() || (scheme != u"http" && scheme != u"https"))
        throw WavorlyException(
            QStringLiteral("Transfer %1 refused: not an http or https address").arg(task.id));
    if (!task.reportStatus) callbacks.status = nullptr;
    if (!task.reportProgress) callbacks.progress = nullptr;
    pending_.insert(task.id, Pending{std::move(callbacks), {}});
    TransferWorker *worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, task = std::move(task), path = *path] { worker->start(task, path); },
        Qt::QueuedConnection);
}

// Plain functions, not coroutines: g++ 12 can destroy a lambda made inside a coroutine body twice.
namespace {
std::shared_ptr<Latch> finalLatch(std::vector<std::function<void(TransferStatus)>> &waiters)
{
    auto latch = std::make_shared<Latch>();
    waiters.push_back([latch](TransferStatus status) { latch->set(status); });
    return latch;
}
} // namespace

std::shared_ptr<void> TransferManager::postCancel(const QString &id)
{
    auto latch = std::make_shared<Latch>();
    const quint64 ticket = ++nextTicket_;
    cancelWaiters_.insert(ticket, [latch] { latch->set(TransferStatus::Canceled); });
    TransferWorker *worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker, id, ticket] { worker->cancel(id, ticket); }, Qt::QueuedConnection);
    return latch;
}

QCoro::Task<TransferStatus> TransferManager::run(TransferTask task, TransferCallbacks callbacks)
{
    const QString id = task.id;
    enqueue(std::move(task), std::move(callbacks));
    const std::shared_ptr<Latch> latch = finalLatch(pending_[id].finalWaiters);
    const TransferStatus status = co_await LatchAwaiter{latch.get()};
    co_return status;
}

QCoro::Task<void> TransferManager::cancel(QString id)
{
    if (!worker_ || !pending_.contains(id)) co_return;
    const auto latch = std::static_pointer_cast<Latch>(postCancel(id));
    co_await LatchAwaiter{latch.get()};
}

void TransferManager::shutdown()
{
    if (!thread_) return;
    TransferWorker *worker = std::exchange(worker_, nullptr);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->stopAll(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete worker;
    delete std::exchange(thread_, nullptr);
    // The worker's last reports may still be queued here; with nothing pending they find nothing.
    const auto pending = std::exchange(pending_, {});
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        Q_EMIT statusChanged(it.key(), TransferStatus::Canceled);
        if (it->callbacks.status) it->callbacks.status(TransferStatus::Canceled);
        for (const auto &waiter : it->finalWaiters)
            waiter(TransferStatus::Canceled);
    }
    const auto waiters = std::exchange(cancelWaiters_, {});
    for (const auto &waiter : waiters)
        waiter();
}

void TransferManager::onStatus(const QString &id, TransferStatus status)
{
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    const bool last = isFinal(status);
    // A callback may enqueue or cancel: work on a copy.
    const Pending entry = last ? pending_.take(id) : *it;
    Q_EMIT statusChanged(id, status);
    if (entry.callbacks.status) entry.callbacks.status(status);
    if (last)
        for (const auto &waiter : entry.finalWaiters)
            waiter(status);
}

void TransferManager::onProgress(const QString &id, double progress)
{
    const auto it = pending_.constFind(id);
    if (it == pending_.constEnd()) return;
    const auto callback = it->callbacks.progress;
    Q_EMIT progressChanged(id, progress);
    if (callback) callback(progress);
}

void TransferManager::onCancelHandled(quint64 ticket)
{
    if (auto waiter = cancelWaiters_.take(ticket)) waiter();
}

} // namespace wavorly
