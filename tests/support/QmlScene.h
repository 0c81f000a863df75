#pragma once
// One QML scene for a UI test: an engine that finds the app's module, a window, and the loaded root,
// with look-ups by objectName.

#include "QuickItems.h"
#include "SceneGraphFlush.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>
#include <QtTest>

#include <memory>

namespace wavorly::test {

class QmlScene
{
public:
    explicit QmlScene(QSize size = {480, 640})
        : engine_(std::make_unique<QQmlEngine>()), window_(std::make_unique<QQuickWindow>())
    {
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window_->resize(size);
    }
    ~QmlScene()
    {
        root_.reset();
        window_.reset();
        engine_.reset();
        flushSceneGraph();
    }

    // Creates `qml` with the initial properties and shows it; none (with the errors logged) on failure.
    QQuickItem *load(const QByteArray &qml, const QVariantMap &properties = {})
    {
        QQmlComponent component(engine_.get());
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        QObject *object = component.createWithInitialProperties(properties);
        if (!object) {
            qWarning() << component.errors();
            return nullptr;
        }
        root_.reset(qobject_cast<QQuickItem *>(object));
        root_->setParentItem(window_->contentItem());
        window_->show();
        return root_.get();
    }

    QQmlEngine &engine() { return *engine_; }
    QQuickWindow &window() { return *window_; }
    QQuickItem *root() const { return root_.get(); }
    QQuickItem *item(const QString &name) const { return findItem(window_->contentItem(), name); }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Presses a button the way its own signal does; false when there is no such item.
    bool click(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && QMetaObject::invokeMethod(found, "clicked");
    }

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QQuickItem> root_;
};

} // namespace wavorly::test
