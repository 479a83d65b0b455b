// Renders the program icon (an SVG) into the PNG sizes of the hicolor icon theme:
//   kestrune-render-icons ICON.svg OUTDIR NAME SIZE...
// writes OUTDIR/SIZExSIZE/apps/NAME.png for every SIZE. A build step, so that the
// package carries no PNG that could drift from the SVG it was drawn from.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // Painting an SVG without text into an image needs no GUI application, so the build
    // needs no display.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() < 5) {
        err << "usage: kestrune-render-icons ICON.svg OUTDIR NAME SIZE...\n";
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        err << "kestrune-render-icons: not a readable SVG: " << args.at(1) << '\n';
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size < 1 || size > 4096) {
            err << "kestrune-render-icons: not a size: " << args.at(i) << '\n';
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        image.setDotsPerMeterX(3780); // 96 dpi, the same in every build
        image.setDotsPerMeterY(3780);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            svg.render(&painter, QRectF(0, 0, size, size));
        }
        const QString folder = args.at(2) + u'/' + QString::number(size) + u'x'
                + QString::number(size) + u"/apps"_s;
        const QString file = folder + u'/' + args.at(3) + u".png"_s;
        if (!QDir().mkpath(folder) || !image.save(file, "PNG")) {
            err << "kestrune-render-icons: cannot write " << file << '\n';
            return 1;
        }
    }
    return 0;
}
