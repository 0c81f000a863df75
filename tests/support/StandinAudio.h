#pragma once
// What the stand-in knows of an upload's sound, decoded with FFmpeg from the kept bytes: its real
// length, the peaks a waveform draws and a cut of it as a WAV file, as the product's server derives
// them from the audio itself.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace wavorly::test {

struct AudioFacts
{
    int sampleRate = 0;
    int channels = 0;
    qint64 frames = 0;        // samples per channel
    QList<double> blockPeaks; // the peak (0..1 of full scale) of every 10 ms, in order

    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0; }
};

// None, with the reason in `error`, when the bytes are no audio FFmpeg can decode. At most
// `maxSeconds` are read; longer audio is not what a stand-in keeps.
std::optional<AudioFacts> readAudio(QByteArrayView bytes, QString *error, double maxSeconds = 4 * 3600);

// `buckets` peaks over the whole length, each the largest of its share of the 10 ms blocks (a share
// smaller than one block repeats the block), rounded to three places.
QList<double> waveformPeaks(const AudioFacts &facts, int buckets);

// The audio from `fromSec` to `toSec` as 16-bit PCM WAV at the source's rate and channel count; none
// (with `error`) when the bytes cannot be decoded or the cut would pass `maxBytes`.
std::optional<QByteArray> cutToWav(QByteArrayView bytes, double fromSec, double toSec, qint64 maxBytes, QString *error);

} // namespace wavorly::test
