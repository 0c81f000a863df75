// The station list view with a large catalogue list, offscreen: for 1 000 and 10 000 stations, the time
// to decode the answer's bytes, the time from showing the view to its first frame, and the view's share
// of resident memory (after its first frame, less what the process held with the list loaded, the QML
// engine and the window made, and no view). Run by hand: bench_catalogue_list_view [rows...]
#include "app/QmlTypes.h"
#include "models/RadioStation.h"
#include "providers/catalogue/CatalogueList.h"

#include "Resident.h"
#include "StandinCatalogue.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;

namespace {

QList<RadioStation> decode(const QByteArray &bytes)
{
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    QList<RadioStation> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array)
        out.append(RadioStation::fromJson(v.toObject()));
    return out;
}

// Resident memory once the allocator has handed back what it holds free.
qint64 trimmedResidentKiB()
{
    malloc_trim(0);
    return residentKiB();
}

void measure(int rows, bool report = true)
{
    double decodeMs = 0;
    QList<RadioStation> stations;
    {
        QJsonArray array;
        for (const QJsonObject &s : test::demoStations({QString(), rows}))
            array.append(s);
        const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
        QElapsedTimer decodeTimer;
        decodeTimer.start();
        stations = decode(bytes);
        decodeMs = decodeTimer.nsecsElapsed() / 1e6;
    }

    // The list holds the only copy, as in the app.
    CatalogueList<RadioStation> list([&stations]() -> QCoro::Task<QList<RadioStation>> {
        co_return std::exchange(stations, {});
    });
    list.read();
    QCoreApplication::processEvents();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlPropertyMap container;
    QQuickWindow window;
    window.resize(480, 900);
    const qint64 withoutView = trimmedResidentKiB();
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Wavorly\nStationListView { width: 480; height: 900 }\n",
                      QUrl(QStringLiteral("qrc:/bench.qml")));
    QElapsedTimer frameTimer;
    frameTimer.start();
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
        {{QStringLiteral("list"), QVariant::fromValue<QObject *>(&list)},
         {QStringLiteral("container"), QVariant::fromValue<QObject *>(&container)}})));
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return;
    }
    view->setParentItem(window.contentItem());
    bool framed = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { framed = true; });
    window.show();
    while (!framed && frameTimer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double frameMs = frameTimer.nsecsElapsed() / 1e6;
    if (!report)
        return;
    std::printf("%6d rows: decode %8.1f ms, first frame %8.1f ms, the view's resident share %8lld KiB\n", rows,
                decodeMs, frameMs, trimmedResidentKiB() - withoutView);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerQmlTypes();
    QList<int> counts;
    for (const QString &arg : app.arguments().mid(1))
        counts << arg.toInt();
    if (counts.isEmpty())
        counts = {1000, 10000};
    // The first view also pays for compiling the QML types and loading the fonts: not the list's share.
    measure(10, false);
    for (const int rows : counts)
        measure(rows);
    return 0;
}
