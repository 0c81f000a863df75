#pragma once
// Song titles of a station read over a second connection of our own to its stream, for outputs that
// report none (Sonos speakers). Only the ICY metadata blocks are kept; the audio is counted and dropped.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace wavorly {

class IcyMetadataParser;

// One connection at a time. titleStream() starts it; titleChanged() then carries each distinct,
// cleaned title, and finished() ends the stream once: when the server has no ICY metadata, on any
// connection or body error, and when the body ends. Each of these but the body's end logs one
// "IcyMetadataReader: ..." line, which never holds the URL (it may carry a session token).
//
// close() drops the connection without finished(): after it, and after a new titleStream(), nothing
// more arrives from the old connection. Signals are emitted from the event loop, never from inside
// titleStream(); a slot may call close() or titleStream(), and delete the reader only through
// deleteLater().
class IcyMetadataReader : public QObject
{
    Q_OBJECT
public:
    explicit IcyMetadataReader(QObject *parent = nullptr);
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
    void onHead();
    void onReadyRead();
    void onFinished();
    // Reads what the reply holds into the parser; false when a slot closed or replaced this stream.
    bool drain();
    void end(const QString &logLine);
    void dropReply();

    QNetworkAccessManager *nam_ = nullptr; // one per connection
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<IcyMetadataParser> parser_; // set once the head has been accepted
    bool headSeen_ = false;
    // Bumped by every start and close, so a queued end of an old stream never fires.
    quint64 generation_ = 0;
};

} // namespace wavorly
