// The floor for an idle window: the plainest Qt Widgets program with a clock, a label
// whose text is set once a second. The peer benchmark measures it beside Kestrune's idle
// window, in the same run and on the same X server.
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel clock;
    clock.setWindowTitle(QStringLiteral("clock floor"));
    clock.setMinimumSize(200, 40);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &clock,
            [&] { clock.setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); });
    tick.start(1000);
    clock.show();
    return app.exec();
}
