// Builds the shipped station database (and the list-update file of the same
// catalogue) from the catalogue source, or extends the committed number map:
//   kestrune-mkcatalogue SOURCE.tsv OUT.ksl REVISION DATUM [--numbers MAP.tsv]
//                        [--listupdate listupdate.txt]
//   kestrune-mkcatalogue --update-numbers SOURCE.tsv MAP.tsv
#include "CatalogueConverter.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {

// Prints both command forms to stderr and returns 2, kept apart from 1, which main returns when
// the conversion itself fails.
int usage(QTextStream &err)
{
    err << "usage: kestrune-mkcatalogue SOURCE.tsv OUT.ksl REVISION DATUM [--numbers MAP.tsv]"
           " [--listupdate FILE]\n"
           "       kestrune-mkcatalogue --update-numbers SOURCE.tsv MAP.tsv\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // arguments() starts with the program name; removing it makes index 0 the first user argument.
    args.removeFirst();
    QTextStream err(stderr);
    QTextStream out(stdout);
    QString error;

    // value(0) gives an empty QString when there are no arguments, so a bare call falls through to
    // the build form and ends in usage on its positional count.
    if (args.value(0) == u"--update-numbers") {
        if (args.size() != 3)
            return usage(err);
        CatalogueConverter::NumbersReport report;
        if (!CatalogueConverter::updateNumbers(args.at(1), args.at(2), &report, &error)) {
            err << "kestrune-mkcatalogue: " << error << '\n';
            return 1;
        }
        out << report.added << " new stations";
        if (report.added > 0)
            out << " (numbers " << report.firstNew << " to " << report.firstNew + report.added - 1
                << ")";
        out << ", " << report.gone << " numbered stations no longer in the source\n";
        return 0;
    }

    CatalogueConverter::Options options;
    QStringList positional;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // A known option takes the next argument as its value, and ++i skips it; a trailing
        // --numbers without a value fails this test and is treated as an unknown option, giving
        // usage.
        if ((a == u"--numbers" || a == u"--listupdate") && i + 1 < args.size()) {
            (a == u"--numbers" ? options.numbersPath : options.listUpdatePath) = args.at(++i);
        } else if (a.startsWith(u"--")) {
            return usage(err);
        } else {
            positional << a;
        }
    }
    // Exactly four positionals, in order SOURCE, OUT, REVISION, DATUM; the options may stand
    // anywhere among them.
    if (positional.size() != 4)
        return usage(err);
    options.revision = positional.at(2);
    options.datum = positional.at(3);
    CatalogueConverter::Report report;
    if (!CatalogueConverter::build(positional.at(0), positional.at(1), options, &report, &error)) {
        err << "kestrune-mkcatalogue: " << error << '\n';
        return 1;
    }
    out << report.stations << " stations, " << report.skipped << " lines left out, " << report.gone
        << " numbers emptied\n";
    return 0;
}
