#pragma once
// The standard, Qt and QCoro headers that most of the libraries' sources read, compiled once per library
// (see wavorly_library): every unity batch and moc file spent seconds reading them again. Only what a
// library's link set provides is read here; no header of ours, so a change to one rebuilds only its readers.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#if __has_include(<QCoroTask>)
#include <QCoroTask>
#endif
#ifdef QT_NETWORK_LIB
#include <QNetworkAccessManager>
#include <QNetworkReply>
#endif
#ifdef QT_QUICK_LIB
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#endif
