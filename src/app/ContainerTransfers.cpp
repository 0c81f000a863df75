// The background transfers and the offline copies of recordings that run on them.
#include "app/Container.h"

#include "providers/recordings/RecordingDownloadsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "services/DownloadService.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace wavorly {

QString Container::applicationDataFolder() const
{
    return overrides_.applicationDataFolder.value_or(
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

TransferManager &Container::transferManager()
{
    if (!transfers_) {
        transfers_ = new TransferManager(overrides_.transferOptions.value_or(TransferOptions{}), this);
        // Joined while the event loop's objects are all still there, not in the application's teardown.
        if (auto *app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, transfers_, &TransferManager::shutdown);
    }
    return *transfers_;
}

DownloadService &Container::downloadService()
{
    if (!downloadService_)
        downloadService_ = std::make_shared<DownloadService>(&transferManager(), applicationDataFolder());
    return *downloadService_;
}

RecordingDownloadsNotifier &Container::recordingDownloads()
{
    if (!recordingDownloads_) {
        QuillonNotifier *store = &quillon().store();
        RecordingDownloadsDependencies deps;
        deps.accessToken = [store] { return store->state().accessToken; };
        deps.recordingsApi = [this] { return recordingsApi(); };
        deps.downloadService = [this] { return &downloadService(); };
        deps.clock = clock();
        recordingDownloads_ = new RecordingDownloadsNotifier(
            preferences(), applicationDataFolder() + u'/' + DownloadService::recordingsFolder,
            std::move(deps), this);
    }
    return *recordingDownloads_;
}

} // namespace wavorly
