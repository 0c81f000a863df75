#pragma once
// Which of Qt Quick's renderers draws the windows. Where the platform's OpenGL is only a software
// rasteriser (Mesa's llvmpipe or softpipe), Qt Quick's own software renderer draws the same screens
// with less memory and paints sooner. The choice is made once, before the first window exists;
// QT_QUICK_BACKEND and QSG_RHI_BACKEND still win. QML reads the outcome as a constant, so a row decides
// how it draws its states when it is created, never after its first frame.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <functional>

namespace wavorly {

namespace sceneRenderer {

// True for the renderer names of Mesa's software rasterisers ("llvmpipe (LLVM 15.0.6, 256 bits)").
bool isSoftwareRasteriser(const QByteArray &glRenderer);

// Whether to ask for the software renderer. Never when the environment names a renderer or a graphics
// API; otherwise when `glRenderer` (asked only then; empty when no OpenGL answered) is a software one.
bool wantSoftware(const QByteArray &quickBackend, const QByteArray &rhiBackend,
                  const std::function<QByteArray()> &glRenderer);

// The platform's GL_RENDERER, asked from a throwaway OpenGL context in a child process, so that the
// driver (LLVM and all) is never mapped into the app when it ends up unused. Start it before the
// application object exists (the child makes its own); the answer is read by `take`.
class GlRendererProbe
{
public:
    GlRendererProbe(int argc, char **argv);
    ~GlRendererProbe();
    GlRendererProbe(const GlRendererProbe &) = delete;
    GlRendererProbe &operator=(const GlRendererProbe &) = delete;

    // Waits for the child at most `timeoutMs` from its start; empty when it failed or took longer.
    QByteArray take(int timeoutMs);

private:
    int readEnd_ = -1;
    qint64 child_ = -1;
    QElapsedTimer started_;
};

// Applies the choice for this process (before the first window); `probe` is asked only when the
// environment leaves the choice to us.
void choose(GlRendererProbe &probe);

// Whether this process's windows draw with the software renderer: chosen here or named by the
// environment.
bool softwareInUse();

} // namespace sceneRenderer

// The renderer as QML sees it; constant for the run.
class SceneRenderer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool software READ software CONSTANT)
public:
    explicit SceneRenderer(QObject *parent = nullptr);
    bool software() const { return software_; }

private:
    bool software_;
};

} // namespace wavorly
