// Stand-in for the sibling price program in the tests: a top-level window whose X11 class
// is "TFormGravane" (Qt names the WM_CLASS class part after the application). It writes
// its process id beside itself when a path is given, and quits after a minute at most.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication::setApplicationName(QStringLiteral("TFormGravane"));
    QApplication app(argc, argv);
    if (argc > 1) {
        QFile pid(QString::fromLocal8Bit(argv[1]));
        if (pid.open(QIODevice::WriteOnly)) pid.write(QByteArray::number(QApplication::applicationPid()));
    }
    QLabel w(QStringLiteral("價格處理"));
    w.setWindowTitle(QStringLiteral("價格處理"));
    w.resize(200, 80);
    w.show();
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
