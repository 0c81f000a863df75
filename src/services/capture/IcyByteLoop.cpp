#include "services/capture/IcyByteLoop.h"

#include "audio/IcyTitles.h"

#include <algorithm>
#include <utility>

namespace wavorly {

IcyByteLoop::IcyByteLoop(qint64 metaint, Output output) : metaint_(std::max<qint64>(metaint, 1)), output_(std::move(output))
{
    buffer_.reserve(kFlushBytes);
}

bool IcyByteLoop::feed(QByteArrayView chunk)
{
    const char *data = chunk.data();
    const qsizetype n = chunk.size();
    qsizetype i = 0;
    while (i < n) {
        if (inBlock_) {
            // A block is at most 4080 bytes.
            const qsizetype take = std::min(blockLength_ - block_.size(), n - i);
            block_.append(data + i, take);
            i += take;
            if (block_.size() < blockLength_)
                break;
            inBlock_ = false;
            const std::optional<QString> title = parseIcyTitleBlock(block_);
            block_.clear();
            if (title && output_.title && !output_.title(*title))
                return false;
        } else if (audioCount_ < metaint_) {
            const qsizetype take = qsizetype(std::min<qint64>(metaint_ - audioCount_, n - i));
            audioCount_ += take;
            if (!takeAudio(QByteArrayView(data + i, take)))
                return false;
            i += take;
        } else {
            blockLength_ = qsizetype(uchar(data[i])) * 16;
            ++i;
            audioCount_ = 0;
            inBlock_ = blockLength_ > 0;
        }
    }
    return true;
}

bool IcyByteLoop::takeAudio(QByteArrayView run)
{
    // Blocks of exactly kFlushBytes, as a byte-at-a-time buffer would hand them on; whole blocks lying in
    // the chunk go out without a copy.
    while (!run.isEmpty()) {
        if (buffer_.isEmpty() && run.size() >= kFlushBytes) {
            if (!output_.audio(run.first(kFlushBytes)))
                return false;
            run = run.sliced(kFlushBytes);
            continue;
        }
        const qsizetype take = std::min(kFlushBytes - buffer_.size(), run.size());
        buffer_.append(run.data(), take);
        run = run.sliced(take);
        if (buffer_.size() >= kFlushBytes && !flush())
            return false;
    }
    return true;
}

bool IcyByteLoop::flush()
{
    if (buffer_.isEmpty())
        return true;
    // Taken out first, so a flush from inside the output finds nothing to hand on twice.
    QByteArray held = std::exchange(buffer_, QByteArray());
    const bool go = output_.audio(held);
    if (buffer_.isEmpty()) {
        held.truncate(0); // keeps its capacity
        buffer_ = std::move(held);
    }
    return go;
}

} // namespace wavorly
