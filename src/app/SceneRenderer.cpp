#include "app/SceneRenderer.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
#define WAVORLY_PROBE_GL 1
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcRenderer, "wavorly.renderer")

namespace wavorly {
namespace sceneRenderer {

namespace {

// A renderer name longer than this is not one.
constexpr qsizetype maxRendererName = 1024;
// Asked at start-up, so a driver that hangs must not hold the window back for long.
constexpr int probeTimeoutMs = 3000;

QByteArray quickBackendFromEnvironment()
{
    // In the order Qt reads them; QMLSCENE_DEVICE is the older name.
    QByteArray named = qgetenv("QMLSCENE_DEVICE");
    return named.isEmpty() ? qgetenv("QT_QUICK_BACKEND") : named;
}

bool environmentNamesRenderer()
{
    return !quickBackendFromEnvironment().isEmpty() || !qgetenv("QSG_RHI_BACKEND").isEmpty();
}

#ifdef WAVORLY_PROBE_GL
// In the child: the renderer of a context made for this question only. Nothing here is torn down:
// the child ends with _exit as soon as it has answered.
QByteArray rendererOfThrowawayContext(int argc, char **argv)
{
    static int count = argc; // the application keeps a reference
    auto *app = new QGuiApplication(count, argv);
    Q_UNUSED(app);
    auto *context = new QOpenGLContext;
    if (!context->create())
        return {};
    auto *surface = new QOffscreenSurface;
    surface->setFormat(context->format());
    surface->create();
    if (!context->makeCurrent(surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context->functions()->glGetString(GL_RENDERER));
    return name ? QByteArray(name).left(maxRendererName) : QByteArray();
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}
#endif

} // namespace

bool isSoftwareRasteriser(const QByteArray &glRenderer)
{
    // Mesa names its rasterisers first ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe"); the classic
    // one is "Software Rasterizer".
    const QByteArray name = glRenderer.trimmed().toLower();
    return name.startsWith("llvmpipe") || name.startsWith("softpipe") || name.startsWith("software rasterizer");
}

bool wantSoftware(const QByteArray &quickBackend, const QByteArray &rhiBackend,
                  const std::function<QByteArray()> &glRenderer)
{
    if (!quickBackend.isEmpty() || !rhiBackend.isEmpty())
        return false; // the environment has chosen; Qt applies it
    return glRenderer && isSoftwareRasteriser(glRenderer());
}

GlRendererProbe::GlRendererProbe(int argc, char **argv)
{
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#ifdef WAVORLY_PROBE_GL
    if (environmentNamesRenderer())
        return;
    started_.start();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        ::close(fds[0]);
        writeAll(fds[1], rendererOfThrowawayContext(argc, argv));
        ::_exit(0);
    }
    ::close(fds[1]);
    readEnd_ = fds[0];
    child_ = pid;
#endif
}

GlRendererProbe::~GlRendererProbe()
{
#ifdef WAVORLY_PROBE_GL
    if (child_ > 0) {
        ::kill(pid_t(child_), SIGKILL);
        ::waitpid(pid_t(child_), nullptr, 0);
    }
    if (readEnd_ >= 0)
        ::close(readEnd_);
#endif
}

QByteArray GlRendererProbe::take(int timeoutMs)
{
    QByteArray answer;
#ifdef WAVORLY_PROBE_GL
    if (readEnd_ < 0)
        return answer;
    const qint64 askedAt = started_.elapsed();
    bool ended = false;
    while (!ended && answer.size() <= maxRendererName) {
        const int left = timeoutMs - int(started_.elapsed());
        if (left <= 0)
            break;
        pollfd ready{readEnd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, left);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(readEnd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ended = true;
        else
            answer.append(buffer, n);
    }
    ::close(readEnd_);
    readEnd_ = -1;
    if (!ended) {
        ::kill(pid_t(child_), SIGKILL);
        answer.clear();
    }
    ::waitpid(pid_t(child_), nullptr, 0);
    child_ = -1;
    qCDebug(lcRenderer).noquote() << "OpenGL renderer" << (ended ? answer : QByteArray("(no answer)")) << "after"
                                  << started_.elapsed() << "ms, of which start-up waited"
                                  << started_.elapsed() - askedAt << "ms";
#else
    Q_UNUSED(timeoutMs);
#endif
    return answer;
}

void choose(GlRendererProbe &probe)
{
    QByteArray glRenderer;
    const bool software = wantSoftware(quickBackendFromEnvironment(), qgetenv("QSG_RHI_BACKEND"), [&] {
        glRenderer = probe.take(probeTimeoutMs);
        return glRenderer;
    });
    if (!software)
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qInfo().noquote() << QStringLiteral("[renderer] Qt Quick's software renderer: OpenGL here is ") +
                             QString::fromUtf8(glRenderer);
}

bool softwareInUse()
{
    // Before the first window Qt's own answers leave out the environment's request.
    return quickBackendFromEnvironment() == "software" ||
           QQuickWindow::graphicsApi() == QSGRendererInterface::Software ||
           QQuickWindow::sceneGraphBackend() == u"software";
}

} // namespace sceneRenderer

SceneRenderer::SceneRenderer(QObject *parent) : QObject(parent), software_(sceneRenderer::softwareInUse()) {}

} // namespace wavorly
