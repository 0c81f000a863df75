#pragma once
// Qt's software scene graph (what the offscreen tests draw with) deletes the texture of an image that
// has gone only at the next frame's sync, and its render loop drops that queue unfreed when it goes at
// exit. A tinted icon (IconImage with a colour) owns its image, which dies with the window's items after
// the last frame: one more frame, of a window of its own, frees those textures before LeakSanitizer looks.

#include <QQuickWindow>
#include <QtTest>

namespace wavorly::test {

// Call once the test's windows and engines are gone.
inline void flushSceneGraph()
{
    QQuickWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    window.resize(1, 1);
    window.show();
    if (QTest::qWaitForWindowExposed(&window))
        window.grabWindow();
}

} // namespace wavorly::test
