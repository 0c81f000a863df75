#pragma once
// Walking a window with the keyboard alone: where the focus is, and whether the user can see it (the
// control's own ring, or the window's keyboard focus mark over the control).

#include "QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>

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

// A test scene's KeyboardFocusMark set up as the app's window has its own: shown over the popups, for
// this window. False when the scene has no mark or the window no popup layer yet.
inline bool showFocusMarks(QQuickWindow *window)
{
    QQuickItem *mark = findItem(window->contentItem(), u"keyboardFocusMark"_qs);
    // The popups' layer lies beside the content: under the root item of an application window, and in
    // the content item itself of a plain one.
    QQuickItem *top = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    QQuickItem *overlay = nullptr;
    for (QQuickItem *child : top->childItems())
        if (child->inherits("QQuickOverlay"))
            overlay = child;
    if (!mark || !overlay)
        return false;
    mark->setParentItem(overlay);
    return mark->setProperty("window", QVariant::fromValue(window));
}

// Types `text` (plain ASCII) into whatever has the focus, a key at a time.
inline void typeKeys(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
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

// The part of an item the user can see: its rectangle in the window, cut by every clipping item it
// lies in and by the window's edges. Empty when it is scrolled or pushed out of sight.
inline QRectF visiblePart(QQuickItem *item)
{
    QRectF seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            seen = seen.intersected(up->mapRectToScene(QRectF(0, 0, up->width(), up->height())));
    if (QQuickWindow *window = item->window())
        seen = seen.intersected(QRectF(0, 0, window->width(), window->height()));
    return seen;
}

// One round of the Tab order (or of Shift+Tab) from the focused control until the focus is back there.
struct KeyWalk
{
    QStringList names;          // the stops in the order reached, the first one last again when round
    QStringList problems;       // stops the user could not see, or whose focus showed no mark
    bool round = false;         // the walk came back to where it began: no trap, no dead end (there
                                // and back, for a part of a long screen)

    QString text() const
    {
        return (round ? u"round: "_qs : u"not round: "_qs) + names.join(u", "_qs)
               + (problems.isEmpty() ? QString() : u"\nproblems: "_qs + problems.join(u"; "_qs));
    }
    bool ok() const { return round && problems.isEmpty(); }
    // The names asked for that the walk did not reach, in words (empty when it reached them all).
    QString missing(const QStringList &wanted) const
    {
        QStringList out;
        for (const QString &name : wanted)
            if (!names.contains(name))
                out << name;
        return out.isEmpty() ? QString() : u"not reached: "_qs + out.join(u", "_qs) + u" in "_qs + text();
    }
};

// One press of Tab (or Shift+Tab): the stop reached goes into the walk, with what is wrong with it.
inline QQuickItem *walkStep(QQuickWindow *window, KeyWalk &walk, bool back)
{
    QTest::keyClick(window, Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    QTest::qWait(20);
    QQuickItem *at = window->activeFocusItem();
    const QString name = focusedName(window);
    walk.names << name;
    // The mark follows a list that scrolls to the control on the next frames.
    QTest::qWaitFor([&] { return focusMarkProblem(window).isEmpty(); }, 500);
    if (const QString problem = focusMarkProblem(window); !problem.isEmpty())
        walk.problems << problem;
    else if (at && visiblePart(at).isEmpty())
        walk.problems << name + u" is out of sight"_qs;
    return at;
}

inline KeyWalk walkRound(QQuickWindow *window, bool back = false, int most = 80)
{
    KeyWalk walk;
    QQuickItem *first = window->activeFocusItem();
    // A popup or a screen holding the focus itself is no stop: the round begins at the first control.
    if (first && !first->activeFocusOnTab())
        first = nullptr;
    const bool began = first != nullptr;
    for (int i = 0; i < most && !walk.round; ++i) {
        QQuickItem *at = walkStep(window, walk, back);
        if (!first && at && at->activeFocusOnTab())
            first = at;
        walk.round = at && at == first && (began || walk.names.size() > 1);
    }
    return walk;
}

// A part of a long screen (a queue of many cards): `presses` presses from the focused control, and the
// same number back again, which must meet the same stops backwards and end where the walk began.
inline KeyWalk walkThereAndBack(QQuickWindow *window, int presses)
{
    KeyWalk walk;
    const QString start = focusedName(window);
    for (int i = 0; i < presses; ++i)
        walkStep(window, walk, false);
    KeyWalk back;
    for (int i = 0; i < presses; ++i)
        walkStep(window, back, true);
    QStringList expected = walk.names.mid(0, walk.names.size() - 1);
    std::reverse(expected.begin(), expected.end());
    expected << start;
    walk.problems += back.problems;
    walk.round = back.names == expected;
    if (!walk.round)
        walk.problems << u"Shift+Tab met "_qs + back.names.join(u", "_qs);
    return walk;
}

// The stops of a round as Shift+Tab from the same place should meet them: the same ones, backwards,
// ending where the round began.
inline QStringList backwards(const KeyWalk &walk)
{
    QStringList stops = walk.names;
    if (!walk.round || stops.isEmpty())
        return {};
    // A walk that began with nothing focused took its first stop as the start.
    if (stops.size() > 1 && stops.first() == stops.last())
        stops.removeFirst();
    const QString start = stops.takeLast();
    std::reverse(stops.begin(), stops.end());
    stops.append(start);
    return stops;
}

} // namespace wavorly::test
