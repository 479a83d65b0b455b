// Times the station list as the user drives it, on the shipped catalogue: from a key
// release in the search box (two letters), from a filter choice and for the full list,
// until the list's model holds the new rows. Beside each figure stands the bare SQL
// time of the same statement in this run (baseline): SQLite stepping through the
// rows with the same text functions, without building list rows.
//
//   bench_station_list [catalogue.ksl] [runs]
#include "GermanText.h"
#include "MessageBox.h"
#include "StationListController.h"
#include "StationListModel.h"
#include "UserSettings.h"
#include "frmZarAridu.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

double medianMs(QList<double> v)
{
    // Same median rule: sorts a copy, takes index size/2 (the upper middle for an even count), and
    // gives 0 for an empty list.
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

double timeIt(int runs, const std::function<void()> &op)
{
    // The first call is untimed, so first-time set-up and a cold page cache stay out of the
    // median. With runs = 0 the result is 0, and only the warm-up runs.
    op(); // warm up
    QList<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        op();
        t << timer.nsecsElapsed() / 1e6;
    }
    return medianMs(t);
}

// Bare SQL: open, prepare, step every row, close; nothing is read out.
double bareSql(int runs, const QString &db, const QString &sql, const QString &bound, int *rows)
{
    // The UTF-8 conversions are done once, outside the timed lambda. They outlive timeIt because
    // the lambda captures them by reference.
    const QByteArray path = db.toUtf8(), text = sql.toUtf8(), value = bound.toUtf8();
    return timeIt(runs, [&] {
        sqlite3 *h = nullptr;
        // Open, registration and prepare lie inside the timed lambda, so each timed run pays the
        // full per-statement set-up.
        sqlite3_open_v2(path.constData(), &h, SQLITE_OPEN_READONLY, nullptr);
        // The statements use kfold and COLLATE GERMAN; registerWith runs before prepare so that
        // these names can resolve.
        GermanText::registerWith(h);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, nullptr);
        // Every placeholder gets the same value. The search has four placeholders, all bound to
        // "ra"; the other cases have none, so the loop does not run.
        for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i)
            sqlite3_bind_text(st, i, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        int n = 0;
        // Rows are only counted and no column is read, so this is the bare cost of stepping.
        while (sqlite3_step(st) == SQLITE_ROW)
            ++n;
        *rows = n;
        sqlite3_finalize(st);
        sqlite3_close(h);
    });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString catalogue = args.size() > 1 ? args.at(1) : QStringLiteral(KESTRUNE_DEFAULT_DB);
    const int runs = args.size() > 2 ? args.at(2).toInt() : 31;
    QTextStream out(stdout);

    // A temporary root with bin and docs directories. The catalogue is copied in as
    // bin/listdefault.ksl and handed to Form_Load, so the shipped file is never opened by the
    // window.
    QTemporaryDir root;
    QDir(root.path()).mkpath(u"bin"_s);
    QDir(root.path()).mkpath(u"docs"_s);
    QFile::copy(catalogue, root.filePath(u"bin/listdefault.ksl"_s));
    // The settings live in an INI file inside the temporary root, so the run starts from an empty
    // store and leaves the user's settings alone.
    QSettings store(root.filePath(u"s.conf"_s), QSettings::IniFormat);
    UserSettings settings(store);
    MessageBox::setHandler([](const MessageBox::Request &) { return MessageBox::kOk; });
    frmZarAridu window(settings);
    if (!window.Form_Load({ root.filePath(u"bin"_s), root.filePath(u"docs"_s), u"/usr/lib"_s,
                u"https://kestrune.example"_s, 0 })) {
        out << "start-up failed\n";
        return 1;
    }
    // The bare SQL opens the database path the window reports, so both sides read the same file.
    const QString db = window.paths().DbPath;
    StationListController *list = window.stationList();

    const QString cols = u"SELECT senderurl, sendername, nr, bitrate, land, genre, favorit, "
                         "beschreibung, bewertung FROM liste "_s;
    const QString byName = u" ORDER BY sendername COLLATE GERMAN, nr"_s;
    struct Case {
        QString name;
        std::function<void()> ui;
        QString sql;
        QString bound;
    };
    const QList<Case> cases = {
        { u"search \"ra\" (key release)"_s,
                [&] {
                    // The search box is made the active control before its text changes. Then the
                    // key-release handler is called directly.
                    list->setActiveFilterControl(u"suche"_s);
                    window.txtSuche()->setText(u"ra"_s);
                    list->txtSuche_KeyUp();
                },
                cols
                        + u"WHERE instr(kfold(sendername), ?) > 0 OR instr(kfold(genre), ?) > 0 OR "
                          "instr(kfold(ort), ?) > 0 OR instr(kfold(beschreibung), ?) > 0"_s
                        + byName,
                u"ra"_s },
        { u"filter Bitrate > 127"_s,
                [&] {
                    list->setActiveFilterControl(QString()); // back to the neutral text unseen
                    // Setting the neutral text while no control is active, then making filtern
                    // active, means the filter text really changes on every run, including the
                    // first timed run after the warm-up.
                    window.cboFiltern()->setEditText(u"Filtern"_s);
                    list->setActiveFilterControl(u"filtern"_s);
                    window.cboFiltern()->setEditText(u"Bitrate > 127"_s);
                },
                cols + u"WHERE bitrate > '127'"_s + byName, QString() },
        { u"full list"_s, [&] { list->FillStationList(); },
                cols + u"WHERE sendername <> ''"_s + byName, QString() },
    };

    out << "Station list on " << catalogue << ", median of " << runs << " runs\n";
    out << u"%1 %2 %3 %4 %5\n"_s.arg(u"action"_s, -28)
                    .arg(u"list ms"_s, 9)
                    .arg(u"bare SQL ms"_s, 12)
                    .arg(u"ratio"_s, 6)
                    .arg(u"rows"_s, 6);
    for (const Case &c : cases) {
        const double ui = timeIt(runs, c.ui);
        // The row count is read once, after the last timed run of this case.
        const int listed = list->model()->rowCount();
        int rows = 0;
        const double sql = bareSql(runs, db, c.sql, c.bound, &rows);
        out << u"%1 %2 %3 %4 %5\n"_s.arg(c.name, -28)
                        .arg(ui, 9, 'f', 2)
                        .arg(sql, 12, 'f', 2)
                        .arg(sql > 0 ? ui / sql : 0.0, 6, 'f', 2)
                        .arg(u"%1"_s.arg(listed), 6);
        // A line is added only when the model and the bare statement disagree on the row count.
        if (rows != listed)
            out << "  (bare SQL found " << rows << " rows)\n";
    }
    // The message-box handler is cleared before the window and the root are destroyed.
    MessageBox::setHandler({});
    return 0;
}
