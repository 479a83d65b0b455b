// Builds the shipped station database from the catalogue source:
//   kestrune-mkcatalogue SOURCE.tsv OUT.ksl REVISION DATUM
#include "CatalogueConverter.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 5) {
        err << "usage: kestrune-mkcatalogue SOURCE.tsv OUT.ksl REVISION DATUM\n";
        return 2;
    }
    CatalogueConverter::Report report;
    QString error;
    if (!CatalogueConverter::build(
                args.at(1), args.at(2), { args.at(3), args.at(4) }, &report, &error)) {
        err << "kestrune-mkcatalogue: " << error << '\n';
        return 1;
    }
    QTextStream(stdout) << report.stations << " stations, " << report.skipped
                        << " lines left out\n";
    return 0;
}
