#include "app/QmlTypes.h"

#include "app/Container.h"
#include "providers/AudioNotifier.h"
#include "providers/HandoffNotifier.h"
#include "providers/DerivedValue.h"
#include "providers/ListFilter.h"
#include "providers/RemoteConfigNotifier.h"
#include "providers/RuntimeFontNotifier.h"
#include "theme/AppTheme.h"
#include "theme/items/NeuShapeItems.h"
#include "providers/PagedListController.h"
#include "providers/CatalogueProviders.h"
#include "providers/MyStationsNotifier.h"
#include "providers/StationEditSession.h"
#include "providers/BrowseModel.h"
#include "providers/PlaceScreenModel.h"
#include "providers/StationEditForm.h"
#include "providers/StationRows.h"

#include "providers/NowPlayingModel.h"
#include "providers/PlaybackFormat.h"
#include "providers/PlayheadClock.h"
#include "providers/SonosNotifier.h"
#include "theme/items/PlaybackTimelineItem.h"

#include <QtQml>

namespace wavorly {

void registerQmlTypes()
{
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
    qmlRegisterType<ConnectedTabIndicator>("Wavorly.Core", 1, 0, "ConnectedTabIndicator");
    qmlRegisterType<NeuSliderTrack>("Wavorly.Core", 1, 0, "NeuSliderTrack");
    qmlRegisterType<NeuSliderThumb>("Wavorly.Core", 1, 0, "NeuSliderThumb");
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
    qmlRegisterType<PlaceScreenModel>("Wavorly.Core", 1, 0, "PlaceScreenModel");
    qmlRegisterType<BrowseModel>("Wavorly.Core", 1, 0, "BrowseModel");
    qmlRegisterUncreatableType<StationEditForm>("Wavorly.Core", 1, 0, "StationEditForm",
                                                QStringLiteral("Forms come from the container's stationEditing"));
    qmlRegisterUncreatableType<StationEditing>("Wavorly.Core", 1, 0, "StationEditing",
                                               QStringLiteral("The container makes the edit forms"));

    // The player bar, the now-playing screens and their controls.
    qmlRegisterType<NowPlayingModel>("Wavorly.Core", 1, 0, "NowPlayingModel");
    qmlRegisterType<InterpolatedPlayhead>("Wavorly.Core", 1, 0, "InterpolatedPlayhead");
    qmlRegisterType<PlaybackTimelineItem>("Wavorly.Core", 1, 0, "PlaybackTimelineItem");
    qmlRegisterSingletonType<PlaybackText>("Wavorly.Core", 1, 0, "PlaybackText",
                                           [](QQmlEngine *, QJSEngine *) -> QObject * { return new PlaybackText; });
    qmlRegisterUncreatableType<SonosNotifier>("Wavorly.Core", 1, 0, "SonosNotifier",
                                              QStringLiteral("The output targets are the container's"));
}

} // namespace wavorly
