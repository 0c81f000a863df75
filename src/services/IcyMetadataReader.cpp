/*
 * Follows a radio stream and reports the titles woven into it. titleStream opens the connection,
 * onHead creates the parser once the server has named its metadata interval, and onBody feeds that
 * parser and emits the titles. Failures and normal ends go through end, which emits finished;
 * close and a new titleStream drop the old stream without a signal. generation_ changes with each
 * drop, so delayed or looping code can tell that its stream is over.
 */
#include "services/IcyMetadataReader.h"

#include "audio/IcyTitles.h"
#include "core/Clock.h"
#include "services/IcyResponseHead.h"
#include "services/IcyStreamConnection.h"

#include <QDebug>
#include <QTimer>

#include <utility>

namespace wavorly {

namespace {

// The socket stops reading once this much is waiting, so a fast server never grows our memory.
constexpr qint64 kReadBufferBytes = 64 * 1024;

const QString kPrefix = QStringLiteral("IcyMetadataReader: ");

QString connectError(const QString &error) { return kPrefix + QStringLiteral("connect error: ") + error; }

} // namespace

IcyMetadataReader::IcyMetadataReader(QObject *parent) : IcyMetadataReader(Clock::system(), parent) {}

IcyMetadataReader::IcyMetadataReader(std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), clock_(std::move(clock)), headTimer_(clock_->createTimer()),
      connection_(std::make_unique<IcyStreamConnection>(kReadBufferBytes))
{
    // One timer serves both phases, and parser_ tells them apart: without a parser the head is
    // still awaited, with one the body has stalled.
    headTimer_->setCallback([this] {
        if (parser_)
            end(kPrefix + QStringLiteral("stream error: no data for %1 s").arg(bodyIdleLimit.count()));
        else
            end(connectError(QStringLiteral("no response head in time")));
    });
    connect(connection_.get(), &IcyStreamConnection::headReady, this, &IcyMetadataReader::onHead);
    connect(connection_.get(), &IcyStreamConnection::body, this, &IcyMetadataReader::onBody);
    connect(connection_.get(), &IcyStreamConnection::finished, this, &IcyMetadataReader::onFinished);
}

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
            // A close() or another titleStream() before this runs has changed generation_, so the
            // old error does not end the newer stream.
            if (generation == generation_)
                end(connectError(error));
        });
        return;
    }
    headTimer_->start(headTimeLimit, false);
    connection_->open(url);
}

void IcyMetadataReader::close() { dropConnection(); }

void IcyMetadataReader::onHead(const IcyResponseHead &head)
{
    const int code = head.statusCode();
    if (code < 200 || code > 299) {
        end(connectError(QStringLiteral("HTTP ") + QString::number(code)));
        return;
    }
    if (!head.hasHeader("icy-metaint")) {
        end(kPrefix + QStringLiteral("server does not support ICY metadata"));
        return;
    }
    bool ok = false;
    // The interval has to be a positive decimal number: "16000" passes, while "0", "-1" and "16k"
    // are refused.
    const qint64 metaint = head.header("icy-metaint").trimmed().toLongLong(&ok, 10);
    if (!ok || metaint <= 0) {
        end(connectError(QStringLiteral("invalid icy-metaint header")));
        return;
    }
    parser_ = std::make_unique<IcyMetadataParser>(metaint);
    // From here on the same timer watches for a body that stalls.
    headTimer_->start(bodyIdleLimit, false);
}

void IcyMetadataReader::onBody(const QByteArray &bytes)
{
    if (!parser_)
        return;
    // Restarted with each chunk, so the limit measures silence and not the length of the stream.
    // Audio without titles counts as data too.
    headTimer_->start(bodyIdleLimit, false);
    // A slot on titleChanged may delete this reader, close it or start another stream. `self` is
    // tested first, because generation_ cannot be read from a deleted object; `titles` is a local
    // list and outlives a parser that was reset.
    const QPointer<IcyMetadataReader> self(this);
    const quint64 generation = generation_;
    const QStringList titles = parser_->feed(bytes);
    for (const QString &title : titles) {
        emit titleChanged(title);
        if (!self || generation != generation_)
            return;
    }
}

void IcyMetadataReader::onFinished(const QString &error)
{
    if (error.isEmpty())
        end({});
    else if (!parser_)
        end(connectError(error));
    else
        end(kPrefix + QStringLiteral("stream error: ") + error);
}

void IcyMetadataReader::end(const QString &logLine)
{
    if (!logLine.isEmpty())
        qInfo().noquote() << logLine;
    // Dropped before the signal, so a slot may call titleStream() at once; the other way round,
    // the new connection would be closed here. Nothing follows the emit, since a slot may also
    // delete this object.
    dropConnection();
    emit finished();
}

void IcyMetadataReader::dropConnection()
{
    // Raised even when no stream is open, so only the equality of two readings has a meaning.
    ++generation_;
    connection_->close();
    parser_.reset();
    headTimer_->stop();
}

} // namespace wavorly
