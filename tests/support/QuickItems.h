#pragma once
// Finding items of a loaded QML scene by objectName.

#include <QQuickItem>
#include <QQuickWindow>

namespace wavorly::test {

inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline QList<QQuickItem *> findItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    if (root->objectName() == name)
        found.append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        found += findItems(child, name);
    return found;
}

// The items of the app's real window, found by objectName and driven as a user would; a test of the
// whole window derives from it and sets `window` once Main.qml is loaded.
class AppWindowItems
{
protected:
    QQuickWindow *window = nullptr;

    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }
    // The first item of that name that is shown.
    QQuickItem *shown(const QString &name) const
    {
        for (QQuickItem *candidate : findItems(window->contentItem(), name))
            if (candidate->isVisible())
                return candidate;
        return nullptr;
    }
    QString text(const QString &name) const
    {
        QQuickItem *found = shown(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    bool click(const QString &name) const
    {
        QQuickItem *found = shown(name);
        return found && QMetaObject::invokeMethod(found, "clicked");
    }
    QObject *navigator() const { return window->property("navigator").value<QObject *>(); }
    QQuickItem *top() const { return navigator()->property("currentItem").value<QQuickItem *>(); }
    // No push or pop is still moving the screens: a click lands where the item is drawn.
    bool settled() const
    {
        auto *stack = navigator()->property("stackView").value<QObject *>();
        return stack && !stack->property("busy").toBool();
    }
};

} // namespace wavorly::test
