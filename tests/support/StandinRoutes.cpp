#include "StandinRoutes.h"

#include "StandinAdmin.h"
#include "StandinAlarms.h"
#include "StandinCatalogue.h"
#include "StandinFeedback.h"
#include "StandinInbox.h"
#include "StandinMedia.h"
#include "StandinPodcasts.h"
#include "StandinRecordings.h"
#include "StandinRelay.h"
#include "StandinSchedules.h"
#include "StandinServer.h"

#include <QHash>
#include <QJsonObject>

namespace wavorly::test {

StandinConfig installConfigRoutes(StandinServer &server, const QByteArray &document)
{
    StandinConfig config(document);
    installConfigRoutes(server, config);
    return config;
}

void installConfigRoutes(StandinServer &server, StandinConfig config)
{
    server.keep(config.kept());
    server.route("GET", "/api/config", [config](const RecordedRequest &request) {
        // The real server wants to know who asks; a request without these headers is refused.
        if (!request.header("X-App-Version") || !request.header("X-App-Platform"))
            return StandinResponse::json(QByteArrayLiteral(R"({"error":"missing app headers"})"), 400);
        return StandinResponse::json(config.document());
    });
}

void installAccountRoutes(StandinServer &server)
{
    auto bearer = [](const RecordedRequest &r) {
        const QByteArray h = r.header("Authorization").value_or(QByteArray());
        return h.startsWith("Bearer ") && h.size() > 7 ? h.mid(7) : QByteArray();
    };
    server.route("POST", "/api/register-oidc", [bearer](const RecordedRequest &r) {
        if (bearer(r).isEmpty())
            return StandinResponse::json(QByteArrayLiteral(R"({"error":"unauthorized"})"), 401);
        // The provider's accounts each have their own user id and name; made-up tokens are one demo user.
        const QJsonObject claims = callerClaims(r);
        const QString subject = claims.value(u"sub").toString();
        if (!subject.isEmpty()) {
            const QString name = claims.value(u"name").toString();
            return jsonResponse({{QStringLiteral("user_id"), QStringLiteral("u-") + subject},
                                 {QStringLiteral("username"), name.isEmpty() ? subject : name}},
                                201);
        }
        return StandinResponse::json(QByteArrayLiteral(R"({"user_id":"u-1001","username":"alice"})"), 201);
    });
    server.route("DELETE", "/api/account", [bearer](const RecordedRequest &r) {
        if (bearer(r).isEmpty())
            return StandinResponse::json(QByteArrayLiteral(R"({"error":"unauthorized"})"), 401);
        return StandinResponse::empty(204);
    });
}

void installDemoRoutes(StandinServer &server, const DemoOptions &options)
{
    const StandinConfig config = installConfigRoutes(server);
    installAccountRoutes(server);
    installCatalogueRoutes(server, {options.streamBase});
    // The relay takes any loopback stream, the demo station at the stream base among them.
    installRelayRoutes(server);
    const StandinMedia media = installMediaRoutes(server);
    installPodcastRoutes(server, media);
    installRecordingRoutes(server, {media, true});
    {
        // Schedules name their stations as the demo catalogue does.
        QHash<QString, QString> names;
        for (const QJsonObject &station : demoStations({options.streamBase}))
            names.insert(station.value(u"stationuuid").toString(), station.value(u"name").toString());
        installScheduleRoutes(server, {[names](const QString &uuid) { return names.value(uuid); }, true});
    }
    StandinInbox inbox = installInboxRoutes(server);
    // Alarms: every change moves the revision the inbox's polls carry, so the app synchronises.
    installAlarmRoutes(server, {[inbox](qint64 revision) mutable { inbox.setAlarmsRevision(revision); }});
    installFeedbackRoutes(server);
    AdminOptions admin;
    admin.streamBase = options.streamBase;
    admin.signInBaseUrl = options.signInBaseUrl;
    admin.catalogueStations = demoStations({options.streamBase});
    admin.config = config;
    installAdminRoutes(server, admin);
}

} // namespace wavorly::test
