#include "theme/items/FocusKeeper.h"

#include "theme/items/ItemTree.h"
#include "theme/items/PopupFocusReturn.h"

#include <algorithm>

namespace wavorly {

namespace {

bool marks(QQuickItem *item) { return item && item->property("visualFocus").toBool(); }

bool isStop(QQuickItem *item) { return item && item->activeFocusOnTab() && item->isVisible() && item->isEnabled(); }

QQuickItem *namedIn(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = namedIn(child, name))
            return found;
    return nullptr;
}

QRectF drawnAt(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Twice round the event loop: a closing popup's own hand-back and its closed() handlers go first.
template<typename F>
void afterSettling(QObject *context, F f)
{
    QMetaObject::invokeMethod(
        context, [context, f] { QMetaObject::invokeMethod(context, f, Qt::QueuedConnection); }, Qt::QueuedConnection);
}

bool hasSignal(QObject *object, const char *signature)
{
    return object->metaObject()->indexOfSignal(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

// A disabled control that says whether its action runs waits only while it does: a save button that
// stays disabled once its page is saved has nothing more to wait for.
bool waits(QQuickItem *item)
{
    const QVariant busy = item->property("busy");
    return !busy.isValid() || busy.toBool();
}

} // namespace

FocusKeeper::FocusKeeper(QObject *parent) : QObject(parent) {}

void FocusKeeper::setStack(QQuickItem *stack)
{
    if (stack_ == stack)
        return;
    disconnect(windowWatch_);
    disconnect(currentWatch_);
    stack_ = stack;
    screens_.clear();
    last_ = {};
    wish_.reset();
    follow(stack ? stack->window() : nullptr);
    if (stack) {
        windowWatch_ = connect(stack, &QQuickItem::windowChanged, this, &FocusKeeper::follow);
        currentWatch_ = connect(stack, SIGNAL(currentItemChanged()), this, SLOT(currentScreenChanged()));
        shownScreen_ = stack->property("currentItem").value<QQuickItem *>();
    }
    Q_EMIT stackChanged();
}

void FocusKeeper::follow(QQuickWindow *window)
{
    if (window_ == window)
        return;
    disconnect(focusWatch_);
    window_ = window;
    if (window)
        focusWatch_ = connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusKeeper::focusMoved);
}

QQuickItem *FocusKeeper::screenOf(QQuickItem *item) const
{
    for (QQuickItem *at = item; at && stack_; at = at->parentItem())
        if (at->parentItem() == stack_)
            return at;
    return nullptr;
}

FocusKeeper::Place FocusKeeper::placeOf(QQuickItem *item) const
{
    Place p;
    p.item = item;
    p.name = item->objectName();
    p.screen = screenOf(item);
    p.inScreen = p.screen != nullptr;
    p.rect = drawnAt(item);
    p.byKeys = marks(item);
    // The row of a list it lies in: the list's delegate, and the outermost named item inside it.
    for (QQuickItem *at = item; at && at->parentItem(); at = at->parentItem()) {
        QQuickItem *content = at->parentItem();
        QQuickItem *view = content->parentItem();
        if (!view || !view->inherits("QQuickItemView") || view->property("contentItem").value<QQuickItem *>() != content)
            continue;
        if (at == view->property("headerItem").value<QQuickItem *>()
            || at == view->property("footerItem").value<QQuickItem *>())
            break;
        int index = -1;
        QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, at->x() + 1),
                                  Q_ARG(qreal, at->y() + 1));
        p.view = view;
        p.index = index;
        for (QQuickItem *up = item; up && up != content; up = up->parentItem())
            if (!up->objectName().isEmpty())
                p.rowName = up->objectName();
        break;
    }
    p.before = item->nextItemInFocusChain(false);
    return p;
}

void FocusKeeper::focusMoved()
{
    QQuickItem *now = window_ ? window_->activeFocusItem() : nullptr;
    disconnect(markWatch_);
    disconnect(goneWatch_);
    disconnect(disabledWatch_);
    if (PopupFocusReturn::popupHolding(now))
        return;
    if (isStop(now)) {
        if (!shownScreen_ && stack_)
            shownScreen_ = stack_->property("currentItem").value<QQuickItem *>();
        Place p = placeOf(now);
        // A control given its focus back by Qt (a popup closing, a screen shown) comes without its
        // mark: it keeps the one it had.
        if (last_.item == now && last_.byKeys)
            p.byKeys = true;
        last_ = p;
        // A screen coming back moves its focus by itself (Qt's own, a field that takes it on showing)
        // before it is given back: only the screen shown keeps what happens in it.
        if (p.screen && p.screen == shownScreen_) {
            if (!screens_.contains(p.screen))
                connect(p.screen, &QObject::destroyed, this, [this, screen = p.screen.data()] { screens_.remove(screen); });
            screens_.insert(p.screen, p);
        }
        // A stop chosen elsewhere ends the wish; the rows a list is letting go may still pass it around.
        if (wish_ && !holds(*wish_, now))
            wish_.reset();
        // A control learns why it got the focus (and so whether it shows the mark) just after the
        // window moves it, and a popup that closes may mark it again.
        if (hasSignal(now, "visualFocusChanged()"))
            markWatch_ = connect(now, SIGNAL(visualFocusChanged()), this, SLOT(markChanged()));
        QMetaObject::invokeMethod(this, &FocusKeeper::markChanged, Qt::QueuedConnection);
        // Hidden or disabled, a control may keep the window's focus without anyone seeing it.
        const auto gone = [this] { afterSettling(this, [this] { check(); }); };
        goneWatch_ = connect(now, &QQuickItem::visibleChanged, this, gone);
        disabledWatch_ = connect(now, &QQuickItem::enabledChanged, this, gone);
        return;
    }
    afterSettling(this, [this] { check(); });
}

void FocusKeeper::markChanged()
{
    QQuickItem *now = window_ ? window_->activeFocusItem() : nullptr;
    if (!now || now != last_.item)
        return;
    // Only a press of the mouse on it takes the mark away.
    if (marks(now))
        last_.byKeys = true;
    else if (now->property("focusReason").toInt() == Qt::MouseFocusReason)
        last_.byKeys = false;
    else
        return;
    if (last_.screen && last_.screen == shownScreen_ && screens_.contains(last_.screen))
        screens_[last_.screen].byKeys = last_.byKeys;
}

bool FocusKeeper::holds(const Wish &w, QQuickItem *now) const
{
    if (now == w.interim || (now && now == w.item))
        return true;
    if (!w.view || !liesIn(now, w.view))
        return false;
    if (w.inList)
        return true;
    // A list made anew focuses its own current row as it shows (a screen come back, rows read again);
    // only a row the user went to answers the wish.
    switch (now->property("focusReason").toInt()) {
    case Qt::OtherFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        return true;
    default:
        return false;
    }
}

bool FocusKeeper::lost() const
{
    QQuickItem *now = window_ ? window_->activeFocusItem() : nullptr;
    return !PopupFocusReturn::popupHolding(now) && !isStop(now);
}

void FocusKeeper::check()
{
    if (!window_)
        return;
    if (!lost()) {
        // A row focused by the arrows becomes a stop only as it becomes the current one, just after.
        if (QQuickItem *now = window_->activeFocusItem(); now != last_.item && isStop(now))
            focusMoved();
        return;
    }
    if (wish_) {
        tryWish();
        return;
    }
    const Place p = last_;
    // Its screen went out of sight (a push or a pop): the screen shown next is handled as it shows.
    if (p.inScreen && (!p.screen || !p.screen->isVisible()))
        return;
    if (!p.item && !p.view && !p.before)
        return;
    // Still there: the focus was moved away on purpose.
    if (p.item && p.item->window() == window_ && p.item->isVisible() && p.item->isEnabled())
        return;
    rescue(p);
}

void FocusKeeper::rescue(const Place &p)
{
    Wish w;
    w.byKeys = p.byKeys;
    if (p.item && p.item->isVisible() && !p.item->isEnabled() && waits(p.item)) {
        // Busy for a moment (a button with a spinner): it has the focus back once it is done.
        w.item = p.item;
        wish(w);
        return;
    }
    if (p.view) {
        w.view = p.view;
        w.rowName = p.rowName;
        w.name = p.name;
        w.index = p.index;
        wish(w);
        return;
    }
    give(neighbour(p), p.byKeys);
}

void FocusKeeper::focusRow(QQuickItem *view, const QString &rowName, int index)
{
    if (!view)
        return;
    Wish w;
    w.view = view;
    w.rowName = rowName;
    w.index = index;
    w.byKeys = last_.byKeys;
    w.inList = true;
    // Only the focus the list had, or that it lost with its rows, moves; the rows it leaves go once
    // the list has let them go.
    QQuickItem *now = window_ ? window_->activeFocusItem() : nullptr;
    if (!lost() && !liesIn(now, view))
        return;
    afterSettling(this, [this, w] { wish(w); });
}

void FocusKeeper::handOver(const QString &name)
{
    QQuickItem *screen = stack_ ? stack_->property("currentItem").value<QQuickItem *>() : nullptr;
    const auto it = screens_.constFind(screen);
    handOver_ = HandOver{name, screen, it != screens_.cend() && it->byKeys};
}

void FocusKeeper::wish(Wish w)
{
    for (const auto &c : std::as_const(wishWatch_))
        disconnect(c);
    wishWatch_.clear();
    wish_ = std::move(w);
    for (QQuickItem *watched : {wish_->item.data(), wish_->view.data()}) {
        if (!watched)
            continue;
        wishWatch_ << connect(watched, &QQuickItem::visibleChanged, this, &FocusKeeper::wishChanged)
                   << connect(watched, &QQuickItem::enabledChanged, this, &FocusKeeper::wishChanged);
        for (const char *signal : {"countChanged()", "loadingChanged()", "busyChanged()"})
            if (hasSignal(watched, signal))
                wishWatch_ << connect(watched, QByteArray(QByteArray::number(QSIGNAL_CODE) + signal).constData(), this,
                                      SLOT(wishChanged()));
    }
    tryWish();
}

void FocusKeeper::wishChanged()
{
    QMetaObject::invokeMethod(this, &FocusKeeper::tryWish, Qt::QueuedConnection);
}

void FocusKeeper::tryWish()
{
    if (!wish_ || !window_)
        return;
    QQuickItem *now = window_->activeFocusItem();
    if (PopupFocusReturn::popupHolding(now))
        return;
    const Wish w = *wish_;
    // Qt itself gives an enabled control its focus back, without the mark.
    if (w.item && now == w.item) {
        wish_.reset();
        give(w.item, w.byKeys);
        return;
    }
    if (!lost() && !holds(w, now)) {
        wish_.reset();
        return;
    }
    if (w.item) {
        if (isStop(w.item)) {
            wish_.reset();
            give(w.item, w.byKeys);
        } else if (w.item->isVisible() && !waits(w.item)) {
            wish_.reset();
            give(neighbour(placeOf(w.item)), w.byKeys);
        }
        return;
    }
    if (!w.view || w.view->window() != window_) {
        wish_.reset();
        return;
    }
    // A list that reloads shows no rows for a moment: wait for them.
    if (w.view->property("loading").toBool())
        return;
    if (w.view->property("count").toInt() > 0 && w.view->isVisible()) {
        QQuickItem *to = rowTarget(w);
        wish_.reset();
        give(to ? to : stopBefore(w.view, w.view), w.byKeys);
        return;
    }
    // No rows: the control before the list, until rows come.
    QQuickItem *before = stopBefore(w.view, w.view);
    if (before && before != now) {
        wish_->interim = before;
        give(before, w.byKeys);
    }
}

QQuickItem *FocusKeeper::rowTarget(const Wish &w) const
{
    QQuickItem *view = w.view;
    QMetaObject::invokeMethod(view, "forceLayout");
    auto *content = view->property("contentItem").value<QQuickItem *>();
    if (!content)
        return nullptr;
    // The same record's row, made again.
    if (!w.rowName.isEmpty()) {
        const QList<QQuickItem *> cells = content->childItems();
        for (QQuickItem *cell : cells) {
            QQuickItem *row = namedIn(cell, w.rowName);
            if (!row || !row->isVisible())
                continue;
            // A list that is one Tab stop takes only its current row: that row becomes current.
            if (const QVariant index = cell->property("index"); index.isValid())
                view->setProperty("currentIndex", index);
            if (!w.name.isEmpty() && w.name != w.rowName)
                if (QQuickItem *same = namedIn(row, w.name); isStop(same))
                    return same;
            if (QQuickItem *stop = firstStopIn(row))
                return stop;
        }
    }
    // Else the row now at its index (the next one), or the last row.
    const int count = view->property("count").toInt();
    for (int i = std::clamp(w.index, 0, count - 1), n = 0; i >= 0 && n < 50; --i, ++n) {
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 4 /* Contain */));
        QQuickItem *row = nullptr;
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, i));
        if (row)
            view->setProperty("currentIndex", i);
        if (QQuickItem *stop = row ? firstStopIn(row) : nullptr)
            return stop;
    }
    return nullptr;
}

QQuickItem *FocusKeeper::firstStopIn(QQuickItem *part) const
{
    if (!part || !part->isVisible())
        return nullptr;
    if (isStop(part))
        return part;
    QQuickItem *at = part->nextItemInFocusChain(true);
    for (int i = 0; at && at != part && i < 200 && liesIn(at, part); ++i) {
        if (isStop(at))
            return at;
        at = at->nextItemInFocusChain(true);
    }
    return nullptr;
}

QQuickItem *FocusKeeper::stopBefore(QQuickItem *item, QQuickItem *outside) const
{
    QQuickItem *screen = screenOf(item);
    QQuickItem *at = item->nextItemInFocusChain(false);
    for (int i = 0; at && at != item && i < 300; ++i) {
        if (isStop(at) && !liesIn(at, outside) && (!screen || liesIn(at, screen)))
            return at;
        at = at->nextItemInFocusChain(false);
    }
    return nullptr;
}

QQuickItem *FocusKeeper::neighbour(const Place &p) const
{
    QQuickItem *before = nullptr;
    if (p.item)
        before = stopBefore(p.item, p.item);
    else if (p.before)
        before = isStop(p.before) ? p.before.data() : stopBefore(p.before, p.before);
    if (!before)
        return p.screen ? firstStopIn(p.screen) : nullptr;
    // A control that took the place of the one gone (Subscribe gives way to Unsubscribe) comes next.
    QQuickItem *after = before->nextItemInFocusChain(true);
    if (after && after != before && isStop(after) && drawnAt(after).intersects(p.rect))
        return after;
    return before;
}

void FocusKeeper::currentScreenChanged()
{
    afterSettling(this, [this] {
        QQuickItem *screen = stack_ ? stack_->property("currentItem").value<QQuickItem *>() : nullptr;
        if (!screen || screen == shownScreen_)
            return;
        shownScreen_ = screen;
        if (!window_)
            return;
        if (handOver_) {
            const HandOver h = *handOver_;
            handOver_.reset();
            if (h.from != screen) {
                QQuickItem *to = namedIn(screen, h.name);
                if (isStop(to) && lost())
                    give(to, h.byKeys);
                return;
            }
        }
        const auto it = screens_.constFind(screen);
        if (it == screens_.cend())
            return;
        const Place p = *it;
        QQuickItem *now = window_->activeFocusItem();
        if (PopupFocusReturn::popupHolding(now))
            return;
        wish_.reset();
        if (isStop(p.item)) {
            give(p.item, p.byKeys);
        } else if (p.view) {
            Wish w;
            w.view = p.view;
            w.rowName = p.rowName;
            w.name = p.name;
            w.index = p.index;
            w.byKeys = p.byKeys;
            wish(w);
        } else {
            give(firstStopIn(screen), p.byKeys);
        }
    });
}

void FocusKeeper::give(QQuickItem *to, bool byKeys)
{
    if (!to)
        return;
    if (to->hasActiveFocus()) {
        if (byKeys && !marks(to) && to->metaObject()->indexOfProperty("focusReason") >= 0)
            to->setProperty("focusReason", QVariant::fromValue(Qt::TabFocusReason));
        return;
    }
    to->forceActiveFocus(byKeys ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

} // namespace wavorly
