#pragma once
// Walking a window with the keyboard alone: where the focus is, and whether the user can see it (the
// control's own ring, or the window's keyboard focus mark over the control).

#include "QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace wavorly::test {

// The focused item's name, or that of the nearest named item it lies in.
inline QString focusedName(QQuickWindow *window)
{
    for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            return at->objectName();
    return window->activeFocusItem() ? u"<unnamed>"_qs : u"<nothing>"_qs;
}

// Empty when the focused control shows the keyboard's mark; else what is wrong, in words.
inline QString focusMarkProblem(QQuickWindow *window)
{
    QQuickItem *at = window->activeFocusItem();
    if (!at || at == window->contentItem())
        return u"nothing focused"_qs;
    const QString name = focusedName(window);
    // A text field shows its cursor.
    if (at->property("cursorPosition").isValid())
        return {};
    if (!at->property("visualFocus").toBool())
        return name + u" has the focus without the keyboard's mark"_qs;
    if (QQuickItem *ring = findItem(at, u"focusRing"_qs); ring && ring->isVisible())
        return {};
    QQuickItem *mark = findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                                   : window->contentItem(),
                                u"keyboardFocusMark"_qs);
    if (!mark)
        return name + u": the window has no keyboard focus mark"_qs;
    if (!mark->isVisible() || mark->property("marked").value<QQuickItem *>() != at) {
        QQuickItem *marked = mark->property("marked").value<QQuickItem *>();
        return name + u" shows no focus mark (the mark is %1, on %2)"_qs
                          .arg(mark->isVisible() ? u"shown"_qs : u"hidden"_qs,
                               marked ? QString::fromLatin1(marked->metaObject()->className()) : u"nothing"_qs);
    }
    const QRectF drawn = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
    const QRectF control = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    if (!drawn.intersects(control))
        return name + u"'s mark is drawn elsewhere"_qs;
    return {};
}

// Presses Tab (or Shift+Tab) until the focus is in the named item; false when it never gets there.
inline bool tabUntil(QQuickWindow *window, const QString &name, bool back = false, int most = 40)
{
    const auto inside = [&] {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return true;
        return false;
    };
    for (int i = 0; i < most && !inside(); ++i) {
        QTest::keyClick(window, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QTest::qWait(10);
    }
    return inside();
}

} // namespace wavorly::test
