#include "platform/FfmpegLibrary.h"

#include <QLibrary>

#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace wavorly {

namespace {

// Kept for the life of the process: the recorder's handles point into the libraries.
std::mutex g_ffmpegLibrariesMutex;
std::vector<std::unique_ptr<QLibrary>> g_ffmpegLibraries;

// "libavcodec.so.59" on Linux, "avcodec-59.dll" on Windows, "libavcodec.59.dylib" on macOS.
QString ffmpegFileName(const char *name, int major)
{
    const QString base = QString::fromLatin1(name);
#if defined(Q_OS_WIN)
    return base + u'-' + QString::number(major) + QStringLiteral(".dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("lib") + base + u'.' + QString::number(major) + QStringLiteral(".dylib");
#else
    return QStringLiteral("lib") + base + QStringLiteral(".so.") + QString::number(major);
#endif
}

} // namespace

QStringList FfmpegLibrary::platformNames()
{
    return {ffmpegFileName("avutil", LIBAVUTIL_VERSION_MAJOR), ffmpegFileName("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
            ffmpegFileName("avcodec", LIBAVCODEC_VERSION_MAJOR), ffmpegFileName("avformat", LIBAVFORMAT_VERSION_MAJOR),
            ffmpegFileName("avdevice", LIBAVDEVICE_VERSION_MAJOR)};
}

FfmpegLibrary::LoadResult FfmpegLibrary::load(const QStringList &names)
{
    LoadResult result;
    if (names.size() != libraryCount) {
        result.error = QStringLiteral("The FFmpeg libraries need %1 names, not %2").arg(libraryCount).arg(names.size());
        return result;
    }
    std::vector<std::unique_ptr<QLibrary>> libraries;
    for (const QString &name : names) {
        libraries.push_back(std::make_unique<QLibrary>(name));
        if (!libraries.back()->load()) {
            result.error = QStringLiteral("Could not load the FFmpeg library %1 (%2)").arg(name, libraries.back()->errorString());
            return result;
        }
    }
    FfmpegApi api;
    const auto need = [&](Library library, const char *name, auto &slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(libraries[library]->resolve(name));
        if (!slot && result.error.isEmpty())
            result.error = QStringLiteral("The FFmpeg library %1 has no function %2").arg(names[library], QString::fromLatin1(name));
    };
#define WAVORLY_FFMPEG_RESOLVE(library, name) need(library, #name, api.name);
    WAVORLY_FFMPEG_FUNCTIONS(WAVORLY_FFMPEG_RESOLVE)
#undef WAVORLY_FFMPEG_RESOLVE
    if (!result.error.isEmpty())
        return result;
    result.ok = true;
    result.api = api;
    const std::lock_guard lock(g_ffmpegLibrariesMutex);
    std::move(libraries.begin(), libraries.end(), std::back_inserter(g_ffmpegLibraries));
    return result;
}

const FfmpegLibrary::LoadResult &FfmpegLibrary::loadOnce()
{
    static const LoadResult result = load();
    return result;
}

} // namespace wavorly
