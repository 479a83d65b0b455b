#include "BackingStoreProbe.h"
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
    // The face's piece of the window's backing store.
    QImage stored() { return storedPiece(window, face->geometry()); }
    // Fills the face's piece of the backing store with kMarker, past the face.
    void mark() { markPiece(window, face->geometry()); }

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
    // What is in the window's backing store is what goes to the screen; a marker
    // colour there shows which pixels a change painted.
    const struct Case {
        const char *what;
        QString text;
        int paintedFrom; // leftmost painted column, -1: nothing painted
    } cases[] = {
        { "the last digit, not the face", QStringLiteral("12:34:57"), face->width() * 3 / 4 },
        { "the same text paints nothing", QStringLiteral("12:34:57"), -1 },
        { "narrower: everything moves", QStringLiteral("9:59:59"), 0 },
        { "the next second", QStringLiteral("9:59:58"), face->width() * 3 / 4 },
        { "and back, without a trace of it", QStringLiteral("9:59:59"), face->width() * 3 / 4 },
    };
    for (const Case &c : cases) {
        mark();
        face->setText(c.text); // no event loop runs in between
        const QImage img = stored();
        int left = img.width();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != kMarker)
                    left = qMin(left, x);
        if (c.paintedFrom < 0) {
            EXPECT_EQ(left, img.width()) << c.what;
            continue;
        }
        ASSERT_LT(left, img.width()) << c.what << ": painted at once";
        if (c.paintedFrom == 0)
            EXPECT_EQ(left, 0) << c.what;
        else
            EXPECT_GE(left, c.paintedFrom) << c.what;
        // Every painted pixel is what a full paint of the text shows, up to the right edge.
        const QImage full = shown();
        for (int y = 0; y < img.height(); ++y)
            for (int x = left; x < img.width(); ++x)
                ASSERT_EQ(img.pixel(x, y), full.pixel(x, y)) << c.what << " at " << x << "," << y;
    }
}

TEST_F(ClockFaceTest, AWidgetAboveTheFaceStaysOnTop)
{
    face->setText(QStringLiteral("12:34:56"));
    QWidget cover(&window); // over the seconds
    cover.setGeometry(face->geometry().adjusted(face->width() / 2, 0, 0, 0));
    cover.setAutoFillBackground(true);
    cover.setPalette(QPalette(Qt::green));
    cover.show();
    QTest::qWait(50);
    face->setText(QStringLiteral("12:34:57"));
    QCoreApplication::processEvents();
    const QImage img = stored();
    for (int y = 0; y < img.height(); ++y)
        for (int x = face->width() / 2; x < img.width(); ++x)
            ASSERT_EQ(img.pixel(x, y), QColor(Qt::green).rgb()) << x << "," << y;
}

TEST_F(ClockFaceTest, LeftAlignedPaintsFromTheFirstChangedCharacterToTheLongerEnd)
{
    // The buffer gauge's percentage: its length changes ("9%", "10%", "100%").
    delete face;
    face = new ClockFace(&window, QRect(20, 10, 60, 20), 11, false, Qt::AlignLeft);
    face->setBackground(patterned(window.size()));
    face->show();
    face->setText(QStringLiteral("45%"));
    QCoreApplication::processEvents();
    const struct Case {
        QString text;
        bool fromStart; // painted from the first column
    } cases[] = {
        { QStringLiteral("46%"), false },
        { QStringLiteral("100%"), true },
        { QStringLiteral("99%"), true },
        { QStringLiteral("98%"), false },
        { QStringLiteral("9%"), false }, // the old "8%" must go
        { QStringLiteral("90%"), false },
    };
    for (const Case &c : cases) {
        const QImage before = shown();
        mark();
        face->setText(c.text); // no event loop runs in between
        // The old face with what was painted laid over it is the new face.
        const PaintedOver painted = paintedOver(before, stored());
        ASSERT_EQ(painted.composed, shown()) << c.text.toStdString();
        if (c.fromStart)
            EXPECT_EQ(painted.left, 0) << c.text.toStdString();
        else
            EXPECT_GT(painted.left, 2) << c.text.toStdString() << ": only from the changed digit";
        EXPECT_LT(painted.right, face->width() - 1)
                << c.text.toStdString() << ": not the whole face";
    }
    EXPECT_EQ(face->text(), QStringLiteral("90%"));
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
