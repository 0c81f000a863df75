#pragma once
// The stand-in for the product's API server: HTTP/1.1 on 127.0.0.1 with an OS-chosen port, in-memory
// data, a raw log of every request as it arrived, and per-route scripting of status, delay, headers and
// body (broken JSON included). It runs on a thread of its own so that a test's event loop, or a test
// blocked in a wait, never stalls the server. A route may answer later, or stream a body as it comes
// (StandinResponse::stream), without holding up other connections.
//
// Request bodies are read whole before the route sees them, up to a limit per route (bodyLimit); a
// larger one is read off the wire and dropped, and the request answered 413 unless a script says else.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <QWaitCondition>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThread;

namespace wavorly::test {

// Large bytes (uploaded audio) that a kept store hands over beside its JSON, named by their content.
class StandinBlobs
{
public:
    virtual ~StandinBlobs() = default;
    // The name under which `length` bytes of `buffer` from `at` are kept.
    virtual QString put(const QByteArray &buffer, qsizetype at, qsizetype length) = 0;
    // None when the bytes of that name are gone or damaged.
    virtual std::optional<QByteArray> get(const QString &name) const = 0;
};

// What a route area keeps that may outlive the server (see StandinDataFile): `save` gives the area's data
// as JSON, `load` puts back what an earlier save gave, before the server starts. Each takes the area's
// own lock; `load` skips what it cannot read.
struct KeptStore
{
    QString name;
    std::function<QJsonObject(StandinBlobs &)> save;
    std::function<void(const QJsonObject &, const StandinBlobs &)> load;
};

using RawHeaders = QList<std::pair<QByteArray, QByteArray>>;
class StandinStream;

struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query exactly as sent
    QByteArray path;   // target before "?", still percent-encoded
    QByteArray query;  // target after "?", still encoded; empty when there is none
    bool hasQuery = false;
    RawHeaders headers;
    QByteArray body;
    qint64 bodySize = 0;       // as it arrived; the log keeps only the first loggedBodyBytes of a larger one
    bool bodyTooLarge = false; // over the route's limit: `body` is empty

    std::optional<QByteArray> header(const QByteArray &name) const;
    // Decoded query parameters in order ("+" read as a space).
    QList<std::pair<QString, QString>> queryItems() const;
    std::optional<QString> queryValue(const QString &key) const;
};

struct StandinResponse
{
    int status = 200;
    RawHeaders headers; // Content-Type defaults to application/json
    QByteArray body;
    std::chrono::milliseconds delay{0};     // before the status line
    std::chrono::milliseconds bodyDelay{0}; // after the head, before the body
    bool dropConnection = false;            // close without answering
    // When set, the answer comes later: the server calls this on its thread (after `delay`) and the
    // stream answers, now or whenever it is ready; status, headers and body above are then unused.
    std::function<void(StandinStream *)> producer;

    static StandinResponse json(const QByteArray &body, int status = 200);
    static StandinResponse text(const QByteArray &body, int status = 200,
                                const QByteArray &contentType = QByteArrayLiteral("text/plain"));
    static StandinResponse empty(int status);
    static StandinResponse stream(std::function<void(StandinStream *)> producer);
};

// One pending answer, for routes that wait for something (a playlist to appear, an upstream reply) or
// relay a live body. It lives on the server thread and belongs to the connection: it is deleted when the
// client goes away or the answer is complete, and with it every object a producer parents to it.
class StandinStream : public QObject
{
public:
    // A whole answer; the connection then goes on to the next request.
    virtual void respond(const StandinResponse &response) = 0;
    // The head of a body that ends with finish() ("Connection: close"). A Content-Length among the
    // headers is sent as given, whether the body then keeps to it or not.
    virtual void begin(int status, const RawHeaders &headers) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    // Closes the connection once what was written has gone out (without any answer before begin()).
    virtual void finish() = 0;
    // Closes the connection at once, dropping what has not gone out.
    virtual void abort() = 0;
    // Bytes written but not yet handed to the client's socket.
    virtual qint64 pendingBytes() const = 0;

protected:
    using QObject::QObject;
};

// Helpers for routes that answer JSON and want the app's credentials.
StandinResponse jsonResponse(const QJsonObject &object, int status = 200);
StandinResponse jsonError(const char *message, int status); // {"error": message}
// A body without an end (no Content-Length): a byte pattern as fast as the client takes it. `sent` counts
// what went out; past `safetyNet` bytes the body ends after all, so a client without bounds fails its
// test instead of filling the disk.
StandinResponse endlessBody(const QByteArray &contentType, std::shared_ptr<std::atomic<qint64>> sent,
                            qint64 safetyNet);
// The request's body when it is one JSON object.
std::optional<QJsonObject> jsonBody(const RecordedRequest &request);
// The app sends its token as a bearer header, or as "session" when its client holds none.
bool authorized(const RecordedRequest &request);
// The claims of the request's credentials when they are a JSON Web Token (the test provider's access
// tokens are), read without checking the signature; an empty object for any other credentials.
QJsonObject callerClaims(const RecordedRequest &request);
// Who asks, as the routes that keep data per account tell accounts apart, as the product's server does:
// the subject ("sub") of a JWT bearer token or "session" value, so that a refreshed token is the same
// account; any other credentials (the made-up tokens of tests) stand for an account of their own name.
// Empty for no credentials.
QString caller(const RecordedRequest &request);

class StandinServer
{
public:
    using Handler = std::function<StandinResponse(const RecordedRequest &)>;

    StandinServer();
    ~StandinServer();
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    // Listens on 127.0.0.1:port (0 = chosen by the OS). Returns false when it cannot listen.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const { return port_; }
    QString baseUrl() const; // "http://127.0.0.1:<port>", no trailing slash
    // Runs on the server thread when stop() has closed every connection, for routes that started
    // processes or objects there.
    void onStop(std::function<void()> hook);

    // The stores of the areas that keep data, in the order they were added.
    void keep(KeptStore store);
    QList<KeptStore> keptStores() const;
    // Runs on the server thread after every request that may have changed data (any method but GET and
    // HEAD), once its route has answered.
    void onChange(std::function<void()> hook);

    // A route answers requests of a method (or "*" for any) whose decoded-free raw path equals
    // `path`, or starts with it when `path` ends in "*"; a "*" anywhere else stands for one path
    // segment ("/a/*/b"). Later routes win over earlier ones.
    void route(const QByteArray &method, const QByteArray &path, Handler handler);

    // Bodies up to this size reach a route whole (in memory, once); a larger declared Content-Length is
    // read and dropped, and such a request gets 413 {"error":"Too large"} unless a script answers it.
    static constexpr qint64 defaultBodyLimit = 64 * 1024 * 1024;
    // Another limit for the requests that match (method and path as for route()); later ones win.
    void bodyLimit(const QByteArray &method, const QByteArray &path, qint64 maxBytes);
    qint64 bodyLimitFor(const QByteArray &method, const QByteArray &path) const;
    // The raw log keeps bodies up to this size whole, so large uploads are not held twice.
    static constexpr qsizetype loggedBodyBytes = 1024 * 1024;
    // The next `times` requests that match (or every one, with times < 0) get this answer instead of
    // the route's own. Scripts are consumed in the order they were added.
    void script(const QByteArray &method, const QByteArray &path, StandinResponse response, int times = 1);
    void clearScripts();

    // The raw log.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requestsTo(const QByteArray &path) const; // by path, before "?"
    void clearRequests();
    // Waits until at least `count` requests are logged. Safe to call from the test thread.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // For routes that keep data: one lock shared with the server thread.
    QMutex &dataMutex() { return dataMutex_; }

    // Called on the server thread.
    StandinResponse dispatch(const RecordedRequest &request);
    void log(const RecordedRequest &request);

private:
    struct Route
    {
        QByteArray method;
        QByteArray path;
        Handler handler;
    };
    struct Script
    {
        QByteArray method;
        QByteArray path;
        StandinResponse response;
        int remaining;
    };
    struct Limit
    {
        QByteArray method;
        QByteArray path;
        qint64 maxBytes;
    };
    static bool matches(const QByteArray &method, const QByteArray &pattern, const QByteArray &requestMethod,
                        const QByteArray &path);
    static bool matches(const QByteArray &method, const QByteArray &pattern, const RecordedRequest &request)
    {
        return matches(method, pattern, request.method, request.path);
    }

    mutable QMutex mutex_;
    mutable QWaitCondition logged_;
    QList<Route> routes_;
    QList<Script> scripts_;
    QList<Limit> limits_;
    QList<std::function<void()>> stopHooks_;
    QList<KeptStore> kept_;
    QList<std::function<void()>> changeHooks_;
    QList<RecordedRequest> log_;
    QMutex dataMutex_;
    quint16 port_ = 0;
    QThread *thread_ = nullptr;
    QObject *listener_ = nullptr;
};

} // namespace wavorly::test

Q_DECLARE_METATYPE(wavorly::test::StandinResponse)
