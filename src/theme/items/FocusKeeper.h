#pragma once
// Keeps the keyboard focus where the user left it, for one stack of screens. Going back to a screen
// gives the focus back to the control that had it when the screen was left, with the keys' mark when
// the keys had brought it there; a control that is gone gives way to the row at the same index of its
// list, else to the screen's first control. When the focused control itself goes (a row deleted or
// moved away, a bar that hides, a button busy for a moment), the focus goes to the nearest sensible
// control instead of falling out of the window: the same record's row once the list shows rows again,
// else the row at its index, else the control before the list; a button that only waits gets it back
// (one still disabled once its work is done gives way like a control gone);
// a control replaced in place passes it to the one now there; anything else to the control before it.
// Popups are PopupFocusReturn's; a focus moved on purpose (a field, a new screen) is left alone.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

#include <optional>

namespace wavorly {

class FocusKeeper : public QObject
{
    Q_OBJECT
    // The StackView whose screens it follows; its window is the one watched.
    Q_PROPERTY(QQuickItem *stack READ stack WRITE setStack NOTIFY stackChanged)

public:
    explicit FocusKeeper(QObject *parent = nullptr);

    QQuickItem *stack() const { return stack_; }
    void setStack(QQuickItem *stack);

    // The rows of `view` change as a whole (a folder entered or left): once it shows rows, the row
    // named `rowName` (else the one at `index`) takes the focus the list had. Nothing happens when the
    // focus has gone somewhere else by then.
    Q_INVOKABLE void focusRow(QQuickItem *view, const QString &rowName, int index);
    // The screen shown now gives way to another (replace): the next one's item named `name` takes the
    // focus this one had.
    Q_INVOKABLE void handOver(const QString &name);

Q_SIGNALS:
    void stackChanged();

private Q_SLOTS:
    void currentScreenChanged();
    void markChanged();
    void wishChanged();

private:
    // Where a focused control was: enough to find it, or the nearest one, again.
    struct Place
    {
        QPointer<QQuickItem> item;
        QString name;                // its own objectName, if any
        QPointer<QQuickItem> screen; // the stack's item it lies in
        bool inScreen = false;
        QPointer<QQuickItem> view;   // the list it is a row of, or lies in a row of
        int index = -1;
        QString rowName;             // the row's name: a record's id, found again after a reload
        QPointer<QQuickItem> before; // the Tab stop before it
        QRectF rect;                 // where it was drawn, in the window
        bool byKeys = false;
    };
    // A focus to give once something shows: a row of a list, or a control that waits to be enabled.
    struct Wish
    {
        QPointer<QQuickItem> view;
        QString rowName;
        QString name;
        int index = -1;
        QPointer<QQuickItem> item;
        QPointer<QQuickItem> interim; // given meanwhile; the wish holds while the focus stays there
        bool inList = false;          // asked for while the focus may still be in the rows that go
        bool byKeys = false;
    };
    struct HandOver
    {
        QString name;
        QPointer<QQuickItem> from;
        bool byKeys = false;
    };

    void follow(QQuickWindow *window);
    void focusMoved();
    void check();
    void screenShown();
    Place placeOf(QQuickItem *item) const;
    QQuickItem *screenOf(QQuickItem *item) const;
    void rescue(const Place &place);
    void wish(Wish w);
    void tryWish();
    QQuickItem *neighbour(const Place &place) const;
    QQuickItem *rowTarget(const Wish &w) const;
    QQuickItem *stopBefore(QQuickItem *item, QQuickItem *outside) const;
    QQuickItem *firstStopIn(QQuickItem *part) const;
    bool lost() const;
    // The focus on `now` leaves the wish standing: what it gave meanwhile, or the list's own doing.
    bool holds(const Wish &w, QQuickItem *now) const;
    void give(QQuickItem *to, bool byKeys);

    QPointer<QQuickItem> stack_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowWatch_, focusWatch_, currentWatch_;
    Place last_;                           // the last control focused outside the popups
    QHash<QQuickItem *, Place> screens_;   // the last one of each screen
    std::optional<Wish> wish_;
    std::optional<HandOver> handOver_;
    QPointer<QQuickItem> shownScreen_;
    QList<QMetaObject::Connection> wishWatch_;
    QMetaObject::Connection markWatch_, goneWatch_, disabledWatch_;
};

} // namespace wavorly
