#pragma once
// Passes an MP3 (MPEG audio) or ADTS AAC stream on in whole frames only, so that every file of a capture
// begins and ends at a frame boundary and decodes from its first byte to its last: a station's bytes
// begin wherever the server cut them, and a track change falls anywhere inside a frame.
//
// The stream is recognised by its first bytes: three frames in a row of one layout lock the cutter onto
// MPEG audio or ADTS. It looks at no more than the first kSniffBytes; a stream that shows no such frames by
// then (another codec) is passed on as it comes, for the whole capture. Once locked, bytes between
// frames that are not a frame of the same layout are dropped until the frames resume.

#include <QByteArray>
#include <QByteArrayView>

namespace wavorly {

class AudioFrameCutter
{
public:
    static constexpr qsizetype kSniffBytes = 8192;
    enum class Mode { Sniffing, Mpeg, Adts, Raw };

    // The bytes that may be written now: whole frames (or, raw, everything).
    QByteArray add(QByteArrayView bytes);
    // A file ends here: while still sniffing, what is held belongs to it and is handed on (the cutter
    // goes on sniffing); once locked, the unfinished frame waits for the next file.
    QByteArray cut();
    // The stream ends: like cut(), but an unfinished frame is dropped, as nothing can decode it.
    QByteArray finish();

    Mode mode() const { return mode_; }
    // Bytes dropped so far as not being part of a whole frame.
    qint64 dropped() const { return dropped_; }
    // The audio in the frames handed out so far: samples per channel at sampleRate() (0 before the first).
    qint64 samples() const { return samples_; }
    int sampleRate() const { return rate_; }

private:
    QByteArray sniff();
    QByteArray takeFrames();

    Mode mode_ = Mode::Sniffing;
    quint32 layout_ = 0; // what every frame of the locked stream shares
    QByteArray held_;
    qint64 sniffedBytes_ = 0; // handed out unlocked, before held_ began
    qsizetype scanFrom_ = 0;  // positions of held_ before it hold no lock
    bool lost_ = false;       // between frames, looking for the stream's next two
    qint64 dropped_ = 0;
    qint64 samples_ = 0;
    int rate_ = 0;
};

} // namespace wavorly
