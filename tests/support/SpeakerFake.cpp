#include "SpeakerFake.h"

#include "HttpRequestHead.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QMutexLocker>
#include <QPointer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QXmlStreamReader>

namespace wavorly::test {

namespace {

QByteArray phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QString escape(QString text)
{
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    text.replace(u'"', QStringLiteral("&quot;"));
    return text;
}

class FakeConnection : public QObject
{
public:
    FakeConnection(QTcpSocket *socket, SpeakerFake *fake, int index)
        : QObject(socket), socket_(socket), fake_(fake), index_(index)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadable(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadable()
    {
        buffer_ += socket_->readAll();
        if (busy_)
            return;
        std::optional<ParsedHttpRequest> parsed = takeHttpRequest(buffer_);
        if (!parsed)
            return;
        SpeakerRequest request;
        request.speaker = index_;
        request.head = parsed->head;
        request.method = parsed->method;
        request.path = parsed->target;
        request.headers = parsed->headers;
        request.body = parsed->body;
        if (auto action = request.header("SOAPACTION")) {
            QByteArray a = *action;
            a.replace('"', "");
            const qsizetype hash = a.indexOf('#');
            const QList<QByteArray> typeParts = a.left(hash).split(':');
            request.serviceType = QString::fromUtf8(typeParts.value(typeParts.size() - 2));
            request.action = QString::fromUtf8(a.mid(hash + 1));
        }
        busy_ = true;
        const SpeakerReply reply = fake_->answer(request);
        QPointer<FakeConnection> self(this);
        QTimer::singleShot(reply.delay, this, [self, reply] {
            if (!self)
                return;
            if (reply.drop) {
                self->socket_->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                             (reply.reason.isEmpty() ? phrase(reply.status) : reply.reason) + "\r\n";
            if (!reply.contentType.isEmpty())
                out += "Content-Type: " + reply.contentType + "\r\n";
            if (reply.unsized)
                out += "Connection: close\r\n";
            else
                out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            out += "Server: Linux UPnP/1.0 Sonos/70.3-35220 (ZPS1)\r\n\r\n" + reply.body;
            self->socket_->write(out);
            self->socket_->flush();
            if (reply.unsized) {
                self->socket_->disconnectFromHost();
                return;
            }
            self->busy_ = false;
            if (!self->buffer_.isEmpty())
                self->onReadable();
        });
    }

    QTcpSocket *socket_;
    SpeakerFake *fake_;
    int index_;
    QByteArray buffer_;
    bool busy_ = false;
};

class FakeListener : public QObject
{
public:
    FakeListener(SpeakerFake *fake, int index) : fake_(fake), index_(index), server_(new QTcpServer(this))
    {
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_->nextPendingConnection())
                new FakeConnection(socket, fake_, index_);
        });
    }
    bool listen(const QString &address) { return server_->listen(QHostAddress(address), 1400); }

private:
    SpeakerFake *fake_;
    int index_;
    QTcpServer *server_;
};

// Monotonic milliseconds shared by every fake of the process.
qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

qint64 hmsToSeconds(const QString &text)
{
    const QStringList parts = text.split(u':');
    if (parts.size() != 3)
        return 0;
    return parts[0].toLongLong() * 3600 + parts[1].toLongLong() * 60 + parts[2].toLongLong();
}

QString secondsToHms(qint64 s)
{
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s % 3600) / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Folds the running time into relTime, so that the state reads as of now.
void settlePosition(FakeSpeakerState &s)
{
    if (!s.positionAdvances || s.playingSinceMs < 0)
        return;
    const qint64 now = monotonicMs();
    s.relTime = secondsToHms(hmsToSeconds(s.relTime) + (now - s.playingSinceMs) / 1000);
    s.playingSinceMs = now - (now - s.playingSinceMs) % 1000;
}

} // namespace

std::optional<QByteArray> SpeakerRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

std::optional<QString> SpeakerRequest::argument(const QString &name) const
{
    QXmlStreamReader reader(body);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return std::nullopt;
}

SpeakerReply SpeakerReply::soap(const QString &serviceType, const QString &action,
                                const QList<std::pair<QString, QString>> &arguments)
{
    QString args;
    for (const auto &[name, value] : arguments)
        args += u'<' + name + u'>' + escape(value) + QStringLiteral("</") + name + u'>';
    SpeakerReply reply;
    reply.body = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                                "<u:%1Response xmlns:u=\"urn:schemas-upnp-org:service:%2:1\">%3</u:%1Response>"
                                "</s:Body></s:Envelope>")
                     .arg(action, serviceType, args)
                     .toUtf8();
    return reply;
}

SpeakerReply SpeakerReply::upnpFault(int code, const QString &description)
{
    SpeakerReply reply;
    reply.status = 500;
    reply.body = QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault>"
                                "<faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                                "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>%1</errorCode>"
                                "<errorDescription>%2</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>")
                     .arg(QString::number(code), escape(description))
                     .toUtf8();
    return reply;
}

SpeakerReply SpeakerReply::plain(int status, const QByteArray &body, const QByteArray &contentType)
{
    SpeakerReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

SpeakerReply SpeakerReply::late(std::chrono::milliseconds delay)
{
    SpeakerReply reply;
    reply.delay = delay;
    reply.usual = true;
    return reply;
}

SpeakerFake::SpeakerFake() = default;

SpeakerFake::~SpeakerFake() { stop(); }

bool SpeakerFake::start(int count)
{
    stop(); // a restart replaces the running household
    count = std::clamp(count, 1, 6);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("speaker-fake"));
    thread_->start();
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint32 x = QRandomGenerator::global()->bounded(16, 250);
        const quint32 y = QRandomGenerator::global()->bounded(0, 32) * 8;
        const quint32 z = QRandomGenerator::global()->bounded(0, 256);
        block_ = QStringLiteral("127.%1.%2.%3").arg(x).arg(z).arg(y);
        QList<QObject *> made;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            auto *listener = new FakeListener(this, i);
            listener->moveToThread(thread_);
            QSemaphore ready;
            const QString at = hostAddress(i + 1);
            QMetaObject::invokeMethod(listener, [&, listener, at] {
                ok = listener->listen(at);
                ready.release();
            });
            ready.acquire();
            made.append(listener);
        }
        if (ok) {
            QMutexLocker lock(&mutex_);
            count_ = count;
            states_.assign(size_t(count), FakeSpeakerState{});
            listeners_ = made;
            fetcher_ = new QObject;
            fetcher_->moveToThread(thread_);
            return true;
        }
        for (QObject *l : made)
            QMetaObject::invokeMethod(l, [l] { delete l; }, Qt::BlockingQueuedConnection);
    }
    return false;
}

void SpeakerFake::stop()
{
    if (!thread_)
        return;
    for (QObject *l : std::as_const(listeners_))
        QMetaObject::invokeMethod(l, [l] { delete l; }, Qt::BlockingQueuedConnection);
    listeners_.clear();
    if (fetcher_) {
        QObject *f = std::exchange(fetcher_, nullptr);
        QMetaObject::invokeMethod(f, [f] { delete f; }, Qt::BlockingQueuedConnection);
    }
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
}

QString SpeakerFake::hostAddress(int host) const
{
    const QStringList parts = block_.split(u'.');
    return QStringLiteral("%1.%2.%3.%4").arg(parts[0], parts[1], parts[2]).arg(parts[3].toInt() + host);
}

QString SpeakerFake::address(int index) const { return hostAddress(index + 1); }

QString SpeakerFake::network() const { return block_ + QStringLiteral("/29"); }

QString SpeakerFake::uuid(int index) { return QStringLiteral("RINCON_%101400").arg(index); }

QString SpeakerFake::household(const QList<QList<std::pair<int, QString>>> &groups) const
{
    QString out = QStringLiteral("<ZoneGroupState><ZoneGroups>");
    for (const auto &group : groups) {
        out += QStringLiteral("<ZoneGroup Coordinator=\"%1\" ID=\"%1:42\">").arg(uuid(group.first().first));
        for (const auto &[index, name] : group)
            out += QStringLiteral("<ZoneGroupMember UUID=\"%1\" Location=\"http://%2:1400/xml/device_description.xml\" "
                                  "ZoneName=\"%3\" BootSeq=\"7\"/>")
                       .arg(uuid(index), address(index), escape(name));
        out += QStringLiteral("</ZoneGroup>");
    }
    return out + QStringLiteral("</ZoneGroups><VanishedDevices/></ZoneGroupState>");
}

void SpeakerFake::setZoneGroupState(const QString &xml)
{
    QMutexLocker lock(&mutex_);
    zoneGroupState_ = xml;
}

void SpeakerFake::setState(int index, const FakeSpeakerState &state)
{
    QMutexLocker lock(&mutex_);
    states_.at(size_t(index)) = state;
}

FakeSpeakerState SpeakerFake::state(int index) const
{
    QMutexLocker lock(&mutex_);
    return states_.at(size_t(index));
}

void SpeakerFake::script(const QString &action, SpeakerReply reply, int times, std::optional<int> speaker)
{
    QMutexLocker lock(&mutex_);
    scripts_.append({action, speaker, std::move(reply), times});
}

void SpeakerFake::clearScripts()
{
    QMutexLocker lock(&mutex_);
    scripts_.clear();
}

QList<SpeakerFetch> SpeakerFake::fetches() const
{
    QMutexLocker lock(&mutex_);
    return fetches_;
}

// Runs on the fake's thread with the mutex held: the fetch itself waits for the event loop.
void SpeakerFake::fetchCast(int speaker, const QString &url)
{
    QObject *fetcher = fetcher_;
    if (!fetcher)
        return;
    QMetaObject::invokeMethod(fetcher, [this, fetcher, speaker, url] {
        auto *network = fetcher->findChild<QNetworkAccessManager *>();
        if (!network) {
            network = new QNetworkAccessManager(fetcher);
            network->setProxy(QNetworkProxy::NoProxy);
        }
        QNetworkReply *reply = network->get(QNetworkRequest(QUrl(url)));
        QObject::connect(reply, &QNetworkReply::finished, fetcher, [this, reply, speaker, url] {
            reply->deleteLater();
            SpeakerFetch fetch;
            fetch.speaker = speaker;
            fetch.url = url;
            fetch.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            fetch.body = reply->readAll();
            QMutexLocker lock(&mutex_);
            fetches_.append(fetch);
        });
    }, Qt::QueuedConnection);
}

QList<SpeakerRequest> SpeakerFake::requests() const
{
    QMutexLocker lock(&mutex_);
    return log_;
}

QList<SpeakerRequest> SpeakerFake::requests(const QString &action) const
{
    QList<SpeakerRequest> out;
    for (const SpeakerRequest &r : requests())
        if (r.action == action)
            out.append(r);
    return out;
}

void SpeakerFake::clearRequests()
{
    QMutexLocker lock(&mutex_);
    log_.clear();
}

SpeakerReply SpeakerFake::answer(const SpeakerRequest &request)
{
    QMutexLocker lock(&mutex_);
    log_.append(request);
    for (qsizetype i = 0; i < scripts_.size(); ++i) {
        Script &s = scripts_[i];
        if ((s.action != request.action && s.action != u"*") || (s.speaker && *s.speaker != request.speaker))
            continue;
        SpeakerReply reply = s.reply;
        if (s.remaining > 0 && --s.remaining == 0)
            scripts_.removeAt(i);
        if (reply.usual) {
            SpeakerReply own = respond(request);
            own.delay = reply.delay;
            own.drop = reply.drop;
            return own;
        }
        return reply;
    }
    return respond(request);
}

SpeakerReply SpeakerFake::respond(const SpeakerRequest &request)
{
    static const QMap<QString, QString> paths{
        {QStringLiteral("AVTransport"), QStringLiteral("/MediaRenderer/AVTransport/Control")},
        {QStringLiteral("RenderingControl"), QStringLiteral("/MediaRenderer/RenderingControl/Control")},
        {QStringLiteral("ZoneGroupTopology"), QStringLiteral("/ZoneGroupTopology/Control")},
    };
    if (request.method != "POST" || paths.value(request.serviceType) != QString::fromUtf8(request.path))
        return SpeakerReply::plain(404, "<html>Not Found</html>", "text/html");
    FakeSpeakerState &s = states_.at(size_t(request.speaker));
    const QString &a = request.action;
    const QString type = request.serviceType;
    auto ok = [&](const QList<std::pair<QString, QString>> &args = {}) { return SpeakerReply::soap(type, a, args); };
    auto arg = [&](const QString &name) { return request.argument(name).value_or(QString()); };

    if (a == u"GetZoneGroupState")
        return ok({{QStringLiteral("ZoneGroupState"), zoneGroupState_}});
    settlePosition(s);
    if (a == u"SetAVTransportURI") {
        s.uri = arg(QStringLiteral("CurrentURI"));
        s.uriMetadata = arg(QStringLiteral("CurrentURIMetaData"));
        s.transportState = QStringLiteral("STOPPED");
        s.relTime = QStringLiteral("0:00:00");
        s.playingSinceMs = -1;
        return ok();
    }
    if (a == u"Play") {
        if (s.transportState != u"PLAYING" && s.uri.startsWith(u"hls-radio://"))
            fetchCast(request.speaker, s.uri.mid(12));
        s.transportState = QStringLiteral("PLAYING");
        if (s.playingSinceMs < 0)
            s.playingSinceMs = monotonicMs();
        return ok();
    }
    if (a == u"Pause") {
        s.transportState = QStringLiteral("PAUSED_PLAYBACK");
        s.playingSinceMs = -1;
        return ok();
    }
    if (a == u"Stop") {
        s.transportState = QStringLiteral("STOPPED");
        s.playingSinceMs = -1;
        return ok();
    }
    if (a == u"Seek") {
        s.relTime = arg(QStringLiteral("Target"));
        if (s.playingSinceMs >= 0)
            s.playingSinceMs = monotonicMs();
        return ok();
    }
    if (a == u"GetTransportInfo")
        return ok({{QStringLiteral("CurrentTransportState"), s.transportState},
                   {QStringLiteral("CurrentTransportStatus"), QStringLiteral("OK")},
                   {QStringLiteral("CurrentSpeed"), QStringLiteral("1")}});
    if (a == u"GetMediaInfo")
        return ok({{QStringLiteral("NrTracks"), QStringLiteral("1")},
                   {QStringLiteral("CurrentURI"), s.uri},
                   {QStringLiteral("CurrentURIMetaData"), s.uriMetadata}});
    if (a == u"GetPositionInfo")
        return ok({{QStringLiteral("Track"), QStringLiteral("1")},
                   {QStringLiteral("TrackDuration"), s.trackDuration.value_or(QStringLiteral("0:00:00"))},
                   {QStringLiteral("TrackMetaData"), s.trackMetadata.value_or(s.uriMetadata)},
                   {QStringLiteral("TrackURI"), s.trackUri.value_or(s.uri)},
                   {QStringLiteral("RelTime"), s.relTime}});
    if (a == u"GetVolume")
        return ok({{QStringLiteral("CurrentVolume"), QString::number(s.volume)}});
    if (a == u"SetVolume") {
        s.volume = arg(QStringLiteral("DesiredVolume")).toInt();
        return ok();
    }
    return SpeakerReply::upnpFault(401, QStringLiteral("Invalid Action"));
}

} // namespace wavorly::test
