// Choosing Qt Quick's renderer: the software one only where OpenGL is a software rasteriser and the
// environment leaves the choice open; and the platform's real renderer name, asked in a child process
// (run on Xvfb, whose OpenGL is always Mesa's software rasteriser).
#include "app/SceneRenderer.h"

#include <QtTest>

using namespace wavorly;

class TestSceneRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data()
    {
        QTest::addColumn<QByteArray>("quickBackend");
        QTest::addColumn<QByteArray>("rhiBackend");
        QTest::addColumn<QByteArray>("glRenderer");
        QTest::addColumn<bool>("software");
        QTest::addColumn<bool>("asked");
        QTest::newRow("llvmpipe") << QByteArray() << QByteArray() << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)")
                                  << true << true;
        QTest::newRow("softpipe") << QByteArray() << QByteArray() << QByteArray("softpipe") << true << true;
        QTest::newRow("classic rasteriser")
            << QByteArray() << QByteArray() << QByteArray("Software Rasterizer") << true << true;
        QTest::newRow("a GPU through Mesa")
            << QByteArray() << QByteArray() << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false << true;
        // Mesa's hardware drivers name LLVM too: only the rasteriser's own name counts.
        QTest::newRow("a GPU compiled by LLVM")
            << QByteArray() << QByteArray()
            << QByteArray("AMD Radeon RX 6600 (navy_flounder, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)") << false << true;
        QTest::newRow("no OpenGL answered") << QByteArray() << QByteArray() << QByteArray() << false << true;
        // Named by the environment: Qt applies it, the platform is not asked.
        QTest::newRow("software named") << QByteArray("software") << QByteArray() << QByteArray("llvmpipe") << false
                                        << false;
        QTest::newRow("rhi named") << QByteArray("rhi") << QByteArray() << QByteArray("llvmpipe") << false << false;
        QTest::newRow("graphics API named")
            << QByteArray() << QByteArray("opengl") << QByteArray("llvmpipe") << false << false;
    }
    void choice()
    {
        QFETCH(QByteArray, quickBackend);
        QFETCH(QByteArray, rhiBackend);
        QFETCH(QByteArray, glRenderer);
        QFETCH(bool, software);
        QFETCH(bool, asked);
        bool wasAsked = false;
        QCOMPARE(sceneRenderer::wantSoftware(quickBackend, rhiBackend,
                                             [&] {
                                                 wasAsked = true;
                                                 return glRenderer;
                                             }),
                 software);
        QCOMPARE(wasAsked, asked);
    }

    // The child's answer is the X server's real renderer; the app's process never loads the driver.
    void probeAsksThePlatform()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server");
        char name[] = "tst_scene_renderer";
        char *argv[] = {name, nullptr};
        sceneRenderer::GlRendererProbe probe(1, argv);
        const QByteArray renderer = probe.take(20000);
        qInfo() << "GL_RENDERER:" << renderer;
        QVERIFY(sceneRenderer::isSoftwareRasteriser(renderer));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("_dri.so") && !mapped.contains("libgallium") && !mapped.contains("libLLVM"));
    }

    // A platform without OpenGL answers nothing, and at once.
    void probeWithoutOpenGlAnswersNothing()
    {
        qputenv("QT_QPA_PLATFORM", "minimal");
        char name[] = "tst_scene_renderer";
        char *argv[] = {name, nullptr};
        QElapsedTimer clock;
        clock.start();
        sceneRenderer::GlRendererProbe probe(1, argv);
        QCOMPARE(probe.take(20000), QByteArray());
        QVERIFY(clock.elapsed() < 10000);
        qunsetenv("QT_QPA_PLATFORM");
    }
};

QTEST_APPLESS_MAIN(TestSceneRenderer)
#include "tst_scene_renderer.moc"
