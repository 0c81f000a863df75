#pragma once
// The one way in for images named by a server's text (station favicons, podcast artwork): http and https
// only, at most a few downloads at once on one network manager of the loader's own thread, a size cap and
// time limits on every body, decoding off the UI thread, and a bounded owner-only disk cache keyed by a
// hash of the URL. Every failure is a null image with a reason, and the view shows its placeholder.

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace wavorly {

struct RemoteImageLimits
{
    qint64 maxBytes = 2 * 1024 * 1024;
    std::chrono::milliseconds wholeTime{15'000}; // from the request to the last byte
    std::chrono::milliseconds idleTime{10'000};  // without a byte
    int maxDownloads = 4;
    int maxRedirects = 5;
    // A small file can still unpack to a huge picture.
    qint64 maxPixels = qint64(4096) * 4096;
    qint64 cacheBytes = qint64(64) * 1024 * 1024;
    std::chrono::seconds cacheMaxAge{std::chrono::hours(24 * 7)};
    // A URL that failed is not fetched again for this long, so rows scrolling past it do not retry it.
    std::chrono::milliseconds failureMemory{std::chrono::minutes(5)};
};

struct RemoteImageResult
{
    QImage image; // null on failure
    QString error;
    bool fromCache = false;
};

class RemoteImageLoader
{
public:
    // A pending load. cancel() drops its answer, and the download once nobody else waits for it.
    class Request
    {
    public:
        virtual ~Request() = default;
        virtual void cancel() = 0;
    };
    using Done = std::function<void(const RemoteImageResult &)>;

    explicit RemoteImageLoader(QString cacheFolder, RemoteImageLimits limits = {});
    ~RemoteImageLoader();
    RemoteImageLoader(const RemoteImageLoader &) = delete;
    RemoteImageLoader &operator=(const RemoteImageLoader &) = delete;

    // The app's loader, shared while anyone holds it, caching under the app's cache location.
    static std::shared_ptr<RemoteImageLoader> shared();

    // An absolute http or https URL with a host; any other text from a server is refused.
    static std::optional<QUrl> acceptedUrl(const QString &text);
    // The name of a URL's file in the cache folder.
    static QString cacheKey(const QUrl &url);

    // Loads `url` scaled down to cover `size` (a size of 0 by 0: as it is). `done` runs once, on one of the
    // loader's threads, unless the request is cancelled before.
    std::shared_ptr<Request> load(const QString &url, QSize size, Done done);

    QString cacheFolder() const;

private:
    struct Core;
    class Worker;
    std::shared_ptr<Core> core_;
    QThread *thread_ = nullptr;
    Worker *worker_ = nullptr;
};

} // namespace wavorly
