/*
 * A digest is the key throughout: it names the cache file, proves the bytes and records what is
 * already registered. ensure tries that record, then the cache, then the network, and passes bytes
 * to registration only after their hash has matched. download suspends while the reply runs, and
 * the loader can be destroyed meanwhile, so both coroutines watch it through a QPointer and work
 * on local copies after resuming. Thrown errors and plain empty results both end as none in
 * ensure.
 */
#include "services/RuntimeFontLoader.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/OwnerOnly.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace wavorly {

namespace {

void log(const QString &line) { qInfo().noquote() << line; }

// However the download ends, its reply goes: aborted when still running, deleted from the event loop.
struct ReplyGuard
{
    // The network manager owns its replies and may delete this one first; the QPointer then turns
    // null and the destructor has nothing to do.
    QPointer<QNetworkReply> reply;
    ~ReplyGuard()
    {
        if (!reply)
            return;
        // Disconnected before the abort, because abort emits finished synchronously.
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};

} // namespace

RuntimeFontLoader::RuntimeFontLoader(QObject *parent) : RuntimeFontLoader(Options{}, parent) {}

RuntimeFontLoader::RuntimeFontLoader(Options options, QObject *parent)
    : QObject(parent), options_(std::move(options)), nam_(std::make_unique<QNetworkAccessManager>())
{
    // Filled in here so that ensure can call registerFont without testing for an empty function.
    if (!options_.registerFont)
        options_.registerFont = &RuntimeFontLoader::registerFontData;
    // Redirects from https to http are not followed, so the https check made in ensure holds for
    // the later hops too.
    nam_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

RuntimeFontLoader::~RuntimeFontLoader() = default;

// toHex yields lower-case digits, which is why ensure lowers the given digest before anything is
// compared with it.
QString RuntimeFontLoader::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void RuntimeFontLoader::registerFontData(const QByteArray &bytes, const QString &family)
{
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0)
        throw WavorlyException(QStringLiteral("the font data could not be registered"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw WavorlyException(QStringLiteral("the font data names no family"));
    // A file that calls itself "Foo Sans" while the theme asks for "Foo" gets a substitution from
    // "Foo" to "Foo Sans". When the names already agree none is added.
    if (!families.contains(family))
        QFont::insertSubstitution(family, families.first());
}

QString RuntimeFontLoader::cacheDir() const
{
    if (options_.cacheDir)
        return options_.cacheDir();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/fonts");
}

QString RuntimeFontLoader::cacheFileFor(const QString &sha256) const
{
    return cacheDir() + u'/' + sha256 + QStringLiteral(".font");
}

QCoro::Task<std::optional<QString>> RuntimeFontLoader::ensure(FontOverride font)
{
    if (!font.family)
        co_return std::nullopt;
    const QString family = *font.family;
    // Without both a URL and a digest there is nothing to load or check, so the name is returned
    // as given.
    if (!font.url || !font.sha256)
        co_return QString(family);
    // The digest names a file: only 64 hexadecimal digits may reach the file system.
    if (!FontOverride::isDigestText(*font.sha256)) {
        log(QStringLiteral("[font] %1 unavailable, keeping the compiled font: invalid digest").arg(family));
        co_return std::nullopt;
    }
    const QString sha256 = font.sha256->toLower();
    if (registered_.contains(sha256))
        co_return QString(family);

    const QPointer<RuntimeFontLoader> self(this);
    try {
        std::optional<QByteArray> bytes = cached(sha256);
        if (!bytes) {
            const QUrl url(*font.url, QUrl::StrictMode);
            if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
                throw FormatException(QStringLiteral("Invalid font URL: ") + *font.url);
            bytes = co_await download(url, sha256);
            // After the wait the loader may be gone; registered_ and options_ must not be touched
            // then.
            if (!self)
                co_return std::nullopt;
        }
        // download has already logged why it returned nothing, so no second line is written.
        if (!bytes)
            co_return std::nullopt;
        options_.registerFont(*bytes, family);
        // Recorded only once registerFont has returned: if it throws, the digest stays out and a
        // later call tries again.
        registered_.insert(sha256);
        log(QStringLiteral("[font] registered %1 (%2 B, %3)").arg(family).arg(bytes->size()).arg(sha256));
        co_return QString(family);
    } catch (...) {
        log(QStringLiteral("[font] %1 unavailable, keeping the compiled font: %2")
                .arg(family, errorText(std::current_exception())));
    }
    co_return std::nullopt;
}

// Each kind of miss (no file, unreadable, wrong digest) returns none, which sends ensure on to the
// download. The bytes are hashed again at every read, so a damaged file is never registered.
std::optional<QByteArray> RuntimeFontLoader::cached(const QString &sha256)
{
    const QString path = cacheFileFor(sha256);
    if (!QFile::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("[font] cache read failed: ") + file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        log(QStringLiteral("[font] cache read failed: ") + file.errorString());
        return std::nullopt;
    }
    file.close();
    if (sha256Hex(bytes) == sha256)
        return bytes;
    log(QStringLiteral("[font] cached %1 no longer matches its digest; refetching").arg(sha256));
    if (!file.remove())
        log(QStringLiteral("[font] cache read failed: ") + file.errorString());
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> RuntimeFontLoader::download(QUrl url, QString sha256)
{
    QNetworkRequest request(url);
    if (options_.sslConfiguration)
        request.setSslConfiguration(*options_.sslConfiguration);
    // The cap, timeout and display URL are copied before the wait, so the code after it can report
    // them without reading options_.
    const qint64 cap = options_.maxBytes;
    const auto timeout = options_.timeout;
    const QString shown = url.toDisplayString();
    const QPointer<RuntimeFontLoader> self(this);
    ReplyGuard guard{nam_->get(request)};
    const QPointer<QNetworkReply> &reply = guard.reply;
    // Qt would otherwise buffer as much as the server sends while the loop is busy, cap or not.
    reply->setReadBufferSize(256 * 1024);

    // The cap holds while the body streams in: the transfer stops as soon as it is passed.
    QByteArray body;
    int refusedStatus = 0;
    bool overCap = false;
    bool timedOut = false;
    {
        // Declared first and so destroyed last: the timer and the context, whose end cuts the
        // connections, go before the wakeup their handlers fire.
        Wakeup wake;
        QObject context;
        QTimer timer;
        QNetworkReply *r = reply;
        auto statusOf = [r] { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute); };
        QObject::connect(r, &QNetworkReply::readyRead, &context, [&, r] {
            // A refusal ends the wait at its first bytes, and its body is not collected.
            if (const QVariant status = statusOf(); status.isValid() && status.toInt() != 200) {
                refusedStatus = status.toInt();
                wake.fire();
                return;
            }
            body += r->readAll();
            // A body of exactly the cap passes: with the default, 5242880 bytes are accepted and
            // 5242881 are not.
            if (body.size() > cap) {
                overCap = true;
                r->abort();
                wake.fire();
            }
        });
        QObject::connect(r, &QNetworkReply::finished, &context, [&wake] { wake.fire(); });
        // Destroying the loader destroys the manager and its replies; this signal resumes the
        // coroutine in that case.
        QObject::connect(r, &QObject::destroyed, &context, [&wake] { wake.fire(); });
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &context, [&] {
            timedOut = true;
            wake.fire();
        });
        // Started once and not restarted by arriving bytes, so it limits the whole transfer rather
        // than a pause in it.
        timer.start(timeout);
        // A reply that has already finished will not signal again, and waiting for it would last
        // until the timeout.
        if (!r->isFinished())
            co_await wake;
    }
    // Tested before the reply's state, since the abort leaves an error on the reply that would
    // hide the real reason.
    if (overCap) {
        log(QStringLiteral("[font] %1 is %2 B, over the %3 B cap").arg(shown).arg(body.size()).arg(cap));
        co_return std::nullopt;
    }
    if (!self || !reply)
        throw NetworkException(QStringLiteral("Request was cancelled: ") + shown);
    if (timedOut && !refusedStatus)
        throw TimeoutException(QStringLiteral("Future not completed after %1 ms: %2").arg(timeout.count()).arg(shown));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer arrived, as when the host is not found or the connection
    // fails.
    if (!status.isValid())
        throw NetworkException(reply->errorString());
    if (status.toInt() != 200) {
        log(QStringLiteral("[font] %1 returned HTTP %2").arg(shown).arg(status.toInt()));
        co_return std::nullopt;
    }
    // Bytes may remain unread when finished arrives, so they are added here and the cap is tested
    // once more.
    body += reply->readAll();
    if (body.size() > cap) {
        log(QStringLiteral("[font] %1 is %2 B, over the %3 B cap").arg(shown).arg(body.size()).arg(cap));
        co_return std::nullopt;
    }
    // Checked before hashing, so a transfer cut short is reported as a network error and not as a
    // digest mismatch.
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkException(reply->errorString());
    const QString got = sha256Hex(body);
    if (got != sha256) {
        log(QStringLiteral("[font] %1 digest mismatch: expected %2, got %3").arg(shown, sha256, got));
        co_return std::nullopt;
    }
    // A failed write is only logged; the verified bytes are still returned and used for this run.
    store(sha256, body);
    co_return QByteArray(body);
}

void RuntimeFontLoader::store(const QString &sha256, const QByteArray &bytes)
{
    const QString dir = cacheDir();
    if (!makeOwnerOnlyFolder(dir)) {
        log(QStringLiteral("[font] cache write failed: cannot create ") + dir);
        return;
    }
    QSaveFile file(cacheFileFor(sha256));
    // The order matters: access is restricted before any byte is written, and commit puts the file
    // under its final name only after a complete write. A failure at any step leaves an earlier
    // cache file as it was.
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file) || file.write(bytes) != bytes.size() ||
        !file.commit())
        log(QStringLiteral("[font] cache write failed: ") + file.errorString());
}

} // namespace wavorly
