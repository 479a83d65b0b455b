#include "ClockFace.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// A background no text colour hides in: every pixel differs from its neighbours.
QImage patterned(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, qRgb((x * 7) % 64, (y * 11) % 64, ((x + y) * 5) % 64));
    return img;
}

// The columns holding text-coloured pixels: a dark pattern, light text.
std::pair<int, int> inkColumns(const QImage &img)
{
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) > 128) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
    return { left, right };
}

struct PaintLog : QObject {
    QList<QRect> rects;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            rects.append(static_cast<QPaintEvent *>(e)->rect());
        return false;
    }
};

class ClockFaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(200, 60);
        face = new ClockFace(&window, QRect(20, 10, 132, 30), 24, true);
        face->setBackground(patterned(window.size()));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QImage shown() { return face->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget window;
    ClockFace *face = nullptr;
};

TEST_F(ClockFaceTest, DrawsTheTextRightAlignedOverItsPieceOfTheBackground)
{
    face->setText(QStringLiteral("12:34:56"));
    const QImage img = shown();
    const QImage piece =
            patterned(window.size()).copy(face->geometry()).convertToFormat(QImage::Format_RGB32);

    // What a label would draw: the same font and colour, laid out as a whole.
    QImage expected = piece;
    {
        QPainter p(&expected);
        p.setFont(face->font());
        p.setPen(QColor(0xE0, 0xE0, 0xE0));
        p.drawText(expected.rect(), Qt::AlignRight | Qt::AlignVCenter, face->text());
    }
    const auto [left, right] = inkColumns(img);
    const auto [expLeft, expRight] = inkColumns(expected);
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_NEAR(left, expLeft, 2);
    EXPECT_NEAR(right, expRight, 2);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < left - 1; ++x)
            ASSERT_EQ(img.pixel(x, y), piece.pixel(x, y)) << "background at " << x << "," << y;
}

TEST_F(ClockFaceTest, PaintsAtOnceAndOnlyWhatChanged)
{
    face->setText(QStringLiteral("12:34:56"));
    PaintLog log;
    face->installEventFilter(&log);

    face->setText(QStringLiteral("12:34:57"));
    ASSERT_EQ(log.rects.size(), 1) << "painted without waiting for the event loop";
    EXPECT_EQ(log.rects[0].right(), face->width() - 1);
    EXPECT_GT(log.rects[0].left(), face->width() * 3 / 4) << "the last digit, not the face";

    face->setText(QStringLiteral("12:34:57"));
    EXPECT_EQ(log.rects.size(), 1) << "the same text paints nothing";

    face->setText(QStringLiteral("9:59:59")); // narrower: everything moves
    ASSERT_EQ(log.rects.size(), 2);
    EXPECT_EQ(log.rects[1], face->rect());

    // A changed second must leave no trace of the one before.
    log.rects.clear();
    const QImage before = shown();
    face->setText(QStringLiteral("9:59:58"));
    face->setText(QStringLiteral("9:59:59"));
    EXPECT_EQ(shown(), before);
}

TEST(ClockText, IsWhatTheLocaleSaysEverySecond)
{
    // Two-digit seconds in Latin digits, with AM/PM, in other digits, and the C locale.
    for (const char *name : { "de_DE", "en_US", "ar_EG", "fa_IR", "hi_IN", "C" }) {
        const QLocale locale(QString::fromLatin1(name));
        QString format = locale.timeFormat(QLocale::LongFormat);
        format.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*$|^\\s*t+\\s*")));
        ClockText clock;
        // Across minutes, hours, noon and midnight, in steps that visit every second.
        for (int s = 11 * 3600 + 58 * 60; s < 12 * 3600 + 3 * 60; s += 1)
            ASSERT_EQ(clock.timeText(locale, QTime(0, 0).addSecs(s)),
                    locale.toString(QTime(0, 0).addSecs(s), format))
                    << name << " " << s;
        for (int s : { 23 * 3600 + 59 * 60 + 59, 0, 1, 59, 60 })
            ASSERT_EQ(clock.timeText(locale, QTime(0, 0).addSecs(s)),
                    locale.toString(QTime(0, 0).addSecs(s), format))
                    << name << " " << s;
    }
    ClockText clock; // a changed locale is taken at once
    clock.timeText(QLocale(QStringLiteral("de_DE")), QTime(13, 5, 7));
    const QString text = clock.timeText(QLocale(QStringLiteral("en_US")), QTime(13, 5, 8));
    EXPECT_TRUE(text.startsWith(QStringLiteral("1:05:08")) && text.endsWith(QStringLiteral("PM")))
            << text.toStdString();
}

TEST(LocalTimeSource, AgreesWithTheTimeZoneRules)
{
    const QByteArray saved = qgetenv("TZ");
    // Whole, half and three-quarter hour offsets, east and west.
    for (const char *zone : { "UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu" }) {
        qputenv("TZ", zone);
        tzset();
        LocalTimeSource source;
        const QDateTime expected = QDateTime::currentDateTime();
        const LocalTimeSource::Reading now = source.now();
        const QDateTime got(now.date, now.time, Qt::UTC);
        const QDateTime wall(expected.date(), expected.time(), Qt::UTC);
        EXPECT_LE(qAbs(got.msecsTo(wall)), 1000) << zone;
    }
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
}

} // namespace
