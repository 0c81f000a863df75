/*
 * Decodes a server's answer piece by piece: one decoder takes the head, the other a chunked body,
 * and both accept input cut at any byte. Each feed() gathers bytes into line_ through
 * takeLineBytes(), hands a whole line to its takeLine(), and stores the result as the new status.
 * Any status but Reading is final, and later feed() calls then take nothing. The head's feed()
 * also reports how many bytes it used, so the caller can pass the rest of the same buffer to the
 * body.
 */
#include "services/IcyResponseHead.h"

#include <algorithm>

namespace wavorly {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Moves the bytes up to and including the next line feed (or all of them) from `bytes` into `line`,
// as long as `line` stays within `limit`. Returns how many it took, -1 past the limit; `complete`
// tells whether a whole line is now in `line`, its CR LF (or lone LF) removed.
qsizetype takeLineBytes(QByteArrayView bytes, QByteArray &line, qsizetype limit, bool &complete)
{
    // A line may arrive over several calls, so the piece without a line feed is kept in `line` and
    // completed by a later one.
    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype take = lf < 0 ? bytes.size() : lf + 1;
    // Tested before the append, so a refused piece leaves `line` as it was and its memory stays
    // bounded.
    if (line.size() + take > limit)
        return -1;
    line.append(bytes.first(take));
    complete = lf >= 0;
    if (complete) {
        line.chop(1);
        // Looked for on the joined line, so a CR that ended the previous read is still removed
        // when this read starts with the LF.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return take;
}

} // namespace

qsizetype IcyResponseHead::feed(QByteArrayView bytes)
{
    qsizetype used = 0;
    while (status_ == Status::Reading && used < bytes.size()) {
        bool complete = false;
        // The limit counts what `line_` already holds, as `total_` does.
        const qsizetype limit = kMaxBytes - total_ + line_.size();
        // With 32760 bytes taken in total and 10 of them waiting in line_, the limit is 32768 -
        // 32760 + 10 = 18, which leaves room for 8 more.
        const qsizetype took = takeLineBytes(bytes.sliced(used), line_, limit, complete);
        if (took < 0) {
            status_ = Status::TooLong;
            break;
        }
        used += took;
        total_ += took;
        if (!complete)
            break;
        // line_ is emptied before the line is judged, so the next one starts from nothing.
        status_ = takeLine(std::exchange(line_, {}));
    }
    return used;
}

IcyResponseHead::Status IcyResponseHead::takeLine(const QByteArray &line)
{
    if (!statusLineSeen_) {
        statusLineSeen_ = true;
        return takeStatusLine(line) ? Status::Reading : Status::Invalid;
    }
    if (line.isEmpty()) {
        // An interim head is forgotten and a new status line expected. total_ is kept, so an
        // endless run of interim heads still reaches the byte limit. 101 counts as a final answer.
        if (code_ == 100 || (code_ >= 102 && code_ <= 199)) {
            statusLineSeen_ = false;
            code_ = 0;
            protocol_.clear();
            fields_.clear();
            return Status::Reading;
        }
        return Status::Complete;
    }
    // "a" followed by a line " b" gives the value "a b".
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the field before.
        if (fields_.isEmpty())
            return Status::Invalid;
        QByteArray &value = fields_.last().second;
        value += (value.isEmpty() ? "" : " ") + line.trimmed();
        return Status::Reading;
    }
    const qsizetype colon = line.indexOf(':');
    // Stored in lower case, because header() compares names exactly. A line that begins with its
    // colon has an empty name and is skipped.
    const QByteArray name = colon < 0 ? QByteArray() : line.first(colon).trimmed().toLower();
    if (name.isEmpty())
        return Status::Reading; // not a field; Qt passes over such lines too
    if (fields_.size() >= kMaxFields)
        return Status::TooLong;
    fields_.append({name, line.sliced(colon + 1).trimmed()});
    return Status::Reading;
}

bool IcyResponseHead::takeStatusLine(const QByteArray &line)
{
    // Runs of blanks collapse first, so extra spaces do not shift the code from the second place.
    // The reason phrase is ignored.
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2)
        return false;
    const QByteArray &protocol = parts.at(0);
    // Eight characters with the minor version at index 7, so "HTTP/1.1" passes and "HTTP/2" does
    // not.
    const bool http = protocol.size() == 8 && protocol.startsWith("HTTP/1.") && isDigit(protocol.at(7));
    if (!http && protocol != "ICY")
        return false;
    const QByteArray &code = parts.at(1);
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), isDigit))
        return false;
    protocol_ = protocol;
    code_ = code.toInt();
    return true;
}

QByteArray IcyResponseHead::header(QByteArrayView name) const
{
    const QByteArray lower = name.toByteArray().toLower();
    QByteArray joined;
    bool found = false;
    for (const auto &[fieldName, value] : fields_) {
        if (fieldName != lower)
            continue;
        if (found)
            joined += ", ";
        joined += value;
        found = true;
    }
    // Present but empty stays distinguishable from absent.
    return found && joined.isNull() ? QByteArray("") : joined;
}

// Relies on header() returning null only for an absent field; an empty value counts as present.
bool IcyResponseHead::hasHeader(QByteArrayView name) const { return !header(name).isNull(); }

// "4", four data bytes, an empty line, "0" and another empty line walk through Size, Data,
// DataEnd, Size and Trailer to Done. Data decoded before a fault in the same call stays in `data`.
IcyChunkedBody::Status IcyChunkedBody::feed(QByteArrayView bytes, QByteArray &data)
{
    qsizetype used = 0;
    while (status_ == Status::Reading && used < bytes.size()) {
        if (step_ == Step::Data) {
            // A chunk may be larger than this buffer or end inside it; left_ carries the remainder
            // to the next call.
            const qsizetype n = qsizetype(std::min<qint64>(left_, bytes.size() - used));
            data.append(bytes.sliced(used, n));
            used += n;
            left_ -= n;
            if (left_ == 0)
                step_ = Step::DataEnd;
            continue;
        }
        // Trailer lines share one allowance, while each size line has its own.
        const qsizetype limit =
            step_ == Step::Trailer ? kMaxTrailerBytes - trailerBytes_ + line_.size() : kMaxLineBytes;
        bool complete = false;
        const qsizetype took = takeLineBytes(bytes.sliced(used), line_, limit, complete);
        if (took < 0) {
            status_ = Status::Invalid;
            break;
        }
        used += took;
        if (step_ == Step::Trailer)
            trailerBytes_ += took;
        if (complete)
            status_ = takeLine(std::exchange(line_, {}));
    }
    return status_;
}

IcyChunkedBody::Status IcyChunkedBody::takeLine(const QByteArray &line)
{
    switch (step_) {
    case Step::Size: {
        const qsizetype semicolon = line.indexOf(';');
        // "1a;name=x" leaves "1a", a chunk of 26 bytes.
        const QByteArray digits = (semicolon < 0 ? line : line.first(semicolon)).trimmed();
        // Fifteen hex digits keep the size well inside qint64.
        if (digits.isEmpty() || digits.size() > 15)
            return Status::Invalid;
        bool ok = false;
        const qint64 size = digits.toLongLong(&ok, 16);
        // The characters are checked as well, because the conversion alone would let through forms
        // such as a leading plus sign.
        if (!ok || size < 0 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            }))
            return Status::Invalid;
        left_ = size;
        step_ = size == 0 ? Step::Trailer : Step::Data;
        return Status::Reading;
    }
    case Step::DataEnd:
        if (!line.isEmpty())
            return Status::Invalid;
        step_ = Step::Size;
        return Status::Reading;
    case Step::Trailer:
        return line.isEmpty() ? Status::Done : Status::Reading;
    // feed() consumes data bytes itself, so no line is taken in this step.
    case Step::Data:
        break;
    }
    return Status::Invalid;
}

} // namespace wavorly
