#include "app/Container.h"

#include "core/Async.h"
#include "core/BuildConfig.h"
#include "core/Clock.h"
#include "core/FileSizeLimit.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/shell/NeuTokensValue.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "providers/shell/RuntimeFontNotifier.h"
#include "services/ConfigApi.h"
#include "services/RuntimeFontLoader.h"
#include "theme/AppTheme.h"
#include "platform/UrlOpener.h"
#include "providers/playback/SonosNotifier.h"
#include "quillon/providers/Quillon.h"
#include "providers/playback/AudioNotifier.h"
#include "quillon/services/AuthClient.h"
#include "services/PodcastApi.h"
#include "services/ProxyApi.h"
#include "services/RadioApi.h"
#include "services/RecordingsApi.h"
#include "providers/podcasts/DownloadsNotifier.h"
#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "services/MyStationsApi.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/inbox/InboxCommandRunner.h"
#include "providers/inbox/InboxRemoteControlSettings.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "services/CommandInboxApi.h"
#include "services/AdminApi.h"
#include "models/ProductLinks.h"
#include "providers/inbox/RemoteControlSettings.h"
#include "services/FeedbackApi.h"

#include <QCoreApplication>
#include <QPointer>

namespace wavorly {

Container::Container(ContainerOverrides overrides, QObject *parent)
    : QObject(parent), overrides_(std::move(overrides)),
      apiBaseUrl_(overrides_.apiBaseUrl.value_or(QString::fromUtf8(build::apiBaseUrl)))
{
    // Captures, takes and the preferences then fail a write at a file-size limit instead of the process.
    ignoreFileSizeSignal();
}

Container::~Container()
{
    // Before any holder goes: the transfers' last reports must find their receivers still alive.
    if (transfers_)
        transfers_->shutdown();
}

QString Container::appVersion() const { return QString::fromUtf8(build::appVersion); }

const std::shared_ptr<Preferences> &Container::preferences()
{
    if (!overrides_.preferences)
        overrides_.preferences = Preferences::openDefault();
    return overrides_.preferences;
}

const std::shared_ptr<SecureStore> &Container::secureStore()
{
    if (!overrides_.secureStore)
        overrides_.secureStore = std::make_shared<KeychainSecureStore>();
    return overrides_.secureStore;
}

const std::shared_ptr<HttpClient> &Container::httpClient()
{
    if (!overrides_.httpClient)
        overrides_.httpClient = std::make_shared<PlatformHttpClient>();
    return overrides_.httpClient;
}

const std::shared_ptr<Clock> &Container::clock()
{
    if (!overrides_.clock)
        overrides_.clock = Clock::system();
    return overrides_.clock;
}

AsyncValue<DeviceIdentity> &Container::deviceIdentity()
{
    if (!deviceIdentity_) {
        auto service = std::make_shared<DeviceIdentityService>(preferences());
        deviceIdentity_ = std::make_unique<AsyncValue<DeviceIdentity>>(
            [service]() -> QCoro::Task<DeviceIdentity> { co_return co_await service->load(); });
    }
    return *deviceIdentity_;
}

Quillon &Container::quillon()
{
    if (!quillon_) {
        QuillonDependencies deps;
        deps.apiBaseUrl = apiBaseUrl_;
        deps.oidc.signInBaseUrl = overrides_.signInBaseUrl.value_or(QString::fromUtf8(build::signInBaseUrl));
        deps.oidc.clientId = overrides_.oidcClientId.value_or(QString::fromUtf8(build::oidcClientId));
        if (overrides_.signInCallbackIdle)
            deps.oidc.callbackIdle = *overrides_.signInCallbackIdle;
        deps.secureStore = secureStore();
        deps.preferences = preferences();
        deps.plainClient = httpClient();
        deps.urlOpener = urlOpener();
        deps.clock = clock();
        quillon_ = new Quillon(std::move(deps), this);
    }
    return *quillon_;
}

SonosNotifier &Container::sonos()
{
    if (!sonos_)
        sonos_ = new SonosNotifier(overrides_.speakerSearch ? *overrides_.speakerSearch
                                   : QLatin1String(build::speakerSearch) == u"loopback" ? SonosSearch::loopback()
                                                                                        : SonosSearch::network(),
                                   this);
    return *sonos_;
}

// ---- playback

namespace {
// A client made now carries the token of the moment; the authenticated client puts the current token
// on each of its requests anyway, so a client kept across a refresh goes on working, and nothing needs
// to be made again for a new token (only for a new account: see onAccountChange).
template <typename Api>
std::shared_ptr<Api> tokenBound(std::shared_ptr<Api> api, Quillon &quillon)
{
    api->setBearerToken(quillon.store().state().accessToken);
    return api;
}
} // namespace

std::shared_ptr<ProxyApi> Container::proxyApi()
{
    return tokenBound(std::make_shared<ProxyApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

std::shared_ptr<RadioApi> Container::radioApi()
{
    // No token of its own: the authenticated client adds the current one, and a search hands the
    // token it was made with along as "session". Nothing it is built from changes during a run.
    if (!radioApi_)
        radioApi_ = std::make_shared<RadioApi>(apiBaseUrl_, quillon().authClient());
    return radioApi_;
}

std::shared_ptr<PodcastApi> Container::podcastApi()
{
    return tokenBound(std::make_shared<PodcastApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

std::shared_ptr<RecordingsApi> Container::recordingsApi()
{
    return tokenBound(std::make_shared<RecordingsApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

DownloadsNotifier &Container::downloads()
{
    if (!downloads_)
        downloads_ = new DownloadsNotifier(preferences(), DownloadsNotifier::defaultFolder(), this);
    return *downloads_;
}

AudioNotifier &Container::audioPlayer()
{
    if (!audioPlayer_) {
        AudioNotifierDependencies deps;
        Quillon *account = &quillon();
        deps.account.accessToken = [account] { return account->store().state().accessToken; };
        deps.account.tokenExpiry = [account] { return account->store().state().tokenExpiry; };
        deps.account.refreshAccessToken = [account] { return account->refreshAccessToken(); };
        deps.proxyApi = [this] { return proxyApi(); };
        deps.radioApi = [this] { return radioApi(); };
        deps.podcastApi = [this] { return podcastApi(); };
        deps.recordingsApi = [this] { return recordingsApi(); };
        deps.episodeFile = [this](const QString &id) { return downloads().localFile(id); };
        deps.recordingFile = [this](const QString &id) { return recordingDownloads().localFile(id); };
        deps.plainClient = httpClient();
        deps.clock = clock();
        deps.sonos = &sonos();
        deps.preferences = preferences();
        deps.deviceIdentity = &deviceIdentity();
        deps.engine.audioOutput = overrides_.audioOutput.value_or(QString());
        deps.syncServerHost = account->store().state().settings.syncServerHost;
        audioPlayer_ = new AudioNotifier(std::move(deps), /*handler=*/nullptr, this);
        onAccountChange(audioPlayer_, &AudioNotifier::onAccountChanged);
    }
    return *audioPlayer_;
}

// ---- radio catalogue and the user's own stations

CatalogueProviders &Container::catalogue()
{
    if (!catalogue_) {
        QuillonNotifier *store = &quillon().store();
        CatalogueDependencies deps;
        deps.radioApi = [this] { return radioApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        // Not told of token refreshes: the one catalogue client outlives them, so a refresh leaves the
        // lists where the user is. The entries that carry a token of their own follow the account.
        catalogue_ = new CatalogueProviders(std::move(deps), this);
        // Entries made signed out carry no token, so a sign-in after nobody leaves them be.
        connect(store, &QuillonNotifier::accountLeft, catalogue_, &CatalogueProviders::onAccountLeft);
    }
    return *catalogue_;
}

std::shared_ptr<MyStationsApi> Container::myStationsApi()
{
    return tokenBound(std::make_shared<MyStationsApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

MyStationsNotifier &Container::myStations()
{
    if (!myStations_) {
        QuillonNotifier *store = &quillon().store();
        MyStationsDependencies deps;
        deps.api = [this] { return myStationsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        myStations_ = new MyStationsNotifier(std::move(deps), this);
        onAccountChange(myStations_, &MyStationsNotifier::onAccountChanged);
    }
    return *myStations_;
}

StationEditing &Container::stationEditing()
{
    if (!stationEditing_) {
        QuillonNotifier *store = &quillon().store();
        StationEditingDependencies deps;
        deps.stations = &myStations();
        deps.api = [this] { return myStationsApi(); };
        deps.accessToken = [store] { return store->state().accessToken; };
        stationEditing_ = new StationEditing(std::move(deps), this);
    }
    return *stationEditing_;
}

std::shared_ptr<AdminApi> Container::adminApi()
{
    return tokenBound(std::make_shared<AdminApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

AdminAccess &Container::adminAccess()
{
    if (!adminAccess_) {
        QuillonNotifier *store = &quillon().store();
        AdminAccessDependencies deps;
        deps.signedIn = [store] { return store->isOidcAuthenticated(); };
        deps.account = [store] { return store->account(); };
        deps.api = [this] { return adminApi(); };
        adminAccess_ = new AdminAccess(std::move(deps), this);
        // The account, and signing in again as the same one; never a token refresh.
        onAccountChange(adminAccess_, &AdminAccess::onAccountChanged);
        connect(store, &QuillonNotifier::signedInChanged, adminAccess_, &AdminAccess::onAccountChanged);
        adminAccess_->onAccountChanged();
    }
    return *adminAccess_;
}

HandoffNotifier &Container::handoffCandidate()
{
    if (!handoff_) {
        HandoffNotifier::Dependencies deps;
        Quillon *account = &quillon();
        deps.accessToken = [account] { return account->store().state().accessToken; };
        deps.account = [account] { return account->store().account(); };
        deps.podcastApi = [this] { return podcastApi(); };
        deps.deviceIdentity = &deviceIdentity();
        deps.audio = &audioPlayer();
        deps.clock = clock();
        handoff_ = new HandoffNotifier(std::move(deps), this);
        onAccountChange(handoff_, &HandoffNotifier::onAccountChanged);
        handoff_->onAccountChanged();
    }
    return *handoff_;
}

// ---- remote configuration and theme

std::shared_ptr<ConfigApi> Container::configApi()
{
    return std::make_shared<ConfigApi>(apiBaseUrl_, httpClient());
}

AsyncValue<QString> &Container::appVersionValue()
{
    if (!appVersion_) {
        auto loader = overrides_.appVersionLoader;
        if (!loader)
            loader = []() -> QCoro::Task<QString> {
                const QString version = QCoreApplication::applicationVersion();
                co_return version.isEmpty() ? QString::fromUtf8(build::appVersion) : version;
            };
        appVersion_ = std::make_unique<AsyncValue<QString>>(std::move(loader));
    }
    return *appVersion_;
}

RemoteConfigNotifier &Container::remoteConfig()
{
    if (!remoteConfig_) {
        RemoteConfigNotifier::Dependencies deps;
        deps.preferences = preferences();
        deps.configApi = [this] { return configApi(); };
        deps.appVersion = [this] { return appVersionValue().get(); };
        deps.clock = clock();
        // This build's own platform ("linux" here) where the product's Windows build says "windows".
        deps.platform = DeviceIdentity::platformTag();
        remoteConfig_ = new RemoteConfigNotifier(std::move(deps), this);
    }
    return *remoteConfig_;
}

namespace {
template <typename T, typename Compute>
DerivedValue<T> *derivedFrom(const RemoteConfigNotifier &config, Compute compute, QObject *parent)
{
    auto *value = new DerivedValue<T>([&config, compute] { return compute(config.state()); }, parent);
    value->watch(&config, &RemoteConfigNotifier::stateChanged);
    return value;
}
} // namespace

DerivedValueBase *Container::flag(const QString &name)
{
    DerivedValue<bool> *&value = flags_[name];
    if (!value)
        value = derivedFrom<bool>(remoteConfig(), [name](const RemoteConfig &c) { return c.flag(name); }, this);
    return value;
}

DerivedValue<NavConfig> &Container::navConfig()
{
    if (!navConfig_)
        navConfig_ = derivedFrom<NavConfig>(remoteConfig(), [](const RemoteConfig &c) { return c.nav; }, this);
    return *navConfig_;
}

DerivedValueBase *Container::navigationObject() { return &navConfig(); }

DerivedValueBase *Container::copyText(const QString &key)
{
    DerivedValue<QString> *&value = copyTexts_[key];
    if (!value)
        value = derivedFrom<QString>(remoteConfig(), [key](const RemoteConfig &c) { return c.text(key); }, this);
    return value;
}

DerivedValueBase *Container::link(const QString &key)
{
    DerivedValue<QString> *&value = links_[key];
    if (!value)
        value = derivedFrom<QString>(remoteConfig(), [key](const RemoteConfig &c) { return c.link(key); }, this);
    return value;
}

DerivedValue<UpdateSeverity> &Container::updateSeverity()
{
    if (!updateSeverity_) {
        AsyncValue<QString> &version = appVersionValue();
        // None until the app version has arrived (or when it cannot be had).
        updateSeverity_ = derivedFrom<UpdateSeverity>(
            remoteConfig(),
            [&version](const RemoteConfig &c) {
                return version.current() ? wavorly::updateSeverity(c.version, *version.current())
                                         : UpdateSeverity::None;
            },
            this);
        const QPointer<DerivedValueBase> value(updateSeverity_);
        auto recomputeOnArrival = [](AsyncValue<QString> *version, QPointer<DerivedValueBase> value) -> QCoro::Task<void> {
            try {
                co_await version->get();
            } catch (...) {
            }
            if (value)
                value->recompute();
        };
        detach(recomputeOnArrival(&version, value), QStringLiteral("app version"));
    }
    return *updateSeverity_;
}

RuntimeFontLoader &Container::fontLoader()
{
    if (!fontLoader_)
        fontLoader_ = new RuntimeFontLoader(this);
    return *fontLoader_;
}

RuntimeFontNotifier &Container::runtimeFont()
{
    if (!runtimeFont_)
        runtimeFont_ = new RuntimeFontNotifier(&remoteConfig(), &fontLoader(), this);
    return *runtimeFont_;
}

DerivedValue<NeuTokens> &Container::neuTokens()
{
    if (!neuTokens_)
        neuTokens_ = makeNeuTokensValue(&remoteConfig(), &runtimeFont(), this);
    return *neuTokens_;
}

AppTheme &Container::appTheme()
{
    if (!appTheme_) {
        appTheme_ = new AppTheme(this);
        DerivedValue<NeuTokens> &tokens = neuTokens();
        appTheme_->setTokens(tokens.value());
        connect(&tokens, &DerivedValueBase::changed, appTheme_, [this] { appTheme_->setTokens(neuTokens_->value()); });
        // The user's theme mode from the account settings.
        QuillonNotifier &store = quillon().store();
        auto applyMode = [this, &store] {
            switch (store.state().settings.themeMode) {
            case ThemeMode::Light:
                appTheme_->setThemeMode(AppTheme::ThemeMode::Light);
                break;
            case ThemeMode::Dark:
                appTheme_->setThemeMode(AppTheme::ThemeMode::Dark);
                break;
            case ThemeMode::System:
                appTheme_->setThemeMode(AppTheme::ThemeMode::System);
                break;
            }
        };
        applyMode();
        connect(&store, &QuillonNotifier::stateChanged, appTheme_, applyMode);
    }
    return *appTheme_;
}

// ---- update gate, about and feedback, settings

namespace {
// A plain function rather than a coroutine lambda: the frame must not point into a closure.
QCoro::Task<PackageInfo> packageInfoFrom(AsyncValue<QString> *version)
{
    const QString name = co_await version->get();
    co_return PackageInfo{name, QString::fromUtf8(build::buildNumber)};
}
} // namespace

const std::shared_ptr<UrlOpener> &Container::urlOpener()
{
    if (!overrides_.urlOpener)
        overrides_.urlOpener = std::make_shared<DesktopUrlOpener>();
    return overrides_.urlOpener;
}

AppMessenger &Container::messenger()
{
    if (!messenger_)
        messenger_ = new AppMessenger(this);
    return *messenger_;
}

UpdateGate &Container::updateGate()
{
    if (!updateGate_) {
        UpdateGateDependencies deps;
        deps.config = &remoteConfig();
        deps.severity = &updateSeverity();
        deps.messenger = &messenger();
        deps.urlOpener = urlOpener();
        // The same platform name the configuration request sends.
        deps.platform = DeviceIdentity::platformTag();
        deps.websiteDomain = QString::fromUtf8(build::websiteDomain);
        updateGate_ = new UpdateGate(std::move(deps), this);
    }
    return *updateGate_;
}

std::shared_ptr<FeedbackApi> Container::feedbackApi()
{
    return tokenBound(std::make_shared<FeedbackApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

AboutInfo &Container::about()
{
    if (!about_) {
        AsyncValue<QString> *version = &appVersionValue();
        auto packageInfo = [version] { return packageInfoFrom(version); };
        AboutDependencies deps;
        deps.packageInfo = packageInfo;
        deps.tagline = copyText(QStringLiteral("about.tagline"));
        deps.notice = copyText(QStringLiteral("about.notice"));
        deps.privacy = link(QStringLiteral("privacy"));
        deps.terms = link(QStringLiteral("terms"));
        deps.support = link(QStringLiteral("support"));
        deps.urlOpener = urlOpener();
        deps.feedback.packageInfo = packageInfo;
        deps.feedback.api = [this] { return feedbackApi(); };
        deps.feedback.platform = DeviceIdentity::platformTag();
        deps.feedback.messenger = &messenger();
        about_ = new AboutInfo(std::move(deps), this);
    }
    return *about_;
}

RemoteControlSettings &Container::remoteControlSettings()
{
    // The command inbox's consent, device name and polling flag.
    if (!remoteControlSettings_)
        remoteControlSettings_ = new InboxRemoteControlSettings(&commandInbox(), this);
    return *remoteControlSettings_;
}

SettingsModel *Container::beginSettings(QObject *owner)
{
    QuillonNotifier *store = &quillon().store();
    Quillon *account = &quillon();
    SettingsDependencies deps;
    deps.signedIn = [store] { return store->isOidcAuthenticated(); };
    deps.themeMode = [store] { return themeModeName(store->state().settings.themeMode); };
    deps.setThemeMode = [store](const QString &mode) { store->setThemeMode(themeModeFromName(mode)); };
    deps.deleteAccount = [account] { return account->deleteAccount(); };
    deps.remoteControlFlag = flag(QStringLiteral("remoteControl"));
    deps.remoteControl = &remoteControlSettings();
    deps.urlOpener = urlOpener();
    deps.signInBaseUrl = overrides_.signInBaseUrl.value_or(QString::fromUtf8(build::signInBaseUrl));
    deps.messenger = &messenger();
    auto *model = new SettingsModel(std::move(deps), owner);
    connect(store, &QuillonNotifier::stateChanged, model, &SettingsModel::onAccountChanged);
    return model;
}

// ---- the command inbox (the alarms it reaches are wired in ContainerAlarms.cpp)

std::shared_ptr<CommandInboxApi> Container::commandInboxApi()
{
    return tokenBound(std::make_shared<CommandInboxApi>(apiBaseUrl_, quillon().authClient()), quillon());
}

namespace {
// The device report needs the identity and the app version; nothing else may have asked for them yet.
QCoro::Task<void> startLoading(AsyncValue<DeviceIdentity> *identity, AsyncValue<QString> *version)
{
    try {
        auto loading = identity->get();
        co_await std::move(loading);
    } catch (...) {
    }
    try {
        auto loading = version->get();
        co_await std::move(loading);
    } catch (...) {
    }
}
} // namespace

CommandInboxService &Container::commandInbox()
{
    if (!commandInbox_) {
        QuillonNotifier *store = &quillon().store();
        AudioNotifier *audio = &audioPlayer();
        AsyncValue<DeviceIdentity> *identity = &deviceIdentity();
        AsyncValue<QString> *version = &appVersionValue();
        DerivedValueBase *enabled = flag(QStringLiteral("remoteControl"));

        CommandInboxService::Dependencies deps;
        deps.api = [this] { return commandInboxApi(); };
        deps.runner = [audio](InboxCommand command) {
            return runInboxCommand(std::move(command), InboxPlayback::of(audio));
        };
        deps.alarmRevisionSink = [this](qint64 revision) { alarms().onRevision(revision); };
        deps.deviceReport = [identity, version, audio] {
            return makeDeviceReport(identity->current(), version->current(), audio->state());
        };
        deps.consentStore =
            std::make_shared<PrefsConsentStore>(preferences(), [store] { return store->account(); });
        deps.clock = clock();
        auto *inbox = new CommandInboxService(std::move(deps), this);
        commandInbox_ = inbox;
        detach(startLoading(identity, version), QStringLiteral("[inbox] device report"));

        auto signedIn = [store] { return store->state().accessToken.has_value() && !store->state().accessToken->isEmpty(); };
        auto playing = [audio] { return audio->state().status == PlayStatus::playing; };
        auto flagOn = [enabled] { return enabled->variant().toBool(); };
        // The flag first: with it off, signing in must not let a single poll out.
        inbox->setEnabled(flagOn());
        inbox->setPlaying(playing());
        inbox->setLoggedIn(signedIn());
        connect(store, &QuillonNotifier::stateChanged, inbox, [inbox, signedIn] { inbox->setLoggedIn(signedIn()); });
        onAccountChange(inbox, &CommandInboxService::onAccountChanged);
        connect(audio, &AudioNotifier::stateChanged, inbox, [inbox, playing] { inbox->setPlaying(playing()); });
        connect(enabled, &DerivedValueBase::changed, inbox, [inbox, flagOn] { inbox->setEnabled(flagOn()); });
    }
    return *commandInbox_;
}

} // namespace wavorly
