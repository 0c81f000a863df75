// A bare Qt Quick Material window with one label, in a program of its own that links Qt Quick and its
// controls only: the floor that Qt itself sets for the app's start. Run by bench/startup.sh beside
// bench_startup; prints the time from process start to its first frame.
#include "FirstFrame.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace {

const char *bareQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    title: "Bare"
    width: 1100
    height: 760
    visible: true
    Material.theme: Material.Light
    Label { objectName: "ready"; anchors.centerIn: parent; text: "Hello" }
}
)";

} // namespace

int main(int argc, char **argv)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(bareQml, QUrl(QStringLiteral("qrc:/bench-bare.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    new bench::FirstFrame("bare", window, QStringLiteral("ready"), sinceMain);
    bench::failAfter(30000, "bare window");
    return app.exec();
}
