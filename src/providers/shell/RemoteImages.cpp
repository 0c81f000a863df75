#include "providers/shell/RemoteImages.h"

#include <QQmlEngine>

#include <mutex>

namespace wavorly {

namespace {

// This alphabet has - and _ in place of + and /, so the encoded address adds no slash to the image
// name. Padding is dropped: the single byte "a" becomes YQ, not YQ==.
constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Made and answered on the engine's image thread; the loader answers from its own threads, so what it
// hands over goes through `Shared`, and finished() is always emitted from the response's own thread.
class RemoteImageResponse : public QQuickImageResponse
{
public:
    RemoteImageResponse() : shared_(std::make_shared<Shared>()) { shared_->owner = this; }
    ~RemoteImageResponse() override
    {
        {
            // Takes the lock that finish() holds: a later callback finds no owner and does
            // nothing, and one already inside ends its posting before the object goes.
            std::lock_guard lock(shared_->mutex);
            shared_->owner = nullptr;
        }
        if (request_)
            request_->cancel(); // frees the download when nobody else waits for it
    }

    void begin(RemoteImageLoader &loader, const QString &url, QSize size)
    {
        // Captured instead of `this`, because the callback may run after the response is gone.
        std::shared_ptr<Shared> shared = shared_;
        request_ = loader.load(url, size, [shared](const RemoteImageResult &result) {
            shared->finish(result.image, result.error);
        });
    }

    QQuickTextureFactory *textureFactory() const override
    {
        std::lock_guard lock(shared_->mutex);
        return QQuickTextureFactory::textureFactoryForImage(shared_->image);
    }
    QString errorString() const override
    {
        std::lock_guard lock(shared_->mutex);
        return shared_->error;
    }
    void cancel() override
    {
        if (request_)
            request_->cancel();
        shared_->finish(QImage(), QStringLiteral("cancelled"));
    }

private:
    struct Shared
    {
        std::mutex mutex;
        RemoteImageResponse *owner = nullptr;
        QImage image;
        QString error;
        bool done = false;

        void finish(const QImage &result, const QString &why)
        {
            std::lock_guard lock(mutex);
            // The first outcome wins, so finished() goes out once even when cancel() and the
            // loader's answer both arrive.
            if (done || !owner)
                return;
            done = true;
            image = result;
            error = result.isNull() ? (why.isEmpty() ? QStringLiteral("no image") : why) : QString();
            RemoteImageResponse *response = owner;
            // The response is the call's context, so Qt drops the pending call if the response is
            // destroyed first.
            QMetaObject::invokeMethod(response, [response] { Q_EMIT response->finished(); }, Qt::QueuedConnection);
        }
    };

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<RemoteImageLoader::Request> request_;
};

} // namespace

RemoteImageProvider::RemoteImageProvider(std::shared_ptr<RemoteImageLoader> loader) : loader_(std::move(loader)) {}

QQuickImageResponse *RemoteImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto *response = new RemoteImageResponse;
    response->begin(*loader_, RemoteImages::urlOf(id).value_or(QString()), requestedSize);
    return response;
}

QString RemoteImages::source(const QString &url)
{
    const std::optional<QUrl> accepted = RemoteImageLoader::acceptedUrl(url);
    if (!accepted)
        return QString();
    return QStringLiteral("image://%1/").arg(QLatin1String(RemoteImageProvider::kId))
        + QString::fromLatin1(accepted->toEncoded().toBase64(kBase64));
}

std::optional<QString> RemoteImages::urlOf(const QString &providerId)
{
    // Without the abort flag, characters outside the alphabet would be skipped and a foreign name
    // could decode to some text.
    const auto decoded = QByteArray::fromBase64Encoding(providerId.toLatin1(),
                                                        kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QString::fromUtf8(*decoded);
}

void RemoteImages::install(QQmlEngine *engine, std::shared_ptr<RemoteImageLoader> loader)
{
    const QString id = QLatin1String(RemoteImageProvider::kId);
    if (!engine || engine->imageProvider(id))
        return;
    // The engine takes ownership of the provider.
    engine->addImageProvider(id, new RemoteImageProvider(loader ? std::move(loader) : RemoteImageLoader::shared()));
}

} // namespace wavorly
