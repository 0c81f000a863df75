#pragma once
// Walking a window with the keyboard alone: where the focus is, and whether the user can see it (the
// control's own ring, or the window's keyboard focus mark over the control, judged by its pixels).

#include "QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <QImage>

#include <algorithm>
#include <cmath>

namespace wavorly::test {

// The focused item's name, or that of the nearest named item it lies in.
inline QString focusedName(QQuickWindow *window)
{
    for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            return at->objectName();
    return window->activeFocusItem() ? u"<unnamed>"_qs : u"<nothing>"_qs;
}

// The contrast ratio of two colours, from 1 (the same) to 21 (black and white), as WCAG counts it.
inline double contrastRatio(QRgb a, QRgb b)
{
    const auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](QRgb c) {
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// How thick the ring of `mark` stands out on each side, in pixels of the window: the window
// grabbed with the mark and once more with it hidden, a pixel counted where the two differ at 3:1 or
// more (what WCAG asks of a focus indicator). Each side is crossed from the mark's edge inwards at a few
// places about its middle (the median, so a label that happens to lie there does not count). A thin
// line, or a ring close to what is drawn there anyway, is thin here.
struct MarkPixels
{
    double thinnest = 0;     // px
    QString side;            // where
    double average = 0;      // px, over the four sides
    // A ring 3 px wide or more on the whole; where it meets a neighbour's thick outline (the next chip
    // of a row without spacing) one side may merge a little, never below 2 px.
    bool ok() const { return thinnest >= 2 && average >= 2.5; }
};
inline MarkPixels markPixels(QQuickWindow *window, QQuickItem *mark)
{
    MarkPixels pixels;
    // The mark follows its control each frame; the grab comes between frames, so it catches up first.
    const QMetaObject *meta = mark->metaObject();
    for (const char *catchUp : {"follow()", "fit()"})
        if (meta->indexOfMethod(catchUp) >= 0)
            QMetaObject::invokeMethod(mark, QByteArray(catchUp).chopped(2).constData());
    const QImage shown = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    const qreal opacity = mark->opacity();
    mark->setOpacity(0);
    const QImage hidden = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    mark->setOpacity(opacity);
    if (shown.isNull() || shown.size() != hidden.size())
        return pixels;
    const qreal ratio = window->effectiveDevicePixelRatio();
    const QRectF drawn = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
    const QRect area = QRectF(drawn.topLeft() * ratio, drawn.size() * ratio).toAlignedRect().intersected(shown.rect());
    if (area.width() < 4 || area.height() < 4)
        return pixels;
    const auto changed = [&](int x, int y) {
        const QRgb one = shown.pixel(x, y), other = hidden.pixel(x, y);
        return one != other && contrastRatio(one, other) >= 3.0;
    };
    // Across one side at `along` (0..1): from the edge (x0, y0) inwards by (dx, dy).
    const auto across = [&](QPoint edge, QPoint inwards, QPoint alongStep, int length) {
        QList<int> runs;
        for (const double along : {0.3, 0.4, 0.5, 0.6, 0.7}) {
            const QPoint start = edge + alongStep * int(along * length);
            const int depth = std::min(int(14 * ratio), length / 2);
            int count = 0;
            for (int i = 0; i < depth; ++i) {
                const QPoint p = start + inwards * i;
                count += changed(p.x(), p.y()) ? 1 : 0;
            }
            runs << count;
        }
        std::sort(runs.begin(), runs.end());
        return runs.at(runs.size() / 2) / ratio;
    };
    const int w = area.width(), h = area.height();
    const std::pair<QString, double> sides[] = {
        {u"top"_qs, across(area.topLeft(), {0, 1}, {1, 0}, w)},
        {u"bottom"_qs, across(area.bottomLeft(), {0, -1}, {1, 0}, w)},
        {u"left"_qs, across(area.topLeft(), {1, 0}, {0, 1}, h)},
        {u"right"_qs, across(area.topRight(), {-1, 0}, {0, 1}, h)},
    };
    pixels.thinnest = 1e9;
    for (const auto &[side, thickness] : sides) {
        pixels.average += thickness / 4;
        if (thickness < pixels.thinnest) {
            pixels.thinnest = thickness;
            pixels.side = side;
        }
    }
    return pixels;
}

// Empty when the focused control shows the keyboard's mark where the user sees it at a glance; else
// what is wrong, in words. A text field wears the mark whenever it has the focus.
inline QString focusMarkProblem(QQuickWindow *window)
{
    QQuickItem *at = window->activeFocusItem();
    if (!at || at == window->contentItem())
        return u"nothing focused"_qs;
    const QString name = focusedName(window);
    const bool field = at->property("cursorPosition").isValid();
    if (!field && !at->property("visualFocus").toBool())
        return name + u" has the focus without the keyboard's mark"_qs;
    QQuickItem *mark = findItem(at, u"focusRing"_qs);
    if (!mark || !mark->isVisible()) {
        mark = findItem(window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem(),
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
    }
    if (const MarkPixels pixels = markPixels(window, mark); !pixels.ok())
        return name + u"'s mark hardly shows: it stands out %1 px wide at 3:1 on the whole, %2 px on its %3 (wanted 3, and 2 on every side)"_qs
                          .arg(pixels.average, 0, 'f', 1).arg(pixels.thinnest).arg(pixels.side);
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
    QString problem;
    QTest::qWaitFor([&] { return (problem = focusMarkProblem(window)).isEmpty(); }, 500);
    if (!problem.isEmpty())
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
