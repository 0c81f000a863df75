/*
 * Finds a usable libmpv at run time and fills a table of function pointers from it. load() walks
 * the candidates and publishes the first one that both loads and has every entry point. The table,
 * the loaded flag and the library object are process-wide, and api() and isLoaded() just read
 * them, so a load must have succeeded before anything is called through the table.
 */
#include "audio/MpvLibrary.h"

#include <QLibrary>
#include <memory>

namespace wavorly {

namespace {
MpvApi g_api;
bool g_loaded = false;
// Kept for the life of the process: the engine's handles point into the library. QLibrary's destructor
// does not unload, so replacing it on a later load keeps the library mapped.
std::unique_ptr<QLibrary> g_library;

template <typename F> bool resolve(QLibrary &lib, const char *name, F &slot)
{
    // F is deduced from the slot, whose type comes from mpv's own header, so the cast always
    // matches the declared signature.
    slot = reinterpret_cast<F>(lib.resolve(name));
    return slot != nullptr;
}

bool resolveAll(QLibrary &lib, MpvApi &api, QString &missing)
{
    // The search goes on after a miss, so "missing" ends up naming the last absent symbol, not the
    // first.
    bool ok = true;
    auto need = [&](const char *name, auto &slot) {
        if (!resolve(lib, name, slot)) {
            ok = false;
            missing = QString::fromLatin1(name);
        }
    };
    need("mpv_client_api_version", api.client_api_version);
    need("mpv_create", api.create);
    need("mpv_initialize", api.initialize);
    need("mpv_terminate_destroy", api.terminate_destroy);
    need("mpv_set_option_string", api.set_option_string);
    need("mpv_command", api.command);
    need("mpv_command_async", api.command_async);
    need("mpv_set_property", api.set_property);
    need("mpv_set_property_string", api.set_property_string);
    need("mpv_set_property_async", api.set_property_async);
    need("mpv_get_property_async", api.get_property_async);
    need("mpv_get_property", api.get_property);
    need("mpv_get_property_string", api.get_property_string);
    need("mpv_observe_property", api.observe_property);
    need("mpv_wait_event", api.wait_event);
    need("mpv_set_wakeup_callback", api.set_wakeup_callback);
    need("mpv_free", api.free);
    need("mpv_error_string", api.error_string);
    need("mpv_event_name", api.event_name);
    return ok;
}
} // namespace

QStringList MpvLibrary::platformNames()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("libmpv-2.dll"), QStringLiteral("mpv-2.dll"), QStringLiteral("mpv-1.dll")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libmpv.2.dylib"), QStringLiteral("libmpv.dylib")};
#else
    return {QStringLiteral("libmpv.so.2"), QStringLiteral("libmpv.so.1")};
#endif
}

MpvLibrary::LoadResult MpvLibrary::load(const QString &envPath, const QStringList &names)
{
    QStringList candidates;
    if (!envPath.isEmpty())
        candidates.append(envPath);
    candidates.append(names);
    QStringList failures;
    for (const QString &candidate : std::as_const(candidates)) {
        auto lib = std::make_unique<QLibrary>(candidate);
        // A fresh table for each candidate: pointers from a library that turns out incomplete
        // never reach g_api.
        MpvApi api;
        QString missing;
        if (!lib->load()) {
            failures.append(candidate + QStringLiteral(" (") + lib->errorString() + u')');
            continue;
        }
        if (!resolveAll(*lib, api, missing)) {
            failures.append(candidate + QStringLiteral(" (no symbol ") + missing + u')');
            lib->unload();
            continue;
        }
        // Reached only with a complete table. When every candidate fails, the globals keep what an
        // earlier load put there.
        g_api = api;
        g_loaded = true;
        g_library = std::move(lib);
        return {true, candidate, {}};
    }
    return {false, {}, QStringLiteral("Could not load libmpv; tried ") + failures.join(QStringLiteral(", "))};
}

const MpvLibrary::LoadResult &MpvLibrary::loadOnce()
{
    // The static is initialised once, even with concurrent callers. A failure is remembered too,
    // so changing the variable later has no effect here.
    static const LoadResult result = load(qEnvironmentVariable("LIBMPV_LIBRARY_PATH"));
    return result;
}

const MpvApi &MpvLibrary::api() { return g_api; }
bool MpvLibrary::isLoaded() { return g_loaded; }

} // namespace wavorly
