#pragma once
// Takes Tab and Shift+Tab from the window before the focused control sees them, while the focus lies
// inside `item` or the key would move it there. A control that is a Tab stop moves the focus on Tab
// itself, so a key handler on a list never hears of it; this asks the list first. The handler of
// tabPressed sets `accepted` to keep the key; left false, the key goes on to the control as usual.
// With `moveKeys`, the arrows, Home, End and the page keys pressed inside `item` come to moveKeyPressed
// the same way, so a list's rows move its current row whichever control of a row is focused; and every
// Tab comes to tabPressed, since Qt's own order can pass over a list's rows on the way into it.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace wavorly {

class TabKeyFilter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(bool accepted MEMBER accepted_)
    Q_PROPERTY(bool moveKeys MEMBER moveKeys_)

public:
    explicit TabKeyFilter(QObject *parent = nullptr);

    QQuickItem *item() const { return item_; }
    void setItem(QQuickItem *item);

Q_SIGNALS:
    void itemChanged();
    // Shift+Tab (or Backtab) is not forward; `focused` is the window's focused item.
    void tabPressed(bool forward, QQuickItem *focused);
    // Up, Down, Home, End, Page Up or Page Down (`key`), without modifiers, while `focused` is item or lies in it.
    void moveKeyPressed(int key, QQuickItem *focused);
    // The window's focus moved to `focused`, inside item, from `previous` (anywhere; null: none, or gone).
    void focusEntered(QQuickItem *focused, QQuickItem *previous);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(QQuickWindow *window);

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    QPointer<QQuickItem> focused_;
    QMetaObject::Connection windowWatch_;
    QMetaObject::Connection focusWatch_;
    bool accepted_ = false;
    bool moveKeys_ = false;
};

} // namespace wavorly
