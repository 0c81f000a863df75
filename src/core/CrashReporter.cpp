#include "core/CrashReporter.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "core/OwnerOnly.h"
#include "core/Redact.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <cstdlib>
#include <typeinfo>

namespace wavorly {

namespace {
std::unique_ptr<CrashReporter> g_reporter;

[[noreturn]] void onTerminate()
{
    if (g_reporter)
        g_reporter->report(std::current_exception());
    std::abort();
}
} // namespace

bool CrashReporter::init(const CrashReportSettings &settings)
{
    g_reporter.reset(new CrashReporter(settings));
    if (g_reporter->enabled_)
        std::set_terminate(onTerminate);
    return g_reporter->enabled_;
}

CrashReporter *CrashReporter::instance() { return g_reporter.get(); }

CrashReporter::CrashReporter(CrashReportSettings settings) : settings_(std::move(settings))
{
    const QUrl dsn(settings_.dsn, QUrl::StrictMode);
    const QString project = dsn.path().section(u'/', -1);
    if (settings_.dsn.isEmpty() || !dsn.isValid() || dsn.userName().isEmpty() || dsn.host().isEmpty() ||
        project.isEmpty() || (dsn.scheme() != u"https" && dsn.scheme() != u"http"))
        return;
    publicKey_ = dsn.userName();
    endpoint_ = dsn.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath);
    endpoint_.setPath(dsn.path().section(u'/', 0, -2) + QStringLiteral("/api/") + project + QStringLiteral("/store/"));
    if (settings_.outboxDir.isEmpty())
        settings_.outboxDir =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/crash-reports");
    // Events hold error texts from every corner of the app: for this user's eyes only.
    makeOwnerOnlyFolder(settings_.outboxDir);
    enabled_ = true;
}

CrashReporter::~CrashReporter() = default;

QString CrashReporter::writeEvent(const QString &type, const QString &message) const
{
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const json::Value event = json::Object()
                                  .add(QStringLiteral("event_id"), id)
                                  .add(QStringLiteral("timestamp"), json::formatDateTime(QDateTime::currentDateTimeUtc()))
                                  .add(QStringLiteral("platform"), u"native")
                                  .add(QStringLiteral("level"), u"error")
                                  .add(QStringLiteral("environment"), settings_.environment)
                                  .add(QStringLiteral("release"), settings_.release)
                                  .add(QStringLiteral("exception"),
                                       json::Object().add(
                                           QStringLiteral("values"),
                                           json::Value::array({json::Object()
                                                                   .add(QStringLiteral("type"), type)
                                                                   .add(QStringLiteral("value"), redactSecrets(message))
                                                                   .value()})));
    const QString path = settings_.outboxDir + u'/' + id + QStringLiteral(".json");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file))
        return {};
    file.write(event.toJson());
    return file.commit() ? path : QString();
}

void CrashReporter::report(const QString &type, const QString &message)
{
    if (!enabled_)
        return;
    writeEvent(type, message);
    flush();
}

void CrashReporter::report(const std::exception_ptr &error)
{
    if (!enabled_ || !error)
        return;
    QString type = QStringLiteral("unknown");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        type = QString::fromLatin1(typeid(e).name());
    } catch (...) {
    }
    report(type, errorText(error));
}

QStringList CrashReporter::pendingFiles() const
{
    if (!enabled_)
        return {};
    QStringList out;
    for (const QString &name : QDir(settings_.outboxDir).entryList({QStringLiteral("*.json")}, QDir::Files))
        out.append(settings_.outboxDir + u'/' + name);
    return out;
}

void CrashReporter::flush()
{
    if (!enabled_)
        return;
    if (!nam_)
        nam_ = std::make_unique<QNetworkAccessManager>();
    const QByteArray auth = QByteArrayLiteral("Sentry sentry_version=7, sentry_client=wavorly/1.0, sentry_key=") +
                            publicKey_.toUtf8();
    for (const QString &path : pendingFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QNetworkRequest request(endpoint_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("X-Sentry-Auth", auth);
        QNetworkReply *reply = nam_->post(request, file.readAll());
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, path] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300)
                QFile::remove(path);
            reply->deleteLater();
        });
    }
}

void reportUnexpected(const std::exception_ptr &error)
{
    if (auto *reporter = CrashReporter::instance())
        reporter->report(error);
}

} // namespace wavorly
