/*
 * Reads station pictures from files and fetches them from the web. LoadPictureFile checks the
 * name, the file and its ending before decoding by content, and turns a reader failure into a text
 * through statusOf and pictureStatusText. downloadStationPicture keeps each settled answer,
 * picture or none, in one process-wide cache that also holds the download limits, all behind one
 * mutex. FetchStationPicture runs that download while the window paints and stores the bytes as
 * bild.jpeg. previewPicture chains these steps: the fetched file, else the source as a file, else
 * the fallback.
 */
#include "StationPicture.h"

#include "Downloads.h"
#include "HttpFetch.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QSaveFile>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMaxPictureBytes = 5 * 1024 * 1024;
// A first answer whose body is shorter than this counts as little or nothing having come, and only
// then does downloadStationPicture try a second time.
constexpr qsizetype kMinTextLength = 100;

// The decoder's status numbers the error texts are given for.
enum Status { InvalidParameter = 2, FileNotFound = 10, AccessDenied = 12, UnknownImageFormat = 13 };

// The family only decides which error text LoadPictureFile gives on failure, since both families
// are read through QImageReader.
enum class Loader { None, Classic, Decoder };

Loader loaderFor(const QString &fileName)
{
    const QString name = fileName.toLower();
    // Small types the classic loader read (RLE bitmaps are read by their content).
    for (const char *ending : { ".bmp", ".dib", ".rle", ".ico", ".cur", ".emf", ".wmf" }) {
        if (name.endsWith(QLatin1StringView(ending)))
            return Loader::Classic;
    }
    for (const char *ending : { ".gif", ".png", ".tif", ".tiff", ".jpe", ".jpg", ".jpeg", ".jfif",
                 ".webp", ".svg" }) {
        if (name.endsWith(QLatin1StringView(ending)))
            return Loader::Decoder;
    }
    return Loader::None;
}

// Whether this machine's image plug-ins read the type the name ends in.
bool readable(const QString &fileName)
{
    // Only the suffix counts, so the file need not exist: "x.webp" is readable exactly when the
    // plug-ins list "webp".
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // Windows bitmaps under their other names, and the JPEG family, are read by content.
    static const QStringList byContent = { u"dib"_s, u"rle"_s, u"jpe"_s, u"jfif"_s };
    return byContent.contains(suffix) || formats.contains(suffix.toLatin1());
}

// Maps the reader's error onto the enum's status numbers. A device error on a readable file counts
// as a bad parameter, and on an unreadable one as denied access; any other error gives 0, whose
// text is empty.
int statusOf(QImageReader::ImageReaderError error, const QString &fileName)
{
    switch (error) {
    case QImageReader::FileNotFoundError: return FileNotFound;
    case QImageReader::DeviceError:
        return QFileInfo(fileName).isReadable() ? InvalidParameter : AccessDenied;
    case QImageReader::UnsupportedFormatError:
    case QImageReader::InvalidDataError: return UnknownImageFormat;
    default: return 0;
    }
}

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// Pictures fetched in this run, by address; nothing for an address that gave none.
struct Cache {
    std::mutex mutex;
    // A failed address maps to nothing rather than being absent, so it is not asked again until
    // clearPictureCache.
    QHash<QString, std::optional<QByteArray>> byUrl; // guarded by mutex
    // Connect timeout 10 s, total timeout 30 s, then the size cap: the order
    // setPictureDownloadLimits writes them in.
    HttpFetch::Limits limits { 10000, 30000, kMaxPictureBytes }; // guarded by mutex
};

Cache &cache()
{
    static Cache c;
    return c;
}

} // namespace

QString pictureStatusText(int status)
{
    // Indexed directly by status. The bound check below keeps the index inside the twenty-one
    // entries, and some numbers in range have an empty entry.
    static const char *const texts[] = { "", "fehlerhafte Initialisierung",
        "Ungeeigneter Parameter", "Speichermangel", "GDIPlus ist noch beschäftigt",
        "Buffer zu klein", "", "Windows32-Fehler", "Falscher interner Zustand",
        "Abbruch der Operation", "Datei nicht gefunden", "Wert-Überlauf", "Zugriff verweigert",
        "unbekanntes Bildformat", "", "", "", "GDIPlus-Version wird nicht unterstützt",
        "Keine GDIPlus-Verbindung", "Eigenschaft nicht gefunden",
        "Eigenschaft wird nicht unterstützt" };
    if (status < 1 || status > 20)
        return {};
    return QString::fromUtf8(texts[status]);
}

QStringList supportedPictureEndings()
{
    QStringList endings;
    for (const char *ending : { ".bmp", ".dib", ".rle", ".ico", ".cur", ".emf", ".wmf", ".gif",
                 ".png", ".tif", ".tiff", ".jpe", ".jpg", ".jpeg", ".jfif", ".webp", ".svg" }) {
        // A made-up name is enough, because readable looks only at the suffix.
        if (readable(u"x"_s + QLatin1StringView(ending)))
            endings << QLatin1StringView(ending);
    }
    return endings;
}

std::optional<QImage> LoadPictureFile(const QString &fileName, QString *error)
{
    error->clear();
    // Surrounding blanks are ignored. An empty name is no error and gives a null image, which
    // previewPicture replaces with the fallback.
    const QString name = fileName.trimmed();
    if (name.isEmpty())
        return QImage();
    // A name and a dotted ending need five characters: "a.png" passes, "x.jp" fails.
    if (name.size() < 5) {
        *error = u"Ungeeigneter Dateiname"_s;
        return std::nullopt;
    }
    const QFileInfo info(name);
    if (!info.exists() || info.isDir()) {
        *error = u"Datei nicht vorhanden/verfügbar"_s;
        return std::nullopt;
    }
    if (info.size() < 10) {
        *error = u"Leere Datei"_s;
        return std::nullopt;
    }
    const Loader loader = loaderFor(name);
    if (loader == Loader::None || !readable(name)) {
        *error = u"Bildformat wird nicht unterstützt"_s;
        return std::nullopt;
    }
    QImageReader reader(name);
    // The content decides: a PNG fetched into "bild.jpeg" is still a PNG.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (!image.isNull())
        return image;
    // The two families fail with different texts. The decoder's text gets the status text appended
    // after a line break, and that text is empty for status 0.
    if (loader == Loader::Classic)
        *error = u"Laden des Bildes scheitert (Loadpicture)"_s;
    else
        *error = u"Bitmap kann nicht aus Bild-Datei erstellt werden\r\n"_s
                + pictureStatusText(statusOf(reader.error(), name));
    return std::nullopt;
}

void setPictureDownloadLimits(int connectTimeoutMs, int totalTimeoutMs, qint64 maxBytes)
{
    const std::lock_guard lock(cache().mutex);
    cache().limits = { connectTimeoutMs, totalTimeoutMs, maxBytes };
}

void clearPictureCache()
{
    const std::lock_guard lock(cache().mutex);
    cache().byUrl.clear();
}

bool isWebPicture(const QString &source)
{
    const QString s = source.trimmed().toLower();
    return s.startsWith(u"http://") || s.startsWith(u"https://");
}

std::optional<QByteArray> downloadStationPicture(
        const QString &source, const std::atomic<bool> *cancel)
{
    const QString url = source.trimmed();
    {
        const std::lock_guard lock(cache().mutex);
        if (const auto it = cache().byUrl.constFind(url); it != cache().byUrl.constEnd())
            return *it;
    }
    HttpFetch::Limits limits;
    {
        const std::lock_guard lock(cache().mutex);
        limits = cache().limits;
    }
    limits.cancel = cancel;
    auto accept = [](const HttpFetch::Result &r) -> std::optional<QByteArray> {
        // An error page or anything else that is no picture never counts as one.
        if (r.ok() && r.body.size() >= 10 && !decode(r.body).isNull())
            return r.body;
        return std::nullopt;
    };
    HttpFetch::Result first = HttpFetch::get(url, limits);
    std::optional<QByteArray> bytes = accept(first);
    if (!bytes && first.body.size() < kMinTextLength && !(cancel && cancel->load())) {
        // Little or nothing came: the same place once more, through TLS.
        QString secure = url;
        secure.replace(u"http://"_s, u"https://"_s);
        bytes = accept(HttpFetch::get(secure, limits));
    }
    if (cancel && cancel->load())
        return std::nullopt; // not known: the next showing asks again
    const std::lock_guard lock(cache().mutex);
    cache().byUrl.insert(url, bytes);
    return bytes;
}

QString fetchedPicturePath(const QString &dataFolder)
{
    // The folder is joined as it stands, so it must end in a separator: "data/" gives
    // "data/bild.jpeg", while "data" gives "databild.jpeg".
    return dataFolder + u"bild.jpeg"_s;
}

bool storeFetchedPicture(const QByteArray &bytes, const QString &dataFolder)
{
    const QString path = fetchedPicturePath(dataFolder);
    QFile existing(path);
    // The size test comes first, so an existing file of another size is never read.
    if (existing.size() == bytes.size() && existing.open(QIODevice::ReadOnly)
            && existing.readAll() == bytes)
        return true;
    // QSaveFile writes to a temporary file and only commit replaces bild.jpeg, so a failed write
    // leaves the old picture in place.
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

bool FetchStationPicture(const QString &source, const QString &dataFolder)
{
    if (!isWebPicture(source))
        return false; // a local file: nothing to fetch
    const HttpFetch::Result r = HttpFetch::whileWindowPaints([&] {
        // Turns the optional into a Result the painting wrapper can carry back: status 200 with
        // the bytes, or a transfer failure.
        HttpFetch::Result result;
        if (const std::optional<QByteArray> bytes = downloadStationPicture(source)) {
            result.status = 200;
            result.body = *bytes;
        } else {
            result.failure = HttpFetch::Failure::Transfer;
        }
        return result;
    });
    return r.ok() && storeFetchedPicture(r.body, dataFolder);
}

QImage previewPicture(const QString &source, const QString &dataFolder, const QString &fallback)
{
    QString error;
    // When the fetch fails for a web address, the address itself goes to LoadPictureFile, which
    // finds no such file, so the fallback is shown.
    const QString file =
            FetchStationPicture(source, dataFolder) ? fetchedPicturePath(dataFolder) : source;
    // No picture named at all also shows the fallback: an empty box looks broken.
    if (const std::optional<QImage> image = LoadPictureFile(file, &error);
            image && !image->isNull())
        return *image;
    QString ignored;
    return LoadPictureFile(fallback, &ignored).value_or(QImage());
}
