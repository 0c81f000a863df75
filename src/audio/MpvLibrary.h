#pragma once
// libmpv, loaded at run time once per process: from LIBMPV_LIBRARY_PATH when that loads, else by the
// platform's library names. The engine calls mpv only through the entry points resolved here.

#include <QString>
#include <QStringList>
#include <mpv/client.h>
#include <optional>

namespace wavorly {

struct MpvApi
{
    decltype(&mpv_client_api_version) client_api_version = nullptr;
    decltype(&mpv_create) create = nullptr;
    decltype(&mpv_initialize) initialize = nullptr;
    decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&mpv_set_option_string) set_option_string = nullptr;
    decltype(&mpv_command) command = nullptr;
    decltype(&mpv_command_async) command_async = nullptr;
    decltype(&mpv_set_property) set_property = nullptr;
    decltype(&mpv_set_property_string) set_property_string = nullptr;
    decltype(&mpv_set_property_async) set_property_async = nullptr;
    decltype(&mpv_get_property) get_property = nullptr;
    decltype(&mpv_get_property_async) get_property_async = nullptr;
    decltype(&mpv_get_property_string) get_property_string = nullptr;
    decltype(&mpv_observe_property) observe_property = nullptr;
    decltype(&mpv_wait_event) wait_event = nullptr;
    decltype(&mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&mpv_free) free = nullptr;
    decltype(&mpv_error_string) error_string = nullptr;
    decltype(&mpv_event_name) event_name = nullptr;
};

class MpvLibrary
{
public:
    // The names tried after LIBMPV_LIBRARY_PATH, in order.
    static QStringList platformNames();

    struct LoadResult
    {
        bool ok = false;
        QString loadedFrom; // path or name that loaded
        QString error;      // names every candidate that failed
    };
    // Tries `envPath` first (when not empty), then the platform names; resolves every entry point.
    static LoadResult load(const QString &envPath, const QStringList &names = platformNames());
    // Loads once per process from the real environment; later calls return the first result.
    static const LoadResult &loadOnce();

    // The resolved entry points; only valid after a successful load.
    static const MpvApi &api();
    static bool isLoaded();
};

} // namespace wavorly
