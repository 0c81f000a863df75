#include "services/RemoteImageLoader.h"

#include "core/OwnerOnly.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cmath>
#include <deque>
#include <mutex>

Q_LOGGING_CATEGORY(lcImages, "wavorly.images")

namespace wavorly {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
constexpr qsizetype kMaxUrlLength = 4096;

// Formats a server may hand us. Not SVG: it can name local files that the renderer would read.
bool allowedFormat(const QByteArray &format)
{
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "gif", "bmp", "ico", "cur", "webp"};
    return formats.contains(format.toLower());
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RemoteImageResult failure(const QString &why) { return RemoteImageResult{QImage(), why, false}; }

// The smallest size at or under `full` that still covers `wanted` (either side 0: that side is free).
QSize coverSize(QSize full, QSize wanted)
{
    const bool byWidth = wanted.width() > 0;
    const bool byHeight = wanted.height() > 0;
    if (!byWidth && !byHeight)
        return full;
    const double sx = byWidth ? double(wanted.width()) / full.width() : 0.0;
    const double sy = byHeight ? double(wanted.height()) / full.height() : 0.0;
    const double scale = std::max(sx, sy);
    if (scale >= 1.0)
        return full;
    return QSize(std::max(1, int(std::ceil(full.width() * scale))), std::max(1, int(std::ceil(full.height() * scale))));
}

RemoteImageResult decodeImage(const QByteArray &bytes, QSize wanted, qint64 maxPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(int(std::min<qint64>(1024, maxPixels * 4 / (1024 * 1024) + 1)));
    if (!reader.canRead() || !allowedFormat(reader.format()))
        return failure(QStringLiteral("not an image"));
    const auto tooLarge = [maxPixels](QSize size) {
        return size.isEmpty() || qint64(size.width()) * size.height() > maxPixels;
    };
    // Most formats tell their size up front; for the others the allocation limit bounds the read.
    const QSize full = reader.size();
    if (full.isValid()) {
        if (tooLarge(full))
            return failure(QStringLiteral("image too large"));
        const QSize scaled = coverSize(full, wanted);
        if (scaled != full)
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (image.isNull())
        return failure(QStringLiteral("not an image (%1)").arg(reader.errorString()));
    if (!full.isValid()) {
        if (tooLarge(image.size()))
            return failure(QStringLiteral("image too large"));
        const QSize scaled = coverSize(image.size(), wanted);
        if (scaled != image.size())
            image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return RemoteImageResult{std::move(image), QString(), false};
}

struct Pending final : RemoteImageLoader::Request
{
    QUrl url;
    QString key;
    QSize size;
    std::function<void()> onCancel;

    std::mutex mutex;
    RemoteImageLoader::Done done; // cleared once answered or cancelled

    void cancel() override
    {
        {
            std::lock_guard lock(mutex);
            if (!done)
                return;
            done = nullptr;
        }
        if (onCancel)
            onCancel();
    }
    bool live()
    {
        std::lock_guard lock(mutex);
        return bool(done);
    }
    void answer(const RemoteImageResult &result)
    {
        RemoteImageLoader::Done take;
        {
            std::lock_guard lock(mutex);
            take = std::move(done);
            done = nullptr;
        }
        if (take)
            take(result);
    }
};
using Waiters = QList<std::shared_ptr<Pending>>;

} // namespace

class RemoteImageLoader::Worker : public QObject
{
public:
    explicit Worker(Core *core) : core_(core) {}

    void start(const std::shared_ptr<Pending> &request);
    void drop(const QString &key);
    void remember(const QString &key)
    {
        const qint64 now = steadyMs();
        if (failedUntil_.size() >= 1024) // a long session of broken addresses stays small
            failedUntil_.removeIf([now](QHash<QString, qint64>::iterator it) { return it.value() <= now; });
        failedUntil_.insert(key, now + memoryMs());
    }

private:
    struct Download
    {
        QUrl url;
        Waiters waiters;
        QNetworkReply *reply = nullptr;
        QByteArray body;
    };
    using DownloadPtr = std::shared_ptr<Download>;

    qint64 memoryMs() const;
    void pump();
    void begin(const QString &key, const DownloadPtr &download);
    void read(const QString &key, const DownloadPtr &download);
    void finish(const QString &key, const DownloadPtr &download);
    // Ends a download without an image; the waiters hear `why`, none when they all left.
    void stop(const QString &key, const DownloadPtr &download, const QString &why);

    Core *core_;
    QNetworkAccessManager *nam_ = nullptr;
    QHash<QString, DownloadPtr> downloads_;
    std::deque<QString> queue_;
    int running_ = 0;
    QHash<QString, qint64> failedUntil_;
};

struct RemoteImageLoader::Core
{
    QString folder;
    RemoteImageLimits limits;
    QThreadPool pool; // decoding and the cache files
    QMutex cacheMutex;
    QMutex workerMutex;
    Worker *worker = nullptr;

    // Runs `f` on the loader's thread; dropped once the loader is going away.
    template <class F>
    void post(F f)
    {
        QMutexLocker lock(&workerMutex);
        if (!worker)
            return;
        Worker *w = worker;
        QMetaObject::invokeMethod(w, [w, f = std::move(f)]() mutable { f(*w); }, Qt::QueuedConnection);
    }

    QString pathOf(const QString &key) const { return folder.isEmpty() ? QString() : QDir(folder).filePath(key); }
    void store(const QString &path, const QByteArray &bytes);
    void decode(Waiters waiters, QString key, QByteArray bytes, bool fromCache);
};

qint64 RemoteImageLoader::Worker::memoryMs() const { return core_->limits.failureMemory.count(); }

void RemoteImageLoader::Worker::start(const std::shared_ptr<Pending> &request)
{
    if (!request->live())
        return;
    const QString &key = request->key;
    const auto failed = failedUntil_.constFind(key);
    if (failed != failedUntil_.cend()) {
        if (*failed > steadyMs()) {
            request->answer(failure(QStringLiteral("failed a moment ago")));
            return;
        }
        failedUntil_.remove(key);
    }
    if (const DownloadPtr running = downloads_.value(key)) {
        running->waiters.append(request);
        return;
    }
    const QString path = core_->pathOf(key);
    if (!path.isEmpty()) {
        const QFileInfo cached(path);
        const auto maxAge = qint64(core_->limits.cacheMaxAge.count());
        if (cached.isFile() && cached.lastModified() > QDateTime::currentDateTime().addSecs(-maxAge)) {
            core_->decode({request}, key, QByteArray(), true);
            return;
        }
    }
    auto download = std::make_shared<Download>();
    download->url = request->url;
    download->waiters.append(request);
    downloads_.insert(key, download);
    queue_.push_back(key);
    pump();
}

void RemoteImageLoader::Worker::drop(const QString &key)
{
    const DownloadPtr download = downloads_.value(key);
    if (!download)
        return;
    download->waiters.removeIf([](const std::shared_ptr<Pending> &w) { return !w->live(); });
    if (!download->waiters.isEmpty())
        return;
    if (download->reply)
        stop(key, download, QString());
    else
        downloads_.remove(key); // still queued: pump() skips it
}

void RemoteImageLoader::Worker::pump()
{
    while (running_ < core_->limits.maxDownloads && !queue_.empty()) {
        const QString key = queue_.front();
        queue_.pop_front();
        const DownloadPtr download = downloads_.value(key);
        if (download && !download->reply)
            begin(key, download);
    }
}

void RemoteImageLoader::Worker::begin(const QString &key, const DownloadPtr &download)
{
    if (!nam_)
        nam_ = new QNetworkAccessManager(this);
    const RemoteImageLimits &limits = core_->limits;
    QNetworkRequest request(download->url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits.maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "image/*");
    QNetworkReply *reply = nam_->get(request);
    // Qt keeps no more than this in its own buffer; the rest waits in the socket.
    reply->setReadBufferSize(kReadChunk);
    download->reply = reply;
    ++running_;

    auto *whole = new QTimer(reply);
    whole->setSingleShot(true);
    connect(whole, &QTimer::timeout, this, [this, key, download, limits] {
        stop(key, download, QStringLiteral("no image after %1 s").arg(limits.wholeTime.count() / 1000.0));
    });
    whole->start(limits.wholeTime);
    auto *idle = new QTimer(reply);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, key, download, limits] {
        stop(key, download, QStringLiteral("no data for %1 s").arg(limits.idleTime.count() / 1000.0));
    });
    idle->start(limits.idleTime);

    connect(reply, &QNetworkReply::redirected, this, [this, key, download, reply](const QUrl &to) {
        if (acceptedUrl(to.toString(QUrl::FullyEncoded)))
            Q_EMIT reply->redirectAllowed();
        else
            stop(key, download, QStringLiteral("redirected to a refused address"));
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, key, download, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > core_->limits.maxBytes)
            stop(key, download, QStringLiteral("larger than %1 bytes").arg(core_->limits.maxBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, key, download, idle, limits] {
        idle->start(limits.idleTime);
        read(key, download);
    });
    connect(reply, &QNetworkReply::finished, this, [this, key, download] { finish(key, download); });
}

void RemoteImageLoader::Worker::read(const QString &key, const DownloadPtr &download)
{
    const qint64 cap = core_->limits.maxBytes;
    // One byte over the cap is enough to know.
    download->body += download->reply->read(cap + 1 - download->body.size());
    if (download->body.size() > cap)
        stop(key, download, QStringLiteral("larger than %1 bytes").arg(cap));
}

void RemoteImageLoader::Worker::finish(const QString &key, const DownloadPtr &download)
{
    if (downloads_.value(key) != download || !download->reply)
        return;
    QNetworkReply *reply = download->reply;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        stop(key, download, QStringLiteral("HTTP %1").arg(status.toInt()));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        stop(key, download, reply->errorString());
        return;
    }
    read(key, download);
    if (!download->reply)
        return;
    download->reply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    --running_;
    downloads_.remove(key);
    core_->decode(download->waiters, key, std::move(download->body), false);
    pump();
}

void RemoteImageLoader::Worker::stop(const QString &key, const DownloadPtr &download, const QString &why)
{
    if (downloads_.value(key) != download || !download->reply)
        return;
    QNetworkReply *reply = download->reply;
    download->reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    --running_;
    downloads_.remove(key);
    download->body.clear();
    if (!why.isEmpty()) {
        qCDebug(lcImages).noquote() << "image from" << download->url.host() << "failed:" << why;
        remember(key);
        for (const auto &waiter : std::as_const(download->waiters))
            waiter->answer(failure(why));
    }
    pump();
}

void RemoteImageLoader::Core::store(const QString &path, const QByteArray &bytes)
{
    QMutexLocker lock(&cacheMutex);
    if (!makeOwnerOnlyFolder(folder))
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file) || file.write(bytes) != bytes.size() || !file.commit())
        return;
    // Oldest first out until the folder fits.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo &f : files)
        total += f.size();
    for (auto it = files.crbegin(); it != files.crend() && total > limits.cacheBytes; ++it) {
        if (it->filePath() == path)
            continue;
        if (QFile::remove(it->filePath()))
            total -= it->size();
    }
}

void RemoteImageLoader::Core::decode(Waiters waiters, QString key, QByteArray bytes, bool fromCache)
{
    // Runs on the pool; the loader waits for it before it goes, so `this` outlives the job.
    pool.start([this, waiters = std::move(waiters), key = std::move(key), bytes = std::move(bytes), fromCache]() mutable {
        const QString path = pathOf(key);
        if (fromCache) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || file.size() > limits.maxBytes) {
                file.remove();
                for (const auto &waiter : std::as_const(waiters))
                    waiter->answer(failure(QStringLiteral("unreadable cache file")));
                return;
            }
            bytes = file.readAll();
        }
        bool stored = fromCache;
        for (const auto &waiter : std::as_const(waiters)) {
            if (!waiter->live())
                continue;
            RemoteImageResult result = decodeImage(bytes, waiter->size, limits.maxPixels);
            if (result.image.isNull()) {
                if (fromCache) {
                    QMutexLocker lock(&cacheMutex);
                    QFile::remove(path);
                } else {
                    post([key](Worker &w) { w.remember(key); });
                }
                for (const auto &w : std::as_const(waiters))
                    w->answer(result);
                return;
            }
            if (!stored && !path.isEmpty()) {
                store(path, bytes);
                stored = true;
            }
            result.fromCache = fromCache;
            waiter->answer(result);
        }
    });
}

RemoteImageLoader::RemoteImageLoader(QString cacheFolder, RemoteImageLimits limits)
    : core_(std::make_shared<Core>())
{
    core_->folder = std::move(cacheFolder);
    core_->limits = limits;
    core_->pool.setMaxThreadCount(2);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("remote images"));
    worker_ = new Worker(core_.get());
    worker_->moveToThread(thread_);
    core_->worker = worker_;
    thread_->start();
}

RemoteImageLoader::~RemoteImageLoader()
{
    {
        QMutexLocker lock(&core_->workerMutex);
        core_->worker = nullptr;
    }
    // The worker first (it hands jobs to the pool), then the jobs, which still use the cache lock.
    Worker *worker = worker_;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete thread_;
    core_->pool.waitForDone();
}

std::shared_ptr<RemoteImageLoader> RemoteImageLoader::shared()
{
    static std::mutex mutex;
    static std::weak_ptr<RemoteImageLoader> current;
    std::lock_guard lock(mutex);
    std::shared_ptr<RemoteImageLoader> loader = current.lock();
    if (!loader) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        loader = std::make_shared<RemoteImageLoader>(base.isEmpty() ? QString() : base + QStringLiteral("/images"));
        current = loader;
    }
    return loader;
}

std::optional<QUrl> RemoteImageLoader::acceptedUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxUrlLength)
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString RemoteImageLoader::cacheKey(const QUrl &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
}

std::shared_ptr<RemoteImageLoader::Request> RemoteImageLoader::load(const QString &url, QSize size, Done done)
{
    auto request = std::make_shared<Pending>();
    request->size = size;
    request->done = std::move(done);
    const std::optional<QUrl> accepted = acceptedUrl(url);
    if (!accepted) {
        request->answer(failure(QStringLiteral("not an http or https address")));
        return request;
    }
    request->url = *accepted;
    request->key = cacheKey(*accepted);
    std::weak_ptr<Core> core = core_;
    request->onCancel = [core, key = request->key] {
        if (auto alive = core.lock())
            alive->post([key](Worker &w) { w.drop(key); });
    };
    core_->post([request](Worker &w) { w.start(request); });
    return request;
}

QString RemoteImageLoader::cacheFolder() const { return core_->folder; }

} // namespace wavorly
