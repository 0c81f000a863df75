#pragma once
// Our small crash-report client: unexpected errors become events in a local outbox and are sent to the
// crash-report service named by the DSN ("https://<public key>@<host>/<project id>"). No DSN, no reports.

#include <QString>
#include <QUrl>
#include <exception>
#include <memory>

class QNetworkAccessManager;

namespace wavorly {

struct CrashReportSettings
{
    QString dsn;
    QString environment = QStringLiteral("production");
    double tracesSampleRate = 0.0; // performance tracing stays off
    QString release;
    QString outboxDir; // where events wait until sent; empty = AppDataLocation/crash-reports
};

class CrashReporter
{
public:
    // Installs the process-wide reporter (also as the terminate handler). Returns whether reporting is on.
    static bool init(const CrashReportSettings &settings);
    static CrashReporter *instance();

    bool enabled() const { return enabled_; }
    const CrashReportSettings &settings() const { return settings_; }
    QUrl storeEndpoint() const { return endpoint_; }

    // Records one unexpected error; written to the outbox at once, sent when the event loop runs.
    void report(const QString &type, const QString &message);
    void report(const std::exception_ptr &error);
    // Sends what waits in the outbox; files leave it only after the service accepted them.
    void flush();
    QStringList pendingFiles() const;

    ~CrashReporter();

private:
    explicit CrashReporter(CrashReportSettings settings);
    QString writeEvent(const QString &type, const QString &message) const;

    CrashReportSettings settings_;
    bool enabled_ = false;
    QUrl endpoint_;
    QString publicKey_;
    std::unique_ptr<QNetworkAccessManager> nam_;
};

// Reports through the installed reporter, if any.
void reportUnexpected(const std::exception_ptr &error);

} // namespace wavorly
