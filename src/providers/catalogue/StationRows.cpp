#include "providers/catalogue/StationRows.h"

#include "providers/playback/AudioNotifier.h"

#include <QAbstractItemModel>
#include <QDesktopServices>

namespace wavorly {

void StationRowState::setAudio(AudioNotifier *audio)
{
    if (audio_ == audio)
        return;
    disconnect(audioConnection_);
    audio_ = audio;
    if (audio)
        audioConnection_ = connect(audio, &AudioNotifier::stateChanged, this, &StationRowState::playbackChanged);
    Q_EMIT audioChanged();
    Q_EMIT playbackChanged();
}

void StationRowState::setStation(const QVariant &station)
{
    station_ = station.value<RadioStation>();
    Q_EMIT stationChanged();
    Q_EMIT playbackChanged();
}

void StationRowState::setOmitNames(const QVariant &names)
{
    if (!names.isValid() || names.isNull())
        omit_.reset();
    else
        omit_ = names.toStringList();
    Q_EMIT stationChanged();
}

bool StationRowState::current() const
{
    if (!audio_)
        return false;
    const auto &playing = audio_->state().station;
    return playing && playing->stationUuid == station_.stationUuid;
}

bool StationRowState::playing() const { return current() && audio_->state().status == PlayStatus::playing; }
bool StationRowState::loading() const { return current() && audio_->state().status == PlayStatus::loading; }

QString StationRowState::subtitle() const
{
    return omit_ ? station_.placeLabelOmitting(*omit_) : station_.country;
}

QString StationRowState::technicalLineOf(const RadioStation &station)
{
    QStringList parts;
    if (station.bitrate > 0)
        parts << QString::number(station.bitrate) + QStringLiteral(" kbps");
    if (!station.codec.isEmpty())
        parts << station.codec;
    return parts.join(QStringLiteral(" · "));
}

QString StationRowState::technicalLine() const { return technicalLineOf(station_); }

QString StationRowState::homepageUrl() const
{
    const auto uri = station_.homepageUri();
    if (!uri)
        return {};
    const QString scheme = uri->scheme().toLower();
    if ((scheme != u"http" && scheme != u"https") || uri->host().isEmpty())
        return {};
    return uri->toString(QUrl::FullyEncoded);
}

QVariantList StationRowState::contextList(const QVariant &context)
{
    if (auto *model = qobject_cast<QAbstractItemModel *>(context.value<QObject *>())) {
        const int role = model->roleNames().key(QByteArrayLiteral("item"), -1);
        QVariantList out;
        if (role < 0)
            return out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->data(model->index(row, 0), role);
        return out;
    }
    return context.toList();
}

void StationRowState::press(const QVariant &context)
{
    if (!audio_)
        return;
    if (playing())
        audio_->stopPlayback();
    else
        audio_->playStation(station_, contextList(context));
}

bool StationRowState::openHomepage() const
{
    const QString url = homepageUrl();
    if (url.isEmpty())
        return false;
    QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    return true;
}

} // namespace wavorly
