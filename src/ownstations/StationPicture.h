#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>
#include <optional>

// Station pictures: where SenderBild names a local file or a web address, a picture is
// fetched into "bild.jpeg" in the data folder (web) or read from the file, by the type
// its name ends in, with German error texts.

// The status texts of the picture decoder's failures (1..20; others empty).
QString pictureStatusText(int status);

// Reads a picture file. An empty name gives an empty picture and no error; otherwise
// nothing and an error text when the name is too short, the file is missing or under
// 10 bytes, its type is not supported or it cannot be decoded.
std::optional<QImage> LoadPictureFile(const QString &fileName, QString *error);

// The endings whose files can be read (lower case, with the dot).
QStringList supportedPictureEndings();

// The bytes of a web picture, fetched once per address and run: later calls for the
// same address answer from memory. Only an answer with status 200 whose body is a
// picture counts; anything else gives nothing. Blocking; any thread. A download ended
// through `cancel` gives nothing and is not remembered.
std::optional<QByteArray> downloadStationPicture(
        const QString &source, const std::atomic<bool> *cancel = nullptr);

// How long a picture download may take and how big it may be (tests shorten them).
void setPictureDownloadLimits(int connectTimeoutMs, int totalTimeoutMs, qint64 maxBytes);
// Forgets the pictures fetched so far (tests).
void clearPictureCache();

// Whether the source names a web address (http or https), not a local file.
bool isWebPicture(const QString &source);

// Fetches a web picture into "bild.jpeg" in the data folder (left alone when it already
// holds these bytes). True: "bild.jpeg" holds the picture; false: the source is to be
// read as a local file. The window keeps painting during the download.
bool FetchStationPicture(const QString &source, const QString &dataFolder);

// "bild.jpeg" in the data folder.
QString fetchedPicturePath(const QString &dataFolder);
// Writes the bytes into "bild.jpeg" unless it already holds exactly them.
bool storeFetchedPicture(const QByteArray &bytes, const QString &dataFolder);

// What a preview shows: the fetched picture, else the source as a local file, else
// the fallback picture ("icon.png"), also when no picture is named. Errors are not
// reported.
QImage previewPicture(const QString &source, const QString &dataFolder, const QString &fallback);
