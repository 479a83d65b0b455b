/*
 * Turns the raw query of a fault report into a FaultReport. decodeReportQuery percent-decodes the
 * query and reads the bytes as UTF-8 by hand, and parseFaultReport then splits that text at its
 * first two "§" into address, name and stream. It also moves a trailing " (Nr n)" from the name
 * into nr. The hand-made decoder keeps each encoded surrogate half as one UTF-16 unit, so a pair
 * sent as two three-byte groups joins again into one character.
 */
#include "FaultReport.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString decodeReportQuery(const QByteArray &query)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(query);
    QString out;
    out.reserve(bytes.size());
    // byte() reads each byte unsigned so that the range tests below work from 0x80 up.
    // continuation() checks the bound first, so a sequence cut off at the end keeps U+FFFD and
    // moves on by one byte.
    const auto byte = [&](qsizetype i) { return uchar(bytes.at(i)); };
    const auto continuation = [&](qsizetype i) {
        return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    for (qsizetype i = 0; i < bytes.size();) {
        const uchar b = byte(i);
        char32_t c = 0xFFFD;
        qsizetype used = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
            // Lead bytes 0xC0 and 0xC1 are left out, since they could only start over-long forms.
            // For example C3 A4 gives (0x03 << 6) | 0x24 = 0xE4.
            c = (char32_t(b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
            used = 2;
        } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
            // This branch lets the surrogate range through: ED A0 BD gives 0xD000 | 0x800 | 0x3D =
            // 0xD83D, one half of a pair.
            c = (char32_t(b & 0x0F) << 12) | (char32_t(byte(i + 1) & 0x3F) << 6)
                    | (byte(i + 2) & 0x3F);
            used = 3;
            if (c < 0x800)
                c = 0xFFFD; // over-long form
        } else if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2)
                && continuation(i + 3)) {
            // Lead bytes F0 to F4 together with the range test keep four-byte forms within
            // U+10000..U+10FFFF. For example F4 90 80 80 would give 0x110000 and becomes U+FFFD.
            c = (char32_t(b & 0x07) << 18) | (char32_t(byte(i + 1) & 0x3F) << 12)
                    | (char32_t(byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
            used = 4;
            if (c < 0x10000 || c > 0x10FFFF)
                c = 0xFFFD;
        }
        // For example U+1F600 is written as the pair D83D DE00.
        if (c >= 0x10000) {
            out += QChar::highSurrogate(c);
            out += QChar::lowSurrogate(c);
        } else {
            // A surrogate unit encoded on its own joins its partner in the string.
            out += QChar(char16_t(c));
        }
        i += used;
    }
    return out;
}

std::optional<FaultReport> parseFaultReport(const QByteArray &query, QString *reason)
{
    FaultReport r;
    r.text = decodeReportQuery(query);
    // reason is written without a null check, so every caller must pass a valid pointer.
    if (r.text.isEmpty()) {
        *reason = u"Die Fehlermeldung ist leer."_s;
        return std::nullopt;
    }
    // The name carries no "§" (the player removes it); the stream address may.
    const qsizetype first = r.text.indexOf(u'§');
    // Only the first two "§" split the fields, so any later "§" stays inside the stream address. A
    // text with fewer than two "§" is refused.
    const qsizetype second = first < 0 ? -1 : r.text.indexOf(u'§', first + 1);
    if (second < 0) {
        *reason = u"Die Fehlermeldung ist unvollständig."_s;
        return std::nullopt;
    }
    r.address = r.text.left(first);
    r.station = r.text.mid(first + 1, second - first - 1);
    r.stream = r.text.mid(second + 1);
    // The suffix must end the name and hold one to five digits. For "Radio (Nr 12)", nr becomes 12
    // and chop removes the eight characters of " (Nr 12)", leaving "Radio". Without a match nr
    // stays empty and the name is kept whole.
    static const QRegularExpression number(u" \\(Nr (\\d{1,5})\\)$"_s);
    const QRegularExpressionMatch m = number.match(r.station);
    if (m.hasMatch()) {
        r.nr = m.captured(1).toInt();
        r.station.chop(m.capturedLength(0));
    }
    return r;
}
