#pragma once
// One UPnP service of one speaker: turns an action and its ordered arguments into a SOAP 1.1 request, and
// the answer into a map of texts or a typed fault.

#include "sonos/Cache.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <memory>
#include <utility>

namespace wavorly::sonos {

class SonosSpeaker;

// One argument of an action; the value travels as its text form.
struct Argument
{
    Argument(QString n, QString v) : name(std::move(n)), value(std::move(v)) {}
    Argument(QString n, const char16_t *v) : name(std::move(n)), value(QString::fromUtf16(v)) {}
    Argument(QString n, qint64 v) : name(std::move(n)), value(QString::number(v)) {}
    Argument(QString n, int v) : name(std::move(n)), value(QString::number(v)) {}
    QString name;
    QString value;
};
using Arguments = QList<Argument>;

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct SoapRequest
{
    HeaderList headers; // in the order they are sent
    QString body;
};

inline const QString soapEnvelopeNamespace = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
inline const QString soapEncodingStyle = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

class Service
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{20'000};
    // Far above the largest answer a speaker gives (a big household's zone group state).
    static constexpr qint64 maxAnswerBytes = 1024 * 1024;
    // How much of an answer the debug log shows.
    static constexpr qsizetype maxLoggedBytes = 512;

    Service(SonosSpeaker &speaker, QString serviceType, QString controlUrl = {}, HeaderList extraHeaders = {});
    virtual ~Service();
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    SonosSpeaker &speaker() const { return speaker_; }
    const QString &serviceType() const { return serviceType_; }
    int version() const { return 1; }
    QString baseUrl() const; // "http://<ip>:<port>", the port 1400 unless a test changed it
    const QString &controlUrl() const { return controlUrl_; }
    // For peers whose control paths differ from a speaker's (a generic UPnP renderer in tests).
    void setControlUrl(QString path) { controlUrl_ = std::move(path); }
    const HeaderList &extraHeaders() const { return extraHeaders_; }
    TimedCache &cache() { return *cache_; }

    // The limit of one whole request; 20 s unless a test shortens it.
    std::chrono::milliseconds timeout() const { return timeout_; }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    static const QMap<int, QString> &upnpErrors();

    QCoro::Task<ResponseMap> sendCommand(QString action, Arguments args = {});
    SoapRequest buildCommand(const QString &action, const Arguments &args) const;
    static QString wrapArguments(const Arguments &args);
    static ResponseMap unwrapArguments(const QString &xml);
    [[noreturn]] static void handleUpnpError(const QString &xml);

private:
    QCoro::Task<ResponseMap> exchange(const QString &action, const Arguments &args);

    SonosSpeaker &speaker_;
    QString serviceType_;
    QString controlUrl_;
    HeaderList extraHeaders_;
    std::unique_ptr<TimedCache> cache_;
    std::chrono::milliseconds timeout_ = defaultTimeout;
};

#define WAVORLY_SONOS_SERVICE(Name)                                                                            \
    class Name : public Service                                                                                \
    {                                                                                                          \
    public:                                                                                                    \
        explicit Name(SonosSpeaker &speaker);                                                                  \
    };
WAVORLY_SONOS_SERVICE(AVTransport)
WAVORLY_SONOS_SERVICE(RenderingControl)
WAVORLY_SONOS_SERVICE(ZoneGroupTopology)
WAVORLY_SONOS_SERVICE(GroupRenderingControl)
WAVORLY_SONOS_SERVICE(ContentDirectory)
WAVORLY_SONOS_SERVICE(DeviceProperties)
WAVORLY_SONOS_SERVICE(AlarmClock)
WAVORLY_SONOS_SERVICE(SystemProperties)
WAVORLY_SONOS_SERVICE(MusicServices)
WAVORLY_SONOS_SERVICE(AudioIn)
#undef WAVORLY_SONOS_SERVICE

} // namespace wavorly::sonos
