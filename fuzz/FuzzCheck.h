#pragma once
// What the fuzz targets share: a check that stops the run, so that libFuzzer keeps the
// input that broke a property of a parser (not only inputs that crash it).

#include <QString>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzz {

// No control character (C0, DEL) in a text meant for display.
inline bool hasNoControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

// Bytes as UTF-8 text, every character kept (QString::fromUtf8 drops a leading U+FEFF).
inline QString utf8Text(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

} // namespace fuzz
