#pragma once
// The one state container of a run: it builds every provider on first use and wires holders to what they
// read. Tests build it with overrides (a stand-in server URL, in-memory stores, a manual clock); the app
// builds it with none.

#include "core/AsyncValue.h"
#include "core/DeviceIdentity.h"
#include "models/VersionGate.h"
#include "providers/admin/AdminAccess.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/playback/HandoffNotifier.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/playback/SonosNotifier.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"

// moc needs the whole type of the "filePicker" property.
Q_MOC_INCLUDE("platform/FilePicker.h")
// And of the recording editor's model that beginRecordingEdit answers.
Q_MOC_INCLUDE("providers/recordings/RecordingEditModel.h")
#include "providers/catalogue/StationEditForm.h"
#include "providers/DerivedValue.h"
#include "providers/shell/AboutInfo.h"
#include "providers/shell/AppMessenger.h"
#include "providers/shell/SettingsModel.h"
#include "providers/shell/UpdateGate.h"
#include "quillon/providers/Quillon.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/alarms/AlarmRingModel.h"
#include "providers/alarms/AlarmEditModel.h"
#include "providers/alarms/AlarmsScreenModel.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/podcasts/TranscriptCues.h"
#include "platform/AudioRecorder.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/FolderPickerModel.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "providers/recordings/UploadsNotifier.h"
#include "providers/recordings/RecordingFileSaver.h"
#include "providers/recordings/RecordingsScreenModel.h"
#include "platform/TransferManager.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"

#include <QObject>
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

namespace wavorly {

class Clock;
class AppTheme;
class PodcastApi;
class ProxyApi;
class RadioApi;
class RecordingsApi;
class DownloadsNotifier;
class RecordingDownloadsNotifier;
class DownloadService;
class RecordingNotifier;
class ConfigApi;
struct NavConfig;
struct NeuTokens;
class RemoteConfigNotifier;
class RuntimeFontLoader;
class RuntimeFontNotifier;
class HttpClient;
class Preferences;
class Quillon;
class SecureStore;
class SonosNotifier;
class UrlOpener;
class FilePicker;
class RecordingEditModel;
class MyStationsApi;
class AdminApi;
class FeedbackApi;
class RemoteControlSettings;
// The admin console's lists and screen models.
class AdminProviders;
class AdminHomeModel;
class DupQueueModel;
class CandidateQueueModel;

struct ContainerOverrides
{
    std::optional<QString> apiBaseUrl;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<SecureStore> secureStore;
    std::shared_ptr<HttpClient> httpClient;
    std::shared_ptr<Clock> clock;
    // The app version the configuration request and the update gate use; fails when it cannot be had.
    std::function<QCoro::Task<QString>()> appVersionLoader;
    // Sign-in: the provider, the app's client id there, the browser, and the provider's time limits.
    std::optional<QString> signInBaseUrl;
    std::optional<QString> oidcClientId;
    std::shared_ptr<UrlOpener> urlOpener;
    // The file dialog the OPML import asks; tests give one that answers a fixed path.
    std::shared_ptr<FilePicker> filePicker;
    std::optional<std::chrono::milliseconds> signInCallbackIdle;
    // mpv's audio output; tests use "null".
    std::optional<QString> audioOutput;
    // Where "Play on" looks for speakers; the build's choice (the network, or this machine) else.
    std::optional<SonosSearch> speakerSearch;
    // Where captured tracks and microphone takes wait for their upload; the application-data folder's
    // "pending-uploads" else.
    std::optional<QString> recordingsFolder;
    // The application-data folder (offline copies live in its "recordings"); the platform's else.
    std::optional<QString> applicationDataFolder;
    // Time limits of the background transfers; tests make them short.
    std::optional<TransferOptions> transferOptions;
    // The microphone's inputs, tried in order; tests give an FFmpeg lavfi source. PulseAudio, then ALSA else.
    std::optional<std::vector<AudioInput>> micInputs;
    // Where a finished microphone take is queued; the upload queue when none.
    MicRecordingDependencies::Enqueue micEnqueue;
};

class Container : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    // Read by the shell's first build, which is what creates the player.
    Q_PROPERTY(wavorly::AudioNotifier *audioPlayer READ audioPlayerObject CONSTANT)
    Q_PROPERTY(wavorly::HandoffNotifier *handoffCandidate READ handoffCandidateObject CONSTANT)
    // The radio catalogue's lists and the user's own stations.
    Q_PROPERTY(wavorly::CatalogueProviders *catalogue READ catalogueObject CONSTANT)
    Q_PROPERTY(wavorly::MyStationsNotifier *myStations READ myStationsObject CONSTANT)
    // The podcast lists and values, and the user's subscriptions.
    Q_PROPERTY(wavorly::PodcastProviders *podcasts READ podcastsObject CONSTANT)
    Q_PROPERTY(wavorly::SubscriptionsNotifier *subscriptions READ subscriptionsObject CONSTANT)
    Q_PROPERTY(wavorly::FilePicker *filePicker READ filePickerObject CONSTANT)
    // The output targets, for the speaker picker and the players' output buttons.
    Q_PROPERTY(wavorly::SonosNotifier *sonos READ sonosObject CONSTANT)
    // Makes the station edit screen's forms.
    Q_PROPERTY(wavorly::StationEditing *stationEditing READ stationEditingObject CONSTANT)
    // The account and sign-in, and its state (signed in, user, theme mode).
    Q_PROPERTY(wavorly::Quillon *quillon READ quillonObject CONSTANT)
    Q_PROPERTY(wavorly::QuillonNotifier *account READ accountObject CONSTANT)
    // Whether the server confirms the signed-in user as an administrator (isAdminProvider).
    Q_PROPERTY(wavorly::AdminAccess *adminAccess READ adminAccessObject CONSTANT)
    // The navigation configuration (navConfigProvider): drawer entries, home tabs, browse sections.
    Q_PROPERTY(wavorly::DerivedValueBase *navigation READ navigationObject CONSTANT)
    // The app-wide messenger (snack bars above every route), the update gate (nudge and overlay) and
    // the about screen's values with its feedback forms.
    Q_PROPERTY(wavorly::AppMessenger *messenger READ messengerObject CONSTANT)
    Q_PROPERTY(wavorly::UpdateGate *updateGate READ updateGateObject CONSTANT)
    Q_PROPERTY(wavorly::AboutInfo *about READ aboutObject CONSTANT)
    // The command inbox (commandInboxProvider): its prompt, notice and polling flag; the alarms holder
    // it hands each alarm revision to (alarmsProvider) and the ringing alarm (ringingAlarmProvider).
    Q_PROPERTY(wavorly::CommandInboxService *commandInbox READ commandInboxObject CONSTANT)
    Q_PROPERTY(wavorly::AlarmsNotifier *alarms READ alarmsObject CONSTANT)
    Q_PROPERTY(wavorly::RingingAlarm *ringingAlarm READ ringingAlarmObject CONSTANT)
    // Alarms: the other devices' alarms (otherDeviceAlarmsProvider).
    Q_PROPERTY(wavorly::OtherDeviceAlarms *otherDeviceAlarms READ otherDeviceAlarmsObject CONSTANT)
    Q_PROPERTY(wavorly::TranscriptCuesProvider *transcriptCues READ transcriptCuesObject CONSTANT)
    // The capture of the live station (activeRecordingProvider).
    Q_PROPERTY(wavorly::RecordingNotifier *recorder READ recorderObject CONSTANT)
    // The recordings library, the folder tree and the folder the recordings screen shows.
    Q_PROPERTY(wavorly::RecordingsLibraryNotifier *recordingsLibrary READ recordingsLibraryObject CONSTANT)
    Q_PROPERTY(wavorly::FoldersNotifier *folders READ foldersObject CONSTANT)
    Q_PROPERTY(wavorly::CurrentFolder *currentFolder READ currentFolderObject CONSTANT)
    // What the folder picker's "New folder" makes folders with.
    Q_PROPERTY(wavorly::FolderCreator *folderCreator READ folderCreatorObject CONSTANT)
    // The microphone take (micRecordingProvider).
    Q_PROPERTY(wavorly::MicRecordingNotifier *micRecording READ micRecordingObject CONSTANT)
    // The upload queue (uploadsProvider) and saving a recording to a file of the user's choice.
    Q_PROPERTY(wavorly::UploadsNotifier *uploads READ uploadsObject CONSTANT)
    Q_PROPERTY(wavorly::RecordingFileSaver *recordingFileSaver READ recordingFileSaverObject CONSTANT)
    // The scheduled recordings (scheduledRecordingsProvider), for the whole run.
    Q_PROPERTY(wavorly::ScheduledRecordingsNotifier *scheduledRecordings READ scheduledRecordingsObject CONSTANT)

public:
    explicit Container(ContainerOverrides overrides = {}, QObject *parent = nullptr);
    ~Container() override;

    QString apiBaseUrl() const { return apiBaseUrl_; }
    QString appVersion() const;

    const std::shared_ptr<Preferences> &preferences();
    const std::shared_ptr<SecureStore> &secureStore();
    // The plain platform client; API clients that need the user send through the account's client.
    const std::shared_ptr<HttpClient> &httpClient();
    const std::shared_ptr<Clock> &clock();
    AsyncValue<DeviceIdentity> &deviceIdentity();
    // Remote configuration (remoteConfigProvider, configApiProvider, appVersionProvider) and what derives
    // from it: flags, navigation, texts, links, update severity (each notifies only when it changes).
    std::shared_ptr<ConfigApi> configApi();
    AsyncValue<QString> &appVersionValue();
    RemoteConfigNotifier &remoteConfig();
    Q_INVOKABLE wavorly::DerivedValueBase *flag(const QString &name);
    DerivedValue<NavConfig> &navConfig();
    DerivedValueBase *navigationObject();
    Q_INVOKABLE wavorly::DerivedValueBase *copyText(const QString &key);
    Q_INVOKABLE wavorly::DerivedValueBase *link(const QString &key);
    DerivedValue<UpdateSeverity> &updateSeverity();
    // The runtime font (fontLoaderProvider, runtimeFontProvider), the effective theme tokens
    // (neuTokensProvider) and the window's theme built from them.
    RuntimeFontLoader &fontLoader();
    RuntimeFontNotifier &runtimeFont();
    DerivedValue<NeuTokens> &neuTokens();
    AppTheme &appTheme();
    // The account state and sign-in (storeProvider, authClientProvider, ... live here).
    Quillon &quillon();
    // The one rule of account changes, for every subsystem's wiring: `slot` runs on `receiver` when the
    // account changes (a sign-out, a sign-in as another user, a silent sign-in or refresh that brings
    // another subject; QuillonNotifier decides), after the state holds the new account's tokens and
    // before anything else hears of it. A token refresh for the same account never calls it. Holders,
    // families and screen models that keep one account's data clear it there and load the new
    // account's; none of them compares tokens or is rebuilt for a new token.
    template <class Receiver, class Slot> void onAccountChange(Receiver *receiver, Slot slot)
    {
        connect(&quillon().store(), &QuillonNotifier::accountChanged, receiver, std::move(slot));
    }
    Quillon *quillonObject() { return &quillon(); }
    QuillonNotifier *accountObject() { return &quillon().store(); }
    // The output targets (sonosProvider).
    SonosNotifier &sonos();
    SonosNotifier *sonosObject() { return &sonos(); }
    // API clients made on the account's current token (proxyApiProvider, ...); the authenticated client
    // sends the token of the moment, so a client kept across a refresh still works.
    std::shared_ptr<ProxyApi> proxyApi();
    // The catalogue client (radioApiProvider): built once, with no token of its own.
    std::shared_ptr<RadioApi> radioApi();
    std::shared_ptr<PodcastApi> podcastApi();
    std::shared_ptr<RecordingsApi> recordingsApi();
    // The local files playback prefers: finished episode downloads (downloadsProvider) and offline copies
    // of recordings (recordingDownloadsProvider).
    DownloadsNotifier &downloads();
    RecordingDownloadsNotifier &recordingDownloads();
    // The background transfer manager and the download service on it (downloadServiceProvider); the
    // manager's thread starts with the first copy and ends when the app quits.
    QString applicationDataFolder() const;
    // Where captured tracks, takes and the records of picked files wait for their upload.
    QString pendingUploadsFolder() const;
    TransferManager &transferManager();
    DownloadService &downloadService();
    // All playback (audioPlayerProvider); its media-session handler (audioHandlerProvider) is none here.
    AudioNotifier &audioPlayer();
    AudioNotifier *audioPlayerObject() { return &audioPlayer(); }
    // The offer to continue what another device played (handoffCandidateProvider).
    HandoffNotifier &handoffCandidate();
    HandoffNotifier *handoffCandidateObject() { return &handoffCandidate(); }

    // The radio catalogue (topVotedProvider, tagsProvider, countriesProvider, the paged station families,
    // placesProvider, searchQueryProvider); a token change rebuilds none of them.
    CatalogueProviders &catalogue();
    CatalogueProviders *catalogueObject() { return &catalogue(); }
    CatalogueList<RadioStation> &topVoted() { return catalogue().topVoted(); }
    CatalogueList<RadioTag> &tags() { return catalogue().tags(); }
    CatalogueList<RadioCountry> &countries() { return catalogue().countries(); }
    CatalogueProviders::StationFamily &stationsByCountry() { return catalogue().stationsByCountry(); }
    CatalogueProviders::StationFamily &stationsByTag() { return catalogue().stationsByTag(); }
    CatalogueProviders::PlaceStationFamily &stationsByPlace() { return catalogue().stationsByPlace(); }
    CatalogueProviders::StationFamily &searchResults() { return catalogue().searchResults(); }
    CatalogueProviders::StationFamily &similarStations() { return catalogue().similarStations(); }
    CatalogueProviders::PlaceFamily &places() { return catalogue().places(); }
    // The user's own stations (myStationsApiProvider, myStationsProvider).
    std::shared_ptr<MyStationsApi> myStationsApi();
    MyStationsNotifier &myStations();
    MyStationsNotifier *myStationsObject() { return &myStations(); }
    StationEditing &stationEditing();
    StationEditing *stationEditingObject() { return &stationEditing(); }
    // Podcasts (podcastShowsProvider, podcastEpisodesProvider, episodeProgressProvider, the preview,
    // categories, trending and discover values and the two texts they follow), built again on a change
    // of account; the subscriptions (subscriptionsProvider) read the token of the moment and empty on a
    // change of account.
    PodcastProviders &podcasts();
    PodcastProviders *podcastsObject() { return &podcasts(); }
    SubscriptionsNotifier &subscriptions();
    SubscriptionsNotifier *subscriptionsObject() { return &subscriptions(); }
    FilePicker &filePicker();
    FilePicker *filePickerObject() { return &filePicker(); }
    // The admin console's client on the current token (adminApiProvider) and the administrator test.
    std::shared_ptr<AdminApi> adminApi();
    AdminAccess &adminAccess();
    AdminAccess *adminAccessObject() { return &adminAccess(); }
    // The admin console's families and values, and its screens' models, each owned by its screen.
    AdminProviders &admin();
    Q_INVOKABLE QObject *beginAdminHome(QObject *owner);
    Q_INVOKABLE QObject *beginDupQueue(QObject *owner);
    Q_INVOKABLE QObject *beginCandidateQueue(QObject *owner);
    Q_INVOKABLE QObject *beginClientConfig(QObject *owner);
    // The station inspector and override editor of one catalogue station.
    Q_INVOKABLE QObject *beginStationEditor(const QString &uuid, QObject *owner);
    Q_INVOKABLE QObject *beginEditorialLists(QObject *owner);

    // The browser opener of the account pages, the store page and the about screen's links.
    const std::shared_ptr<UrlOpener> &urlOpener();
    AppMessenger &messenger();
    AppMessenger *messengerObject() { return &messenger(); }
    UpdateGate &updateGate();
    UpdateGate *updateGateObject() { return &updateGate(); }
    // Feedback (feedbackApiProvider): a new client on every call, on the current token or none.
    std::shared_ptr<FeedbackApi> feedbackApi();
    AboutInfo &about();
    AboutInfo *aboutObject() { return &about(); }
    // The consent and device name that the settings screen shows; the command inbox provides them.
    RemoteControlSettings &remoteControlSettings();
    // A settings screen's model, owned by `owner` (the screen).
    Q_INVOKABLE wavorly::SettingsModel *beginSettings(QObject *owner);
    // The command inbox on the current token (commandInboxApiProvider) and its service, made on first
    // use and fed the account, the player and the "remoteControl" flag from then on.
    std::shared_ptr<CommandInboxApi> commandInboxApi();
    CommandInboxService &commandInbox();
    CommandInboxService *commandInboxObject() { return &commandInbox(); }
    AlarmsNotifier &alarms();
    AlarmsNotifier *alarmsObject() { return &alarms(); }
    RingingAlarm &ringingAlarm();
    RingingAlarm *ringingAlarmObject() { return &ringingAlarm(); }
    // Alarms (ContainerAlarms.cpp): the sync client on the current token (alarmSyncApiProvider), the
    // other devices' alarms, and the ring screen's model of the alarm ringing now.
    std::shared_ptr<AlarmSyncApi> alarmSyncApi();
    OtherDeviceAlarms &otherDeviceAlarms();
    OtherDeviceAlarms *otherDeviceAlarmsObject() { return &otherDeviceAlarms(); }
    Q_INVOKABLE wavorly::AlarmRingModel *beginAlarmRing(QObject *owner);
    // The list screen's and the editor's models (the editor's for an Alarm, or a new one for anything else).
    Q_INVOKABLE wavorly::AlarmsScreenModel *beginAlarmList(QObject *owner);
    Q_INVOKABLE wavorly::AlarmEditModel *beginAlarmEdit(const QVariant &alarm, QObject *owner);
    // The parsed transcripts that screens watch (transcriptCuesProvider), fetched through the podcast client.
    TranscriptCuesProvider &transcriptCues();
    TranscriptCuesProvider *transcriptCuesObject() { return &transcriptCues(); }
    RecordingNotifier &recorder();
    RecordingNotifier *recorderObject() { return &recorder(); }
    // Recordings (recordingsLibraryProvider, foldersProvider, currentFolderProvider), each for the whole
    // run. They read the token of the moment; a change of account empties them and loads the new
    // account's (the folder shown goes back to the top), and offers the tracks still waiting for their
    // upload again.
    RecordingsLibraryNotifier &recordingsLibrary();
    RecordingsLibraryNotifier *recordingsLibraryObject() { return &recordingsLibrary(); }
    FoldersNotifier &folders();
    FoldersNotifier *foldersObject() { return &folders(); }
    CurrentFolder &currentFolder();
    CurrentFolder *currentFolderObject() { return &currentFolder(); }
    FolderCreator &folderCreator();
    FolderCreator *folderCreatorObject() { return &folderCreator(); }
    MicRecordingNotifier &micRecording();
    MicRecordingNotifier *micRecordingObject() { return &micRecording(); }
    UploadsNotifier &uploads();
    UploadsNotifier *uploadsObject() { return &uploads(); }
    RecordingFileSaver &recordingFileSaver();
    // The recordings screen's model, owned by `owner` (the screen or the home tab).
    Q_INVOKABLE wavorly::RecordingsScreenModel *beginRecordings(QObject *owner);
    RecordingFileSaver *recordingFileSaverObject() { return &recordingFileSaver(); }
    // Scheduled recordings (ContainerSchedules.cpp): the token of the moment; a change of account (a
    // sign-out too) empties the list and loads the new account's once it was loaded.
    ScheduledRecordingsNotifier &scheduledRecordings();
    ScheduledRecordingsNotifier *scheduledRecordingsObject() { return &scheduledRecordings(); }
    // The recording editor's model for a `Recording`, owned by `owner` (the screen); its preview
    // starts loading at once.
    Q_INVOKABLE wavorly::RecordingEditModel *beginRecordingEdit(const QVariant &recording, QObject *owner);

private:
    ContainerOverrides overrides_;
    QString apiBaseUrl_;
    std::unique_ptr<AsyncValue<DeviceIdentity>> deviceIdentity_;
    std::unique_ptr<AsyncValue<QString>> appVersion_;
    RemoteConfigNotifier *remoteConfig_ = nullptr;
    QHash<QString, DerivedValue<bool> *> flags_;
    QHash<QString, DerivedValue<QString> *> copyTexts_;
    QHash<QString, DerivedValue<QString> *> links_;
    DerivedValue<NavConfig> *navConfig_ = nullptr;
    DerivedValue<UpdateSeverity> *updateSeverity_ = nullptr;
    RuntimeFontLoader *fontLoader_ = nullptr;
    RuntimeFontNotifier *runtimeFont_ = nullptr;
    DerivedValue<NeuTokens> *neuTokens_ = nullptr;
    AppTheme *appTheme_ = nullptr;
    Quillon *quillon_ = nullptr;
    std::shared_ptr<RadioApi> radioApi_;
    SonosNotifier *sonos_ = nullptr;
    AudioNotifier *audioPlayer_ = nullptr;
    HandoffNotifier *handoff_ = nullptr;
    DownloadsNotifier *downloads_ = nullptr;
    RecordingDownloadsNotifier *recordingDownloads_ = nullptr;
    TransferManager *transfers_ = nullptr;
    std::shared_ptr<DownloadService> downloadService_;
    CatalogueProviders *catalogue_ = nullptr;
    MyStationsNotifier *myStations_ = nullptr;
    StationEditing *stationEditing_ = nullptr;
    PodcastProviders *podcasts_ = nullptr;
    SubscriptionsNotifier *subscriptions_ = nullptr;
    AdminAccess *adminAccess_ = nullptr;
    AdminProviders *admin_ = nullptr;
    AppMessenger *messenger_ = nullptr;
    UpdateGate *updateGate_ = nullptr;
    AboutInfo *about_ = nullptr;
    RemoteControlSettings *remoteControlSettings_ = nullptr;
    CommandInboxService *commandInbox_ = nullptr;
    AlarmsNotifier *alarms_ = nullptr;
    RingingAlarm *ringingAlarm_ = nullptr;
    OtherDeviceAlarms *otherDeviceAlarms_ = nullptr;
    TranscriptCuesProvider *transcriptCues_ = nullptr;
    RecordingNotifier *recorder_ = nullptr;
    RecordingsLibraryNotifier *recordingsLibrary_ = nullptr;
    FoldersNotifier *folders_ = nullptr;
    CurrentFolder *currentFolder_ = nullptr;
    FolderCreator *folderCreator_ = nullptr;
    MicRecordingNotifier *micRecording_ = nullptr;
    UploadsNotifier *uploads_ = nullptr;
    RecordingFileSaver *recordingFileSaver_ = nullptr;
    ScheduledRecordingsNotifier *scheduledRecordings_ = nullptr;
};

} // namespace wavorly
