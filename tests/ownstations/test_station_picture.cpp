// Station pictures: the file rules and their German texts, and pictures from the web
// against a server of our own. The pictures are made here, not kept as files.
#include "../audio/FixtureServer.h"
#include "NetProxy.h"
#include "StationPicture.h"
#include "StationPictureLoader.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Qt writes no GIF: one pixel, byte by byte.
const QByteArray kGif = QByteArray::fromHex("47494638396101000100800000000000ffffff21f904010000"
                                            "00002c00000000010001000002024401003b");

// Encodes a 16×12 picture of one colour in the given Qt image format. Every loadable case in
// RulesInTheirOrder expects 16×12 except the GIF, so changing this size changes those
// expectations. If the format has no writer, save fails and the returned bytes stay empty.
QByteArray picture(const char *format, QColor colour = Qt::red)
{
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Gives each test its own temporary folder. write stores bytes under a name there and returns the
// full path, so a case list can build its files inline.
class PictureFiles : public ::testing::Test {
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // QTemporaryDir deletes the folder and everything in it when the fixture is destroyed, so no
    // file outlives its test.
    QTemporaryDir dir;
};

// The cases show the order in which LoadPictureFile applies its rules. The name is checked before
// existence: "a.pn" does not exist but gets the name error. Fewer than ten bytes counts as empty:
// 9 bytes fail as empty, 10 bytes fail as an unknown format. The extension is checked before
// decoding: PNG bytes named .xyz are refused. For files that are read, the content decides the
// format: PNG bytes named .jpeg load.
TEST_F(PictureFiles, RulesInTheirOrder)
{
    struct Case {
        QString file;
        // When error is null, the case must load as a picture of the given size. The default size
        // is what picture() makes.
        const char *error; // nullptr: a picture
        QSize size = QSize(16, 12);
    };
    const QList<Case> cases = {
        { dir.filePath(u"fehlt.png"_s), "Datei nicht vorhanden/verfügbar" },
        { u"a.pn"_s, "Ungeeigneter Dateiname" },
        { write(u"neun.png"_s, QByteArray(9, 'x')), "Leere Datei" },
        { write(u"zehn.png"_s, QByteArray(10, 'x')),
                "Bitmap kann nicht aus Bild-Datei erstellt werden\r\nunbekanntes Bildformat" },
        { write(u"bild.xyz"_s, picture("PNG")), "Bildformat wird nicht unterstützt" },
        { write(u"bild.emf"_s, QByteArray(100, 'e')), "Bildformat wird nicht unterstützt" },
        { write(u"kaputt.bmp"_s, QByteArray(100, 'b')),
                "Laden des Bildes scheitert (Loadpicture)" },
        { write(u"GROSS.PNG"_s, picture("PNG")), nullptr },
        { write(u"bild.png"_s, picture("PNG")), nullptr },
        { write(u"bild.jpg"_s, picture("JPEG")), nullptr },
        { write(u"bild.jfif"_s, picture("JPEG")), nullptr },
        { write(u"bild.gif"_s, kGif), nullptr, QSize(1, 1) },
        { write(u"bild.bmp"_s, picture("BMP")), nullptr },
        { write(u"bild.dib"_s, picture("BMP")), nullptr },
        { write(u"bild.ico"_s, picture("ICO")), nullptr },
        { write(u"bild.tif"_s, picture("TIFF")), nullptr },
        { write(u"bild.webp"_s, picture("WEBP")), nullptr },
        { write(u"  bild.jpeg  "_s.trimmed(), picture("PNG")), nullptr }, // a PNG named .jpeg
    };
    for (const Case &c : cases) {
        // Presetting "alt" proves that LoadPictureFile always writes the error: the text on
        // failure, an empty string on success.
        QString error = u"alt"_s;
        const std::optional<QImage> image = LoadPictureFile(c.file, &error);
        if (c.error) {
            EXPECT_FALSE(image.has_value()) << c.file.toStdString();
            EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.file.toStdString();
        } else {
            ASSERT_TRUE(image.has_value()) << c.file.toStdString() << ": " << error.toStdString();
            EXPECT_EQ(image->size(), c.size) << c.file.toStdString();
            EXPECT_TRUE(error.isEmpty());
        }
    }
    QString error = u"alt"_s;
    // A name made only of blanks is not a failure. The result holds a null QImage and the error is
    // emptied.
    const std::optional<QImage> none = LoadPictureFile(u"   "_s, &error);
    ASSERT_TRUE(none.has_value()) << "no name: an empty picture, no error";
    EXPECT_TRUE(none->isNull());
    EXPECT_TRUE(error.isEmpty());
    // Status 13 gives the text that also follows \r\n in the ten-byte case's message. Statuses 6
    // and 21 give an empty string.
    EXPECT_EQ(pictureStatusText(13), u"unbekanntes Bildformat"_s);
    EXPECT_EQ(pictureStatusText(6), QString());
    EXPECT_EQ(pictureStatusText(21), QString());
}

class WebPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        NetProxy::set({ true, {} });
        // Clears cached downloads so one test's fetch cannot answer another's.
        // AnAddressIsFetchedOncePerRun counts server hits, and a leftover cache entry would make
        // those hits zero.
        clearPictureCache();
        // These low limits are what make /riesig.png and /haengt.png fail. The first body is a PNG
        // plus 300000 zero bytes, more than the third value. The second never completes. TearDown
        // puts back the larger values.
        setPictureDownloadLimits(1000, 1500, 200000);
        // Builds a complete HTTP/1.0 answer whose Content-Length matches the body. For example,
        // "200 OK" with a 5-byte body gives "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n"
        // followed by the five bytes.
        auto answer = [](const std::string &status, const QByteArray &body) {
            return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size())
                    + "\r\n\r\n" + body.toStdString();
        };
        const QByteArray png = picture("PNG", Qt::blue);
        server.route("/logo.png", [=](const auto &, auto &c) { c.send(answer("200 OK", png)); });
        // A 404 whose body is over 300 bytes of HTML: a failure status with content must not
        // become a picture.
        server.route("/fehlt.png", [=](const auto &, auto &c) {
            c.send(answer(
                    "404 Not Found", "<html><body>" + QByteArray(300, 'x') + "</body></html>"));
        });
        // Status 200 with a text body: the status alone must not make the body a picture.
        server.route("/text.png", [=](const auto &, auto &c) {
            c.send(answer("200 OK", "Kein Bild, nur Text. " + QByteArray(200, 't')));
        });
        server.route("/riesig.png", [=](const auto &, auto &c) {
            c.send(answer("200 OK", png + QByteArray(300000, 0)));
        });
        // Announces 5000 bytes but sends only the head and four bytes. hold keeps the connection
        // open, so the fetch can end only through a limit, not because the server closes.
        server.route("/haengt.png", [](const auto &, auto &c) {
            c.send("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n\x89PNG");
            c.hold();
        });
        // The trailing slash matters: fetchedPicturePath builds the picture's path from this
        // folder.
        folder = dir.path() + u'/';
    }
    void TearDown() override { setPictureDownloadLimits(10000, 30000, 5 * 1024 * 1024); }
    QString url(const char *path) const { return QString::fromStdString(server.url(path)); }
    // Returns empty bytes when the file cannot be opened, so a missing picture compares unequal to
    // the expected PNG.
    QByteArray fetched() const
    {
        QFile f(fetchedPicturePath(folder));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    test::FixtureServer server;
    QTemporaryDir dir;
    QString folder;
};

// A good fetch stores the server's bytes unchanged, so the PNG ends up in bild.jpeg and still
// loads because content decides the format. Each failed fetch afterwards must leave that earlier
// file byte for byte.
TEST_F(WebPictures, OnlyAPictureBecomesBildJpeg)
{
    ASSERT_TRUE(FetchStationPicture(url("/logo.png"), folder));
    EXPECT_EQ(fetched(), picture("PNG", Qt::blue));
    QString error;
    const std::optional<QImage> shown = LoadPictureFile(fetchedPicturePath(folder), &error);
    ASSERT_TRUE(shown.has_value()) << error.toStdString() << " (a PNG in bild.jpeg)";
    EXPECT_EQ(shown->pixelColor(1, 1), QColor(Qt::blue));

    for (const char *bad : { "/fehlt.png", "/text.png", "/riesig.png", "/haengt.png" }) {
        EXPECT_FALSE(FetchStationPicture(url(bad), folder)) << bad;
        EXPECT_EQ(fetched(), picture("PNG", Qt::blue)) << bad << ": bild.jpeg stays as it was";
    }
    EXPECT_FALSE(FetchStationPicture(dir.filePath(u"lokal.png"_s), folder)) << "a local file";
}

// Two requests per address reach the server once each, so a failed address is remembered as well
// as a successful one.
TEST_F(WebPictures, AnAddressIsFetchedOncePerRun)
{
    ASSERT_TRUE(downloadStationPicture(url("/logo.png")).has_value());
    ASSERT_TRUE(downloadStationPicture(url("/logo.png")).has_value());
    EXPECT_FALSE(downloadStationPicture(url("/fehlt.png")).has_value());
    EXPECT_FALSE(downloadStationPicture(url("/fehlt.png")).has_value());
    EXPECT_EQ(server.hits("/logo.png"), 1);
    EXPECT_EQ(server.hits("/fehlt.png"), 1);
}

// previewPicture shows the web picture when it can get one. Otherwise it shows the file at
// fallback: for a 404 address, a local file that does not exist, and an empty source.
TEST_F(WebPictures, PreviewFallsBackToTheProgramsPicture)
{
    const QString fallback = dir.filePath(u"icon.png"_s);
    QFile icon(fallback);
    icon.open(QIODevice::WriteOnly);
    icon.write(picture("PNG", Qt::green));
    icon.close();
    EXPECT_EQ(
            previewPicture(url("/logo.png"), folder, fallback).pixelColor(0, 0), QColor(Qt::blue));
    for (const QString &source : { url("/fehlt.png"), dir.filePath(u"nichts.png"_s), QString() })
        EXPECT_EQ(previewPicture(source, folder, fallback).pixelColor(0, 0), QColor(Qt::green))
                << source.toStdString();
}

// The two answers may arrive in either order and in separate event-loop turns, so a second wait
// runs if the first saw only one. Results are keyed by the token in argument 0, with success in
// argument 2.
TEST_F(WebPictures, TheLoaderAnswersOnTheGuiThreadWithItsToken)
{
    StationPictureLoader loader;
    QSignalSpy spy(&loader, &StationPictureLoader::fetched);
    loader.fetch(url("/logo.png"), 7);
    loader.fetch(url("/fehlt.png"), 8);
    ASSERT_TRUE(spy.wait(5000));
    if (spy.size() < 2) {
        ASSERT_TRUE(spy.wait(5000));
    }
    QMap<quint64, bool> ok;
    for (const QList<QVariant> &args : spy)
        ok.insert(args.at(0).toULongLong(), args.at(2).toBool());
    EXPECT_EQ(ok, (QMap<quint64, bool> { { 7, true }, { 8, false } }));
    loader.fetch(url("/haengt.png"), 9); // still running when the loader goes: ended, joined
}

} // namespace
