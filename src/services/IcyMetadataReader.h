#pragma once
// Song titles of a station read over a second connection of our own to its stream, for outputs that
// report none (Sonos speakers). Only the ICY metadata blocks are kept; the audio is counted and dropped.
//
// The connection is an IcyStreamConnection of its own: old SHOUTcast servers answer "ICY 200 OK", which
// Qt's HTTP parser refuses.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace wavorly {

class Clock;
class IcyMetadataParser;
class IcyResponseHead;
class IcyStreamConnection;
class Timer;

// One connection at a time. titleStream() starts it; titleChanged() then carries each distinct,
// cleaned title, and finished() ends the stream once: when the server has no ICY metadata, on any
// connection or body error, and when the body ends. Each of these but the body's end logs one
// "IcyMetadataReader: ..." line, which never holds the URL (it may carry a session token).
//
// close() drops the connection without finished(): after it, and after a new titleStream(), nothing
// more arrives from the old connection. Signals are emitted from the event loop, never from inside
// titleStream(); a slot may call close() or titleStream(), and delete the reader only through
// deleteLater().
//
// Redirects are followed as Qt follows them (up to 50, never from https to http). The connection, the
// redirects and the response head together must be done within headTimeLimit, and the head fit in
// IcyResponseHead::kMaxBytes; the body then runs as long as the station sends, and ends the stream when
// no byte has come for bodyIdleLimit (a stalled station would otherwise hold the connection for ever).
class IcyMetadataReader : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::seconds headTimeLimit{30};
    static constexpr std::chrono::seconds bodyIdleLimit{20};

    explicit IcyMetadataReader(QObject *parent = nullptr);
    // The time limits run on `clock`.
    explicit IcyMetadataReader(std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~IcyMetadataReader() override;

    // Closes any previous connection and opens a GET of `url` asking for ICY metadata. Only http and
    // https; any other URL ends the stream at once.
    void titleStream(const QUrl &url);
    // Safe to call at any time and repeatedly.
    void close();

Q_SIGNALS:
    void titleChanged(const QString &title);
    void finished();

private:
    void onHead(const IcyResponseHead &head);
    void onBody(const QByteArray &bytes);
    void onFinished(const QString &error);
    void end(const QString &logLine);
    void dropConnection();

    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Timer> headTimer_;
    std::unique_ptr<IcyStreamConnection> connection_;
    std::unique_ptr<IcyMetadataParser> parser_; // set once the head has been accepted
    // Bumped by every start and close, so nothing queued for an old connection ever fires.
    quint64 generation_ = 0;
};

} // namespace wavorly
