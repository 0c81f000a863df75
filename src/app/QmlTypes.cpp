#include "app/QmlTypes.h"
#include "app/SceneRenderer.h"

#include "app/Container.h"
#include "core/DateTimeText.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/playback/HandoffNotifier.h"
#include "providers/DerivedValue.h"
#include "providers/catalogue/ListFilter.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "providers/shell/RemoteImages.h"
#include "providers/shell/RuntimeFontNotifier.h"
#include "theme/AppTheme.h"
#include "theme/items/NeuShapeItems.h"
#include "theme/items/TextFill.h"
#include "providers/PagedListController.h"
#include "providers/catalogue/CatalogueProviders.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/catalogue/StationEditSession.h"
#include "providers/catalogue/BrowseModel.h"
#include "providers/catalogue/PlaceScreenModel.h"
#include "providers/catalogue/StationDetailModel.h"
#include "providers/catalogue/StationEditForm.h"
#include "providers/catalogue/StationRows.h"
#include "providers/catalogue/StationPickerModel.h"

#include "providers/playback/NowPlayingModel.h"
#include "providers/playback/PlaybackFormat.h"
#include "providers/playback/PlayheadClock.h"
#include "providers/playback/SonosNotifier.h"
#include "theme/items/PlaybackTimelineItem.h"
#include "theme/items/FocusByKeys.h"
#include "theme/items/FocusKeeper.h"
#include "theme/items/PopupFocusReturn.h"
#include "theme/items/TabKeyFilter.h"
#include "quillon/providers/Quillon.h"
#include "providers/shell/AboutInfo.h"
#include "providers/shell/AppMessenger.h"
#include "providers/shell/FeedbackForm.h"
#include "providers/shell/SettingsModel.h"
#include "providers/shell/UpdateGate.h"
#include "app/AppListeners.h"
#include "app/AppRoot.h"
#include "app/SignInFlow.h"
#include "providers/admin/AdminAccess.h"
#include "providers/shell/AppDrawerModel.h"
#include "providers/shell/HomeScreenModel.h"
#include "providers/catalogue/MyStationsBodyModel.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"
#include "providers/recordings/RecordButtonModel.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/RecordingFileSaver.h"
#include "providers/recordings/UploadsNotifier.h"
#include "providers/recordings/RecordingsScreenModel.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "providers/podcasts/PodcastDetailModel.h"
#include "providers/podcasts/PodcastPreviewModel.h"
#include "providers/podcasts/PodcastsScreenModel.h"
#include "platform/FilePicker.h"
#include "providers/alarms/AlarmsNotifier.h"
#include "providers/alarms/AlarmRingModel.h"
#include "providers/alarms/AlarmEditModel.h"
#include "providers/alarms/AlarmsScreenModel.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/podcasts/TranscriptCues.h"
#include "providers/podcasts/TranscriptScreenModel.h"
#include "providers/recordings/FolderPickerModel.h"
#include "providers/alarms/Weekdays.h"
#include "providers/recordings/ScheduleScreenModels.h"
#include "providers/recordings/ScheduledRecordingsNotifier.h"
#include "providers/recordings/RecordingEditModel.h"

#include <QtQml>

namespace wavorly {

// The admin console's types (ContainerAdmin.cpp).
void registerAdminQmlTypes();

void registerQmlTypes()
{
    registerAdminQmlTypes();
    static bool done = false;
    if (done)
        return;
    done = true;

    qmlRegisterUncreatableType<PagedListController>("Wavorly.Core", 1, 0, "PagedListController",
                                                    QStringLiteral("Paged lists are made by the container"));
    qmlRegisterType<PagedListViewModel>("Wavorly.Core", 1, 0, "PagedListViewModel");
    qmlRegisterType<ListFilter>("Wavorly.Core", 1, 0, "ListFilter");

    // The theme: "Neu" is the container's window theme when the engine has one, else a default theme.
    registerBundledFonts();
    qmlRegisterSingletonType<AppTheme>("Wavorly.Core", 1, 0, "Neu", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
        const QVariant container = engine->rootContext()->contextProperty(QStringLiteral("appContainer"));
        if (auto *c = qobject_cast<Container *>(container.value<QObject *>())) {
            AppTheme *theme = &c->appTheme();
            QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
            return theme;
        }
        return new AppTheme;
    });
    // Outside images: the engine that first uses them gets the provider that loads them.
    qmlRegisterSingletonType<RemoteImages>("Wavorly.Core", 1, 0, "RemoteImages",
                                           [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                                               RemoteImages::install(engine);
                                               return new RemoteImages;
                                           });
    // Read by rows when they are made: how they draw hover and press under this run's renderer.
    qmlRegisterSingletonType<SceneRenderer>("Wavorly.Core", 1, 0, "SceneRenderer",
                                            [](QQmlEngine *, QJSEngine *) -> QObject * { return new SceneRenderer; });
    qmlRegisterType<ConnectedTabIndicator>("Wavorly.Core", 1, 0, "ConnectedTabIndicator");
    qmlRegisterType<NeuSliderTrack>("Wavorly.Core", 1, 0, "NeuSliderTrack");
    qmlRegisterType<NeuSliderThumb>("Wavorly.Core", 1, 0, "NeuSliderThumb");
    qmlRegisterType<TextFill>("Wavorly.Core", 1, 0, "TextFill");
    qmlRegisterType<FocusByKeys>("Wavorly.Core", 1, 0, "FocusByKeys");
    qmlRegisterType<PopupFocusReturn>("Wavorly.Core", 1, 0, "PopupFocusReturn");
    qmlRegisterType<FocusKeeper>("Wavorly.Core", 1, 0, "FocusKeeper");
    qmlRegisterType<TabKeyFilter>("Wavorly.Core", 1, 0, "TabKeyFilter");
    qmlRegisterUncreatableType<DerivedValueBase>("Wavorly.Core", 1, 0, "DerivedValue",
                                                 QStringLiteral("Derived values are made by the container"));
    qmlRegisterUncreatableType<RemoteConfigNotifier>("Wavorly.Core", 1, 0, "RemoteConfigNotifier",
                                                     QStringLiteral("The configuration holder is the container's"));
    qmlRegisterUncreatableType<AudioNotifier>("Wavorly.Core", 1, 0, "AudioNotifier",
                                              QStringLiteral("Playback is the container's"));
    qmlRegisterUncreatableType<HandoffNotifier>("Wavorly.Core", 1, 0, "HandoffNotifier",
                                                QStringLiteral("The handoff offer is the container's"));
    qmlRegisterUncreatableMetaObject(PlayStatusNs::staticMetaObject, "Wavorly.Core", 1, 0, "PlayStatus",
                                     QStringLiteral("PlayStatus is an enumeration"));
    qmlRegisterUncreatableType<RuntimeFontNotifier>("Wavorly.Core", 1, 0, "RuntimeFontNotifier",
                                                    QStringLiteral("The runtime font is the container's"));

    // The radio catalogue and the user's own stations: all made by the container or its holders.
    qmlRegisterUncreatableType<CatalogueProviders>("Wavorly.Core", 1, 0, "CatalogueProviders",
                                                   QStringLiteral("The catalogue is the container's"));
    qmlRegisterUncreatableType<CatalogueListBase>("Wavorly.Core", 1, 0, "CatalogueList",
                                                  QStringLiteral("Catalogue lists are the container's"));
    qmlRegisterUncreatableType<FamilyWatch>("Wavorly.Core", 1, 0, "FamilyWatch",
                                            QStringLiteral("Watches are made by the catalogue"));
    qmlRegisterUncreatableType<PlaceLevel>("Wavorly.Core", 1, 0, "PlaceLevel",
                                           QStringLiteral("Place levels are made by the catalogue"));
    qmlRegisterUncreatableType<MyStationsNotifier>("Wavorly.Core", 1, 0, "MyStationsNotifier",
                                                   QStringLiteral("The user's stations are the container's"));
    qmlRegisterUncreatableType<StationEditSession>("Wavorly.Core", 1, 0, "StationEditSession",
                                                   QStringLiteral("Edit sessions come from MyStationsNotifier.beginEdit"));
    // The catalogue screens' own rules, one object per view.
    qmlRegisterType<StationRowState>("Wavorly.Core", 1, 0, "StationRowState");
    qmlRegisterType<StationPickerModel>("Wavorly.Core", 1, 0, "StationPickerModel");
    qmlRegisterType<PlaceScreenModel>("Wavorly.Core", 1, 0, "PlaceScreenModel");
    qmlRegisterType<StationDetailModel>("Wavorly.Core", 1, 0, "StationDetailModel");
    qmlRegisterType<BrowseModel>("Wavorly.Core", 1, 0, "BrowseModel");
    qmlRegisterUncreatableType<StationEditForm>("Wavorly.Core", 1, 0, "StationEditForm",
                                                QStringLiteral("Forms come from the container's stationEditing"));
    qmlRegisterUncreatableType<StationEditing>("Wavorly.Core", 1, 0, "StationEditing",
                                               QStringLiteral("The container makes the edit forms"));

    // Podcasts: the lists and values the screens watch, and the subscriptions.
    qmlRegisterUncreatableType<PodcastProviders>("Wavorly.Core", 1, 0, "PodcastProviders",
                                                 QStringLiteral("The podcast lists are the container's"));
    qmlRegisterUncreatableType<FutureValueBase>("Wavorly.Core", 1, 0, "FutureValue",
                                                QStringLiteral("Values are made by the podcast lists"));
    qmlRegisterUncreatableType<SubscriptionsNotifier>("Wavorly.Core", 1, 0, "SubscriptionsNotifier",
                                                      QStringLiteral("The subscriptions are the container's"));
    // Recordings: the library, the folder tree and the folder the recordings screen shows.
    qmlRegisterUncreatableType<RecordingsLibraryNotifier>("Wavorly.Core", 1, 0, "RecordingsLibraryNotifier",
                                                          QStringLiteral("The recordings library is the container's"));
    qmlRegisterUncreatableType<FoldersNotifier>("Wavorly.Core", 1, 0, "FoldersNotifier",
                                                QStringLiteral("The folders are the container's"));
    qmlRegisterUncreatableType<CurrentFolder>("Wavorly.Core", 1, 0, "CurrentFolder",
                                              QStringLiteral("The current folder is the container's"));
    qmlRegisterUncreatableType<FilePicker>("Wavorly.Core", 1, 0, "FilePicker",
                                           QStringLiteral("The file picker is the container's"));
    // The podcast screens' own rules, one object per screen.
    qmlRegisterType<PodcastsScreenModel>("Wavorly.Core", 1, 0, "PodcastsScreenModel");
    qmlRegisterType<PodcastDetailModel>("Wavorly.Core", 1, 0, "PodcastDetailModel");
    qmlRegisterType<PodcastPreviewModel>("Wavorly.Core", 1, 0, "PodcastPreviewModel");

    // Recordings: the folder picker's rows, and the container's way of making a folder.
    qmlRegisterType<FolderPickerModel>("Wavorly.Core", 1, 0, "FolderPickerModel");
    qmlRegisterUncreatableType<FolderCreator>("Wavorly.Core", 1, 0, "FolderCreator",
                                              QStringLiteral("The folder creator is the container's"));

    // The player bar, the now-playing screens and their controls.
    qmlRegisterType<NowPlayingModel>("Wavorly.Core", 1, 0, "NowPlayingModel");
    qmlRegisterUncreatableType<RecordingNotifier>("Wavorly.Core", 1, 0, "RecordingNotifier",
                                                  QStringLiteral("The capture is the container's"));
    qmlRegisterType<RecordButtonModel>("Wavorly.Core", 1, 0, "RecordButtonModel");
    qmlRegisterUncreatableType<MicRecordingNotifier>("Wavorly.Core", 1, 0, "MicRecordingNotifier",
                                                     QStringLiteral("The microphone take is the container's"));
    qmlRegisterUncreatableType<UploadsNotifier>("Wavorly.Core", 1, 0, "UploadsNotifier",
                                                QStringLiteral("The upload queue is the container's"));
    qmlRegisterUncreatableType<RecordingsScreenModel>("Wavorly.Core", 1, 0, "RecordingsScreenModel",
                                                      QStringLiteral("Made by the container for each screen"));
    qmlRegisterUncreatableType<RecordingFileSaver>("Wavorly.Core", 1, 0, "RecordingFileSaver",
                                                   QStringLiteral("Saving files is the container's"));
    qmlRegisterType<InterpolatedPlayhead>("Wavorly.Core", 1, 0, "InterpolatedPlayhead");
    qmlRegisterType<PlaybackTimelineItem>("Wavorly.Core", 1, 0, "PlaybackTimelineItem");
    qmlRegisterSingletonType<PlaybackText>("Wavorly.Core", 1, 0, "PlaybackText",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new PlaybackText; });
    qmlRegisterUncreatableType<SonosNotifier>("Wavorly.Core", 1, 0, "SonosNotifier",
                                              QStringLiteral("The output targets are the container's"));

    // The account: sign-in and its state.
    qmlRegisterUncreatableType<Quillon>("Wavorly.Core", 1, 0, "Quillon", QStringLiteral("The account is the container's"));
    qmlRegisterUncreatableType<QuillonNotifier>("Wavorly.Core", 1, 0, "QuillonNotifier",
                                                QStringLiteral("The account state is the container's"));

    // The update gate, the about and feedback screens, the settings screen and the app-wide messenger.
    qmlRegisterUncreatableType<AppMessenger>("Wavorly.Core", 1, 0, "AppMessenger",
                                             QStringLiteral("The messenger is the container's"));
    qmlRegisterUncreatableType<UpdateGate>("Wavorly.Core", 1, 0, "UpdateGate",
                                           QStringLiteral("The update gate is the container's"));
    qmlRegisterUncreatableType<AboutInfo>("Wavorly.Core", 1, 0, "AboutInfo",
                                          QStringLiteral("The about screen's values are the container's"));
    qmlRegisterUncreatableType<FeedbackForm>("Wavorly.Core", 1, 0, "FeedbackForm",
                                             QStringLiteral("Forms come from the container's about.beginFeedback"));
    qmlRegisterUncreatableType<SettingsModel>("Wavorly.Core", 1, 0, "SettingsModel",
                                              QStringLiteral("Settings models come from the container's beginSettings"));

    // The recording editor.
    qmlRegisterUncreatableType<RecordingEditModel>("Wavorly.Core", 1, 0, "RecordingEditModel",
                                                   QStringLiteral("Editors come from the container's beginRecordingEdit"));
    qmlRegisterUncreatableType<RecordingTrimModel>("Wavorly.Core", 1, 0, "RecordingTrimModel",
                                                   QStringLiteral("The trim section is its editor's"));

    // The app shell: the app root, the home screen, the drawer and the user's stations tab.
    qmlRegisterType<AppRoot>("Wavorly.Core", 1, 0, "AppRoot");
    qmlRegisterUncreatableType<AppListeners>("Wavorly.Core", 1, 0, "AppListeners",
                                             QStringLiteral("The app root registers the listeners"));
    qmlRegisterUncreatableType<ConsentRequest>("Wavorly.Core", 1, 0, "ConsentRequest",
                                               QStringLiteral("Consent requests come from the app-wide listeners"));
    qmlRegisterUncreatableType<SignInFlow>("Wavorly.Core", 1, 0, "SignInFlow",
                                           QStringLiteral("The sign-in flow is the app root's"));
    qmlRegisterUncreatableType<AdminAccess>("Wavorly.Core", 1, 0, "AdminAccess",
                                            QStringLiteral("The administrator test is the container's"));
    qmlRegisterType<HomeScreenModel>("Wavorly.Core", 1, 0, "HomeScreenModel");
    qmlRegisterType<AppDrawerModel>("Wavorly.Core", 1, 0, "AppDrawerModel");
    qmlRegisterType<MyStationsBodyModel>("Wavorly.Core", 1, 0, "MyStationsBodyModel");

    // The command inbox with its consent prompt, and the alarms it hands revisions to.
    qmlRegisterUncreatableType<CommandInboxService>("Wavorly.Core", 1, 0, "CommandInboxService",
                                                    QStringLiteral("The command inbox is the container's"));
    qmlRegisterUncreatableType<AlarmsNotifier>("Wavorly.Core", 1, 0, "AlarmsNotifier",
                                               QStringLiteral("The alarms are the container's"));
    qmlRegisterUncreatableType<RingingAlarm>("Wavorly.Core", 1, 0, "RingingAlarm",
                                             QStringLiteral("The ringing alarm is the container's"));
    // Alarms: the other devices' alarms and the ring screen's model.
    qmlRegisterUncreatableType<OtherDeviceAlarms>("Wavorly.Core", 1, 0, "OtherDeviceAlarms",
                                                  QStringLiteral("The other devices' alarms are the container's"));
    qmlRegisterUncreatableType<AlarmRingModel>("Wavorly.Core", 1, 0, "AlarmRingModel",
                                               QStringLiteral("The container makes the ring screen's model"));
    qmlRegisterUncreatableType<AlarmsScreenModel>("Wavorly.Core", 1, 0, "AlarmsScreenModel",
                                                  QStringLiteral("The container makes the alarm list's model"));
    qmlRegisterUncreatableType<AlarmEditModel>("Wavorly.Core", 1, 0, "AlarmEditModel",
                                               QStringLiteral("The container makes the alarm editor's model"));

    // The transcript screen and the transcripts it watches.
    qmlRegisterUncreatableType<TranscriptCuesProvider>("Wavorly.Core", 1, 0, "TranscriptCuesProvider",
                                                       QStringLiteral("Transcripts are the container's"));
    qmlRegisterType<TranscriptScreenModel>("Wavorly.Core", 1, 0, "TranscriptScreenModel");

    // Weekday sets (shared by the alarm and schedule screens) and the scheduled recordings' screens.
    qmlRegisterSingletonType<WeekdayRules>("Wavorly.Core", 1, 0, "Weekdays",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new WeekdayRules; });
    // The clock the time pickers count in: the same locale as every time written beside them.
    qmlRegisterSingletonType<DateTimeText>("Wavorly.Core", 1, 0, "DateTimes",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new DateTimeText; });
    qmlRegisterUncreatableType<ScheduledRecordingsNotifier>("Wavorly.Core", 1, 0, "ScheduledRecordingsNotifier",
                                                            QStringLiteral("The schedules are the container's"));
    qmlRegisterType<ScheduledRecordingsScreenModel>("Wavorly.Core", 1, 0, "ScheduledRecordingsScreenModel");
    qmlRegisterType<ScheduleEditorModel>("Wavorly.Core", 1, 0, "ScheduleEditorModel");
}

} // namespace wavorly
