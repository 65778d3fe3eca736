// The stand-in for the back-office program: loads libBrisolt, calls ShowForm on its own
// (only) thread and prints the result. With --demo DIR it first prepares a complete demo
// installation in DIR and then runs the copy of itself that lies there, because the
// library finds Power.dat and the connection store in the folder of the running host.
// With --check it checks the installation instead of opening the window.
#include "Check.h"
#include "Demo.h"
#include "Upgrade.h"

#include "platform/core/Errors.h"
#include "platform/sql/EngineFolders.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

QString selfExe() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }
QString selfDir() { return QFileInfo(selfExe()).absolutePath(); }

// Beside the host first (a demo installation), then the one installed with the host, else
// the library of the build.
QString findLibrary(const QString& given) {
    if (!given.isEmpty()) return given;
    const QString beside = selfDir() + QStringLiteral("/libBrisolt.so");
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = selfDir() + QStringLiteral("/" BRISOLT_INSTALLED_LIBRARY);
    if (QFileInfo::exists(installed)) return QFileInfo(installed).canonicalFilePath();
    return QStringLiteral(BRISOLT_LIBRARY_PATH);
}

bool haveDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Asked for (--help): on stdout, exit 0; after an option it does not know: on stderr, exit 2.
int usage(std::FILE* out = stderr) {
    std::fputs("usage: brisolt-host [--lib LIBRARY]\n"
               "       brisolt-host --check\n"
               "       brisolt-host --demo DIR [--lib LIBRARY] [--check]\n"
               "       brisolt-host --create-database PATH|HOST/PORT:PATH [--demo]\n"
               "       brisolt-host --upgrade [--yes]\n"
               "       brisolt-host --help | --version\n"
               "Runs the product category settings window of libBrisolt and prints what ShowForm\n"
               "returned. --check checks the installation beside the host instead (connection\n"
               "store, database, tables, rights file, display, font, price program), one line\n"
               "each, and exits 0 only when nothing failed. --demo prepares a demo installation\n"
               "in DIR (database, rights file, connection entry \"Tevrin\", a copy of the host and\n"
               "the library) and runs it, or with --check checks it.\n"
               "--create-database makes a new database with the window's tables and indexes\n"
               "(--demo: and the demo data). --upgrade gives the database of the entry \"Tevrin\"\n"
               "what --check finds missing: it prints the statements and runs them on --yes or\n"
               "when answered y. Both connect as ISC_USER with ISC_PASSWORD when ISC_USER is set\n"
               "(--create-database: else as SYSDBA).\n",
               out);
    return out == stdout ? 0 : 2;
}

int run(const QString& library) {
    if (!haveDisplay()) {
        std::fputs("brisolt-host: no display. Set DISPLAY to an X server (for example one started\n"
                   "with \"Xvfb :99 &\" and DISPLAY=:99), or QT_QPA_PLATFORM=offscreen to run unseen.\n",
                   stderr);
        return 3;
    }
    void* lib = dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "brisolt-host: cannot load %s: %s\n", qPrintable(library), dlerror());
        return 4;
    }
    using ShowFormFn = int32_t (*)(void);
    auto showForm = reinterpret_cast<ShowFormFn>(dlsym(lib, "ShowForm"));
    if (!showForm) {
        std::fprintf(stderr, "brisolt-host: %s has no ShowForm\n", qPrintable(library));
        return 4;
    }
    const int32_t result = showForm();
    std::printf("ShowForm returned %d\n", int(result));
    std::fflush(stdout);
    // The library keeps its toolkit objects for the life of the process: leave without
    // unloading it.
    std::_Exit(0);
}

// The embedded engine catches SIGINT and SIGTERM for its own shutdown and the process
// would then go on with a dead database: the host ends on them instead. They are blocked
// before any other thread exists, so only the waiting thread ever receives them.
void endOnTerminationSignals() {
    static sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([] {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) std::_Exit(128 + sig);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    endOnTerminationSignals();
    QString demoDir, library, newDatabase;
    bool check = false, upgrade = false, yes = false, demoData = false;
    // With --create-database, --demo asks for the demo data and takes no folder.
    bool creating = false;
    for (int i = 1; i < argc; ++i) creating = creating || QByteArray(argv[i]) == "--create-database";
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--help") return usage(stdout);
        if (a == "--version") {
            std::puts("brisolt-host " BRISOLT_VERSION);
            return 0;
        }
        if (a == "--create-database" && i + 1 < argc && newDatabase.isEmpty())
            newDatabase = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--demo" && creating) demoData = true;
        else if (a == "--upgrade") upgrade = true;
        else if (a == "--yes") yes = true;
        else if (a == "--demo" && i + 1 < argc) demoDir = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--lib" && i + 1 < argc) library = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--check") check = true;
        else return usage();
    }
    if (creating || upgrade) {
        if (creating == upgrade || newDatabase.isEmpty() == creating || check || !demoDir.isEmpty() ||
            !library.isEmpty() || (yes && !upgrade))
            return usage();
        std::_Exit(creating ? upgrade::createDatabase(newDatabase, demoData) : upgrade::upgrade(yes));
    }
    if (yes) return usage();
    if (check && demoDir.isEmpty()) {
        if (!library.isEmpty()) return usage();
        std::_Exit(check::run());   // the embedded engine's threads are not waited for
    }
    library = findLibrary(library);

    if (!demoDir.isEmpty()) {
        QString host;
        try {
            host = demo::prepare(demoDir, selfExe(), library);
        } catch (const plat::PlatformError& e) {
            std::fprintf(stderr, "brisolt-host: demo installation failed: %s\n", e.what());
            return 1;
        }
        const QString dir = QFileInfo(host).absolutePath();
        std::printf("Demo installation ready in %s\n", qPrintable(dir));
        std::fflush(stdout);
        qputenv("BRISOLT_CONNECTIONS", (dir + QStringLiteral("/connections.ini")).toLocal8Bit());
        // The installation runs as under any host: the engine folders the library chose for
        // the preparation are its own choice again, not the host's.
        const plat::EngineFolders& folders = plat::useEngineFolders();
        for (const plat::EngineFolder* f : {&folders.lock, &folders.tmp})
            if (!f->fromHost) unsetenv(f->variable);
        const QByteArray exe = host.toLocal8Bit();
        if (check) {
            char* args[] = {const_cast<char*>(exe.constData()), const_cast<char*>("--check"), nullptr};
            execv(exe.constData(), args);
        } else {
            if (!haveDisplay()) return run(QString());   // says there is no display
            const QByteArray lib = (dir + QStringLiteral("/libBrisolt.so")).toLocal8Bit();
            char* args[] = {const_cast<char*>(exe.constData()), const_cast<char*>("--lib"),
                            const_cast<char*>(lib.constData()), nullptr};
            execv(exe.constData(), args);
        }
        std::fprintf(stderr, "brisolt-host: cannot start %s: %s\n", exe.constData(), std::strerror(errno));
        return 1;
    }
    return run(library);
}
