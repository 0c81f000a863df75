#pragma once
// The standard, Qt and QCoro headers that nearly every test reads, compiled once for each folder and
// kind of test (see tests/CMakeLists.txt). Only what a test's link set provides is read here.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#if __has_include(<QtTest>)
#include <QtTest>
#endif
#if __has_include(<QCoroTask>)
#include <QCoroNetworkReply>
#include <QCoroTask>
#endif

#ifdef QT_QUICK_LIB
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#endif
