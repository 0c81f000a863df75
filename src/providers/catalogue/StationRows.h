#pragma once
// What one station shows wherever it appears (a row, the detail header): whether it is the one playing,
// its subtitle, its technical line, its website, and what the play button does. Views bind to these
// properties; they re-evaluate when the player or the station changes.

#include "models/RadioStation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

// moc needs the whole type of the "audio" property.
Q_MOC_INCLUDE("providers/playback/AudioNotifier.h")

namespace wavorly {

class AudioNotifier;

class StationRowState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::AudioNotifier *audio READ audio WRITE setAudio NOTIFY audioChanged)
    Q_PROPERTY(QVariant station READ stationVariant WRITE setStation NOTIFY stationChanged)
    // Place names already shown around the row; null: the subtitle is the country.
    Q_PROPERTY(QVariant omitNames READ omitNames WRITE setOmitNames NOTIFY stationChanged)
    Q_PROPERTY(bool current READ current NOTIFY playbackChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playbackChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY playbackChanged)
    Q_PROPERTY(bool ownStation READ ownStation NOTIFY stationChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stationChanged)
    Q_PROPERTY(QString placeLabel READ placeLabel NOTIFY stationChanged)
    Q_PROPERTY(QString technicalLine READ technicalLine NOTIFY stationChanged)
    Q_PROPERTY(QString homepageUrl READ homepageUrl NOTIFY stationChanged)
    Q_PROPERTY(QString homepageLabel READ homepageLabel NOTIFY stationChanged)
    Q_PROPERTY(QStringList tags READ tags NOTIFY stationChanged)

public:
    using QObject::QObject;

    AudioNotifier *audio() const { return audio_; }
    void setAudio(AudioNotifier *audio);
    const RadioStation &station() const { return station_; }
    QVariant stationVariant() const { return QVariant::fromValue(station_); }
    void setStation(const QVariant &station);
    QVariant omitNames() const { return omit_ ? QVariant(*omit_) : QVariant(); }
    void setOmitNames(const QVariant &names);

    bool current() const;
    bool playing() const;
    bool loading() const;
    bool ownStation() const { return station_.version.has_value(); }
    QString subtitle() const;
    QString placeLabel() const { return station_.placeLabel(); }
    // "128 kbps · MP3"; empty without bitrate and codec.
    QString technicalLine() const;
    // Only an http or https address with a host; empty otherwise.
    QString homepageUrl() const;
    QString homepageLabel() const { return homepageUrl().isEmpty() ? QString() : station_.homepageLabel(); }
    QStringList tags() const { return station_.tagList(); }

    // Stop while this station plays, else play it with the list it was chosen from: a list of stations,
    // or a paged list's model (its rows loaded so far).
    Q_INVOKABLE void press(const QVariant &context);
    static QVariantList contextList(const QVariant &context);
    // Opens the website in the browser; false when there is none to open. Failures of the opener are ignored.
    Q_INVOKABLE bool openHomepage() const;

    static QString technicalLineOf(const RadioStation &station);

Q_SIGNALS:
    void audioChanged();
    void stationChanged();
    void playbackChanged();

private:
    QPointer<AudioNotifier> audio_;
    QMetaObject::Connection audioConnection_;
    RadioStation station_;
    std::optional<QStringList> omit_;
};

} // namespace wavorly
