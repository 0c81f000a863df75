// The admin console's wiring: its families and values on the client of the current token, and its
// screens' models.
#include "app/Container.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "providers/admin/AdminDashboard.h"
#include "providers/admin/AdminProviders.h"
#include "providers/admin/CandidateQueueModel.h"
#include "providers/admin/ClientConfigModel.h"
#include "providers/admin/DupQueueModel.h"
#include "providers/admin/StationEditorModel.h"
#include "providers/admin/EditorialListsModel.h"
#include "platform/UrlOpener.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "services/RadioApi.h"
#include "quillon/providers/Quillon.h"
#include "services/AdminApi.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace wavorly {

// Registers the admin console's model, card and row types with QML as types it can name but not
// create, so instances come from C++. Each begin method then builds a new model for one screen and
// hands it that screen as owner. Except for the client configuration model, which works from an
// API factory and a refresh call, the models share the one AdminProviders that admin() builds on
// first use. The two queues and the station editor reach the player and the catalogue through the
// callbacks of adminStations, so they need no reference to the container.
void registerAdminQmlTypes()
{
    qmlRegisterUncreatableType<AdminHomeModel>("Wavorly.Core", 1, 0, "AdminHomeModel",
                                               QStringLiteral("Admin models come from the container"));
    qmlRegisterUncreatableType<DupQueueModel>("Wavorly.Core", 1, 0, "DupQueueModel",
                                              QStringLiteral("Admin models come from the container"));
    qmlRegisterUncreatableType<CandidateQueueModel>("Wavorly.Core", 1, 0, "CandidateQueueModel",
                                                    QStringLiteral("Admin models come from the container"));
    qmlRegisterUncreatableType<CandidateCardModel>("Wavorly.Core", 1, 0, "CandidateCardModel",
                                                   QStringLiteral("Card models come from their queue"));
    qmlRegisterUncreatableType<DupCardModel>("Wavorly.Core", 1, 0, "DupCardModel",
                                             QStringLiteral("Card models come from their queue"));
    qmlRegisterUncreatableType<ClientConfigModel>("Wavorly.Core", 1, 0, "ClientConfigModel",
                                                  QStringLiteral("Admin models come from the container"));
    qmlRegisterUncreatableType<ClientConfigRow>("Wavorly.Core", 1, 0, "ClientConfigRow",
                                                QStringLiteral("Rows come from their editor"));
    qmlRegisterUncreatableType<StationEditorModel>("Wavorly.Core", 1, 0, "StationEditorModel",
                                                   QStringLiteral("Admin models come from the container"));
    qmlRegisterUncreatableType<EditorialListsModel>("Wavorly.Core", 1, 0, "EditorialListsModel",
                                                    QStringLiteral("Admin models come from the container"));
}

AdminProviders &Container::admin()
{
    // The account hook is connected inside this branch so that it exists once. Outside it, every
    // call would add a connection and one account change would run rebuild several times.
    if (!admin_) {
        // The lambda asks adminApi() each time it runs instead of keeping one client, so requests
        // after a token refresh carry the new token.
        admin_ = new AdminProviders([this] { return adminApi(); }, this);
        // Another account's lists start again from their first page for the new one; a token refresh
        // leaves every open list, its cursor and what was loaded as it is.
        onAccountChange(admin_, &AdminProviders::rebuild);
    }
    return *admin_;
}

QObject *Container::beginAdminHome(QObject *owner)
{
    // The lambda holds its own reference to the clock, so the model can read the time without
    // going through the container.
    std::shared_ptr<Clock> c = clock();
    return new AdminHomeModel(&admin(), [c] { return c->now(); }, owner);
}

namespace {
// What the admin cards listen with and look stations up in.
AdminStationDependencies adminStations(Container &container)
{
    AdminStationDependencies deps;
    std::shared_ptr<RadioApi> radio = container.radioApi();
    deps.station = [radio](QString uuid) { return radio->station(std::move(uuid)); };
    // audioPlayer() creates the player if nothing has yet. The callbacks below keep a bare pointer
    // to it, so they must not run once the player is gone.
    AudioNotifier *player = &container.audioPlayer();
    // The task is detached, so the call returns without waiting for playback and gives the card no
    // result.
    deps.play = [player](const RadioStation &station) { detach(player->play(station), QStringLiteral("admin listen")); };
    deps.stop = [player] { detach(player->stop(), QStringLiteral("admin stop")); };
    deps.playingUuid = [player]() -> std::optional<QString> {
        const PlayerState &state = player->state();
        // The station is tested first because the return below dereferences it. A station that is
        // set but not playing counts as none: for uuid "abc" the answer is "abc" only while the
        // status is playing.
        if (!state.station || state.status != PlayStatus::playing)
            return std::nullopt;
        return state.station->stationUuid;
    };
    return deps;
}
} // namespace

QObject *Container::beginDupQueue(QObject *owner)
{
    return new DupQueueModel(&admin(), adminStations(*this), owner);
}

QObject *Container::beginCandidateQueue(QObject *owner)
{
    CandidateQueueDependencies deps;
    deps.stations = adminStations(*this);
    std::shared_ptr<UrlOpener> opener = urlOpener();
    deps.openUrl = [opener](const QUrl &url) { return opener->open(url); };
    deps.copyText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    // The editor opens on top of the queue: the model asks its screen to push it.
    auto queue = std::make_shared<QPointer<CandidateQueueModel>>();
    // The callback has to exist before the model it calls, so it captures a shared, still empty
    // pointer that is filled after construction. Capturing the QPointer by value would copy the
    // null for good. A request made during construction, or after the model is destroyed, finds
    // null and does nothing.
    deps.editStation = [queue](const QString &uuid) {
        if (*queue)
            (*queue)->openStationEditor(uuid);
    };
    auto *model = new CandidateQueueModel(&admin(), std::move(deps), owner);
    *queue = model;
    return model;
}

QObject *Container::beginStationEditor(const QString &uuid, QObject *owner)
{
    auto *model = new StationEditorModel(&admin(), uuid, adminStations(*this), owner);
    // The model is the receiver, so Qt drops this connection when the model is destroyed. Only
    // later changes arrive here; what already plays when the editor opens has to be read through
    // playingUuid.
    connect(&audioPlayer(), &AudioNotifier::stateChanged, model, &StationEditorModel::onPlayerChanged);
    return model;
}

QObject *Container::beginClientConfig(QObject *owner)
{
    ClientConfigDependencies deps;
    deps.api = [this] { return adminApi(); };
    // After a save this app fetches its own configuration again, so the change shows at once.
    RemoteConfigNotifier *config = &remoteConfig();
    deps.refreshConfig = [config] { return config->refresh(); };
    auto *model = new ClientConfigModel(std::move(deps), owner);
    // Loading is started here, so the screen receives a model that needs no load call from it.
    model->load();
    return model;
}

QObject *Container::beginEditorialLists(QObject *owner) { return new EditorialListsModel(&admin(), owner); }

} // namespace wavorly
