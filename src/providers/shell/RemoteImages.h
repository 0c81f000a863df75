#pragma once
// Outside images for QML. A view binds `source: RemoteImages.source(url)`: an "image://remote/..." name
// for the engine's provider, which loads through the RemoteImageLoader, or the empty text for an address
// that may not be loaded at all, so the view shows its placeholder without any I/O.

#include "services/RemoteImageLoader.h"

#include <QObject>
#include <QQuickImageProvider>
#include <QString>

#include <memory>

class QQmlEngine;

namespace wavorly {

class RemoteImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr const char *kId = "remote";

    explicit RemoteImageProvider(std::shared_ptr<RemoteImageLoader> loader);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    std::shared_ptr<RemoteImageLoader> loader_;
};

class RemoteImages : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE static QString source(const QString &url);
    // The URL a source() name stands for; none for a name that source() did not make.
    static std::optional<QString> urlOf(const QString &providerId);
    // Gives the engine its provider, over `loader` (the app's shared one when none), unless it has one.
    static void install(QQmlEngine *engine, std::shared_ptr<RemoteImageLoader> loader = nullptr);
};

} // namespace wavorly
