#pragma once
// The ways a user goes back from a pushed screen: the bar's arrow, Escape, Alt+Left and the mouse's
// back button, as rows of a data table and as the input each one sends.

#include <QQuickItem>
#include <QWindow>
#include <QtTest>

namespace wavorly::test {

inline void addWaysBack()
{
    QTest::addColumn<QString>("how");
    for (const char *how : {"arrow", "escape", "alt+left", "mouse back"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// `arrow` is the back arrow (for "arrow"); `free` a point over the screen with nothing to press.
inline void goBack(QWindow *window, const QString &how, QQuickItem *arrow, QPoint free)
{
    if (how == u"arrow") {
        QVERIFY(arrow);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          arrow->mapToScene(QPointF(arrow->width() / 2, arrow->height() / 2)).toPoint());
    } else if (how == u"escape") {
        QTest::keyClick(window, Qt::Key_Escape);
    } else if (how == u"alt+left") {
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    } else {
        QTest::mouseClick(window, Qt::BackButton, {}, free);
    }
}

} // namespace wavorly::test
