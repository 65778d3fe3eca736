#include "TestEnv.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

namespace testenv {

static QTemporaryDir* scratch() {
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir(QDir::tempPath() + "/brisolt-test-XXXXXX");
        std::atexit([] { delete scratch(); });
        return d;
    }();
    return dir;
}

QString scratchDir() { return scratch()->path(); }

void prepareProcess() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString base = scratchDir();
    for (const char* var : {"FIREBIRD_LOCK", "FIREBIRD_TMP"}) {
        if (!qEnvironmentVariableIsSet(var)) {
            const QString d = base + "/" + QString::fromLatin1(var).toLower();
            QDir().mkpath(d);
            qputenv(var, d.toLocal8Bit());
        }
    }
}

} // namespace testenv
