#pragma once
// One visit of the station edit screen. A new station gets its id once, when the session starts, so a
// save that is retried after a failure stores the same station again instead of a duplicate. A save
// while signed out fails (signInRequired) and the form keeps its contents.

#include "models/RadioStation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <optional>

namespace wavorly {

class MyStationsNotifier;

class StationEditSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QString stationId READ stationId CONSTANT)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    // The form's texts as typed; build() trims them.
    struct Fields
    {
        QString name;
        QString url;
        QString favicon;
        QString homepage;
        QString country;
        QString countryCode;
        QString tags;
        QString codec;
        QString bitrate;
        QString description;

        // Keys as the field names above.
        static Fields fromMap(const QVariantMap &map);
    };

    // No original: a new station, whose id is a random UUID (v4) made now.
    StationEditSession(MyStationsNotifier *stations, std::optional<RadioStation> original, QObject *parent = nullptr);

    bool editing() const { return original_.has_value(); }
    QString stationId() const { return stationId_; }
    bool saving() const { return saving_; }

    // The station a save sends. Editing keeps the original's id, place and version and sets
    // "url_resolved" to the new stream URL, so an old resolved address is not kept.
    RadioStation build(const Fields &fields) const;
    // Bitrate text as a decimal integer, 0 when empty or not one ("128k" is 0).
    static qint64 parseBitrate(const QString &text);

    QCoro::Task<void> save(Fields fields);
    // For the view: runs save() unless one runs; reports saved() or saveFailed().
    Q_INVOKABLE void submit(const QVariantMap &fields);

Q_SIGNALS:
    void savingChanged();
    void saved();
    // "Save failed: " and the error's text.
    void saveFailed(const QString &message, bool signInRequired);

private:
    QCoro::Task<void> runSubmit(Fields fields);
    void setSaving(bool saving);

    QPointer<MyStationsNotifier> stations_;
    std::optional<RadioStation> original_;
    QString stationId_;
    bool saving_ = false;
};

} // namespace wavorly
