#pragma once
// A fake Sonos household for what only a Sonos speaker has: HTTP on port 1400 of several 127.x.y.z
// addresses (one random 127.x.y.0/29 block per fake, so parallel test runs never meet), the
// ZoneGroupTopology answer, transport state, volume, "x-sonos-..." URIs and stream content, scripted
// faults and delays, and a raw log of every request. It runs on a thread of its own.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

class QObject;
class QThread;

namespace wavorly::test {

struct SpeakerRequest
{
    int speaker = -1;       // index of the address that was asked
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers; // as sent, in order
    QByteArray head;        // the raw request head
    QByteArray body;
    QString serviceType;    // from SOAPACTION
    QString action;

    std::optional<QByteArray> header(const QByteArray &name) const;
    // The text of one argument element of the body (unescaped), if the body has it.
    std::optional<QString> argument(const QString &name) const;
};

struct SpeakerReply
{
    int status = 200;
    QByteArray reason; // empty: the usual phrase of the status
    QByteArray contentType = QByteArrayLiteral("text/xml; charset=\"utf-8\"");
    QByteArray body;
    std::chrono::milliseconds delay{0};
    bool drop = false; // close the connection without an answer
    bool unsized = false; // no Content-Length: the body ends when the connection closes
    // The fake's own answer, with its effect on the state as the request arrives, only late (or dropped):
    // a speaker that takes a command at once but is slow to say so.
    bool usual = false;

    // A SOAP answer "<Action>Response" holding the arguments (escaped).
    static SpeakerReply soap(const QString &serviceType, const QString &action,
                             const QList<std::pair<QString, QString>> &arguments);
    static SpeakerReply upnpFault(int code, const QString &description);
    static SpeakerReply plain(int status, const QByteArray &body, const QByteArray &contentType = "text/plain");
    static SpeakerReply late(std::chrono::milliseconds delay);
};

// What one fake speaker holds; every answer reads or changes it.
struct FakeSpeakerState
{
    QString transportState = QStringLiteral("STOPPED");
    QString uri;
    QString uriMetadata;
    QString relTime = QStringLiteral("0:00:00");
    int volume = 20;
    // GetPositionInfo: these override what the transport state gives when set.
    std::optional<QString> trackDuration;
    std::optional<QString> trackUri;
    std::optional<QString> trackMetadata;
    // While PLAYING, the position runs on in real time from where Play, Seek or a URI left it.
    bool positionAdvances = false;
    qint64 playingSinceMs = -1; // the fake's own bookkeeping: when the running position last started
};

// What a speaker fetched of a cast it was handed ("hls-radio://" + the URL of a relay playlist).
struct SpeakerFetch
{
    int speaker = -1;
    QString url;
    int status = 0; // 0: no answer
    QByteArray body;
};

class SpeakerFake
{
public:
    SpeakerFake();
    ~SpeakerFake();
    SpeakerFake(const SpeakerFake &) = delete;
    SpeakerFake &operator=(const SpeakerFake &) = delete;

    // Listens on port 1400 of the first `count` host addresses (at most 6) of a free 127.x.y.0/29 block.
    bool start(int count);
    void stop();
    QString address(int index) const;
    QString network() const; // "127.x.y.0/29"
    // "127.x.y.<host>", a host of the block whether it listens or not.
    QString hostAddress(int host) const;

    // The ZoneGroupState text that every speaker of the household answers (escaped into the SOAP answer).
    void setZoneGroupState(const QString &xml);
    void setState(int index, const FakeSpeakerState &state);
    FakeSpeakerState state(int index) const;

    // "*" as the action matches every request: SpeakerReply{.drop = true} makes a speaker unreachable,
    // a delay makes it slow. The next `times` requests of `action` (to `speaker`, or any) get this
    // reply; times < 0: all.
    void script(const QString &action, SpeakerReply reply, int times = 1, std::optional<int> speaker = std::nullopt);
    void clearScripts();

    // Casts handed over as "hls-radio://<url>" are fetched when they start playing, as a speaker would.
    QList<SpeakerFetch> fetches() const;

    QList<SpeakerRequest> requests() const;
    QList<SpeakerRequest> requests(const QString &action) const;
    void clearRequests();

    // Called on the server thread.
    SpeakerReply answer(const SpeakerRequest &request);

    // A household payload: one group per entry of `groups`, each a list of (index, name) members; the first
    // member is the coordinator. UUIDs are "RINCON_<index>01400".
    QString household(const QList<QList<std::pair<int, QString>>> &groups) const;
    static QString uuid(int index);

private:
    SpeakerReply respond(const SpeakerRequest &request);

    struct Script
    {
        QString action;
        std::optional<int> speaker;
        SpeakerReply reply;
        int remaining;
    };

    void fetchCast(int speaker, const QString &url);

    mutable QMutex mutex_;
    QList<SpeakerFetch> fetches_;
    QObject *fetcher_ = nullptr; // lives on the fake's thread
    QString block_;
    int count_ = 0;
    QString zoneGroupState_;
    std::vector<FakeSpeakerState> states_;
    QList<Script> scripts_;
    QList<SpeakerRequest> log_;
    QThread *thread_ = nullptr;
    QList<QObject *> listeners_;
};

} // namespace wavorly::test

Q_DECLARE_METATYPE(wavorly::test::SpeakerReply)
