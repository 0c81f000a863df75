#include "services/IcyMetadataReader.h"

#include "audio/IcyTitles.h"
#include "core/Redact.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace wavorly {

namespace {

// Qt stops reading the socket once this much is waiting, so a fast server never grows our memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;
constexpr qint64 kReadChunkBytes = 16 * 1024;

const QString kPrefix = QStringLiteral("IcyMetadataReader: ");

QString connectError(const QString &error) { return kPrefix + QStringLiteral("connect error: ") + error; }

// Qt's error texts may quote the URL, and a station URL may carry the account's session token.
QString replyError(const QNetworkReply *reply) { return redactSecrets(reply->errorString()); }

} // namespace

IcyMetadataReader::IcyMetadataReader(QObject *parent) : QObject(parent) {}

IcyMetadataReader::~IcyMetadataReader() { close(); }

void IcyMetadataReader::titleStream(const QUrl &url)
{
    close();
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == u"http" || scheme == u"https";
    if (!web || !url.isValid() || url.host().isEmpty()) {
        const QString error = web ? QStringLiteral("invalid URL")
                                  : QStringLiteral("unsupported URL scheme \"%1\"").arg(scheme);
        // Ended from the event loop like every other end, so a caller that connects after this call
        // still hears it.
        const quint64 generation = generation_;
        QTimer::singleShot(0, this, [this, generation, error] {
            if (generation == generation_)
                end(connectError(error));
        });
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Icy-MetaData"), QByteArrayLiteral("1"));
    // Streams are not compressed in transit; asking for identity also keeps Qt from inflating bytes
    // that we only drop.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    nam_ = new QNetworkAccessManager(this);
    QNetworkReply *reply = nam_->get(request);
    reply->setReadBufferSize(kReadBufferBytes);
    reply_ = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &IcyMetadataReader::onHead);
    connect(reply, &QNetworkReply::readyRead, this, &IcyMetadataReader::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &IcyMetadataReader::onFinished);
}

void IcyMetadataReader::close() { dropReply(); }

void IcyMetadataReader::dropReply()
{
    ++generation_;
    parser_.reset();
    headSeen_ = false;
    if (QNetworkReply *reply = reply_.data()) {
        reply_ = nullptr;
        disconnect(reply, nullptr, this, nullptr);
    }
    // The manager goes with its reply and connection: one reused for the next stream while the old
    // reply wound down let Qt stall the new request or keep the old connection open. Deleted later,
    // since this may run inside one of the reply's signals.
    if (QNetworkAccessManager *nam = std::exchange(nam_, nullptr))
        nam->deleteLater();
}

void IcyMetadataReader::end(const QString &logLine)
{
    if (!logLine.isEmpty())
        qInfo().noquote() << logLine;
    dropReply();
    emit finished();
}

void IcyMetadataReader::onHead()
{
    if (headSeen_ || !reply_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    const int code = status.toInt();
    // Qt follows redirects; the head that counts is the next one. One it does not follow ends the
    // reply, and onFinished reports it.
    if (code >= 300 && code <= 399)
        return;
    headSeen_ = true;
    if (code < 200 || code > 299) {
        end(connectError(QStringLiteral("HTTP ") + QString::number(code)));
        return;
    }
    if (!reply_->hasRawHeader(QByteArrayLiteral("icy-metaint"))) {
        end(kPrefix + QStringLiteral("server does not support ICY metadata"));
        return;
    }
    bool ok = false;
    const qint64 metaint = reply_->rawHeader(QByteArrayLiteral("icy-metaint")).trimmed().toLongLong(&ok, 10);
    if (!ok || metaint <= 0) {
        end(connectError(QStringLiteral("invalid icy-metaint header")));
        return;
    }
    parser_ = std::make_unique<IcyMetadataParser>(metaint);
}

void IcyMetadataReader::onReadyRead()
{
    if (!headSeen_)
        onHead();
    if (parser_)
        (void)drain();
}

bool IcyMetadataReader::drain()
{
    const QPointer<IcyMetadataReader> self(this);
    const quint64 generation = generation_;
    while (reply_ && reply_->bytesAvailable() > 0) {
        const QByteArray chunk = reply_->read(kReadChunkBytes);
        if (chunk.isEmpty())
            break;
        const QStringList titles = parser_->feed(chunk);
        for (const QString &title : titles) {
            emit titleChanged(title);
            if (!self || generation != generation_)
                return false;
        }
    }
    return true;
}

void IcyMetadataReader::onFinished()
{
    if (!reply_)
        return;
    if (!headSeen_) {
        onHead();
        if (!reply_)
            return;
        if (!parser_) {
            // No head that counts: the connection failed, or a redirect was not followed.
            const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            end(connectError(reply_->error() != QNetworkReply::NoError || !status.isValid()
                                 ? replyError(reply_)
                                 : QStringLiteral("HTTP ") + QString::number(status.toInt())));
            return;
        }
    }
    if (!parser_ || !drain())
        return;
    if (reply_->error() != QNetworkReply::NoError)
        end(kPrefix + QStringLiteral("stream error: ") + replyError(reply_));
    else
        end({});
}

} // namespace wavorly
