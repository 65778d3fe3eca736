// The whole host process on a demo installation of 2,000 major and 20,000 mid categories,
// from its start to the main window mapped on the X display, with forced writes on (as a
// database is created) next to the same installation with them off; and, on an installation
// of ASCII texts alone, brisolt-host next to a plain Qt program showing the same form through
// Qt's SQL module (qtwindow_peer). Each run starts the program, waits for the window's
// MapNotify and closes it through WM_DELETE_WINDOW (the close, untimed). Needs an X display
// without a window manager (perf.sh starts Xvfb).
// Then the same installation with its database on a Firebird server, the entry's Database
// pointing through a link that delays each byte 10 ms each way, the link's round trips
// counted per start (the server of FBTEST_*, else one started for the run).
//   hoststart_bench --rounds=N [--rounds_out=FILE]
#include "Demo.h"
#include "NetServer.h"
#include "Rounds.h"
#include "TestEnv.h"
#include "platform/core/Errors.h"
#include "platform/sql/Connection.h"
#include "platform/sql/CreateDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <firebird/Interface.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

// Times a program's start up to its titled window by running it as a child process against two
// prepared installations. main builds both directories, shuts down the engine in its own process,
// then opens one X connection and publishes it and the installations through namespace-scope
// pointers, which HostStart reads. In each run start spawns the child and blocks until the window
// is mapped, leaving pid and window in the Installation; finish uses those two values to close the
// window and reap the process. Both installations must be prepared before stopEngine, and start
// must come before finish.
extern char** environ;

namespace {

constexpr int kRoots = 2000;
constexpr int kChildren = 10;
const char kTitle[] = "商品分類設置";

enum class Text { Chinese, Ascii };

// The demo's own rows and kRoots major categories with kChildren mid categories each.
void addCategories(const QString& database, Text text = Text::Chinese) {
    const bool ascii = text == Text::Ascii;
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    p.database = database;
    plat::Connection c;
    c.open(p);
    const QString dep = c.select(QStringLiteral("SELECT FIRST 1 PD_DEPID FROM prod_depart"), {}).rows.value(0).value(0).toString();
    plat::Transaction t = c.begin();
    for (int i = 0; i < kRoots; ++i) {
        const QString top = QStringLiteral("B%1").arg(i, 4, 10, QLatin1Char('0'));
        c.execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID) "
                                 "VALUES (?, ?, 'Y', 1, ?)"),
                  {top, (ascii ? QStringLiteral("Major%1") : QStringLiteral("大類%1")).arg(i), dep}, &t);
        for (int j = 0; j < kChildren; ++j)
            c.execute(QStringLiteral("INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID) "
                                     "VALUES (?, ?, 'Y', 1, ?)"),
                      {top + QStringLiteral("-%1").arg(j, 2, 10, QLatin1Char('0')),
                       (ascii ? QStringLiteral("Mid%1") : QStringLiteral("中分類%1")).arg(j), top},
                      &t);
    }
    t.commit();
}

// Forced writes are a setting of the database file, changed by an attachment that asks.
void setForcedWrites(const QString& database, bool on) {
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper s(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&s, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&s, isc_dpb_user_name, "SYSDBA");
    // Engine12 is the embedded provider, so the attachment opens the file within this process
    // instead of going through a server.
    dpb->insertString(&s, isc_dpb_config, "Providers=Engine12");
    dpb->insertInt(&s, isc_dpb_force_write, on ? 1 : 0);
    IProvider* prov = master->getDispatcher();
    IAttachment* att = prov->attachDatabase(&s, database.toLocal8Bit().constData(), dpb->getBufferLength(&s),
                                            dpb->getBuffer(&s));
    // A successful detach also releases the attachment interface, which is why att gets no release
    // of its own while prov does.
    att->detach(&s);
    dpb->dispose();
    prov->release();
    s.dispose();
}

// Nothing of this process may hold the files when a host opens them.
void stopEngine() {
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IProvider* prov = master->getDispatcher();
    Firebird::ThrowStatusWrapper s(master->getStatus());
    prov->shutdown(&s, 0, fb_shutrsn_app_stopped);
    prov->release();
    s.dispose();
}

// Holds one X connection for the whole benchmark, used both to see windows appear and to ask them
// to close.
class Display {
public:
    Display() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) throw std::runtime_error("no X display (DISPLAY)");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        // Substructure events on the root report the mapping of its direct children. Without a
        // window manager nothing reparents the host's window, so it stays such a child and its id
        // is the one in the event.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        utf8_ = atom("UTF8_STRING");
        netName_ = atom("_NET_WM_NAME");
        protocols_ = atom("WM_PROTOCOLS");
        deleteWindow_ = atom("WM_DELETE_WINDOW");
        xcb_flush(c_);
    }
    ~Display() { xcb_disconnect(c_); }

    // The next top-level window mapped with the title; 0 when the process ended first.
    xcb_window_t waitForMap(pid_t pid) {
        for (;;) {
            // Polling rather than blocking lets the loop also notice a child that dies without
            // showing a window. Events left from the previous run are read here too; a window
            // already destroyed yields an empty title and is passed over.
            xcb_generic_event_t* e = xcb_poll_for_event(c_);
            if (!e) {
                int status;
                // A match also reaps the child, so its pid must not be waited for or signalled
                // afterwards.
                if (waitpid(pid, &status, WNOHANG) == pid) return 0;
                // The pause bounds the resolution of the measurement: a map can be noticed some
                // 200 microseconds late, or more if the scheduler delays the wakeup.
                usleep(200);
                continue;
            }
            // The top bit marks events sent by another client, so it is masked off: 0x93 & 0x7f is
            // 0x13, or 19, which is MapNotify. The window id is copied out before the event is
            // freed.
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t w = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
            std::free(e);
            if (mapped && title(w).contains(QString::fromUtf8(kTitle))) return w;
        }
    }

    void close(xcb_window_t w) {
        xcb_client_message_event_t ev = {};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = protocols_;
        ev.data.data32[0] = deleteWindow_;
        ev.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window, here the host.
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
    }

private:
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if it does not exist yet, so the ids are valid
        // even before any host has run.
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    QString title(xcb_window_t w) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, netName_, utf8_, 0, 256), nullptr);
        QString t;
        if (r) t = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
        std::free(r);
        return t;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_atom_t utf8_ = 0, netName_ = 0, protocols_ = 0, deleteWindow_ = 0;
};

struct Installation {
    QString dir, host;
    QStringList args;
    pid_t pid = 0;
    xcb_window_t window = 0;
};

void start(Display& x, Installation& in) {
    // No engine folders: the library picks this user's, as under any host.
    QByteArray platform = "QT_QPA_PLATFORM=xcb";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "FIREBIRD_", 9) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
            std::strncmp(*e, "BRISOLT_CONNECTIONS=", 20) != 0)
            env.push_back(*e);
    env.push_back(platform.data());
    env.push_back(nullptr);
    QByteArray exe = in.host.toLocal8Bit();
    std::vector<QByteArray> args{exe};
    for (const QString& a : in.args) args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&in.pid, exe.constData(), &quiet, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&quiet);
    if (failed) throw std::runtime_error("cannot start " + exe.toStdString());
    in.window = x.waitForMap(in.pid);
    if (!in.window) throw std::runtime_error(exe.toStdString() + " ended before its window showed");
}

void finish(Display& x, Installation& in) {
    x.close(in.window);
    QElapsedTimer t;
    t.start();
    int status = 0;
    while (waitpid(in.pid, &status, WNOHANG) != in.pid) {
        if (t.elapsed() > 30000) {
            kill(in.pid, SIGKILL);
            waitpid(in.pid, &status, 0);
            throw std::runtime_error(in.host.toStdString() + " did not close");
        }
        usleep(1000);
    }
}

Installation prepare(const QString& name, bool forced) {
    Installation in;
    in.dir = testenv::scratchDir() + QLatin1Char('/') + name;
    QDir(in.dir).removeRecursively();
    in.host = demo::prepare(in.dir, QStringLiteral(BRISOLT_HOST_PATH), QStringLiteral(BRISOLT_LIBRARY_PATH));
    // From here on dir is the directory of the host executable, where demo.fdb and the firebird
    // directories are looked up.
    in.dir = QFileInfo(in.host).absolutePath();
    const QString db = in.dir + QStringLiteral("/demo.fdb");
    addCategories(db);
    setForcedWrites(db, forced);
    return in;
}

// The demo installation's layout (host, library, rights, connection store) over a database of
// ASCII texts alone, made before the demo would seed its own; forced writes on.
Installation prepareAscii(const QString& name) {
    const QString dir = testenv::scratchDir() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    p.database = QFileInfo(dir).canonicalFilePath() + QStringLiteral("/demo.fdb");
    QFile schema(QStringLiteral(":/host/schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) throw std::runtime_error("no schema resource");
    plat::createDatabase(p, QString::fromUtf8(schema.readAll()));
    {
        plat::Connection c;
        c.open(p);
        plat::Transaction t = c.begin();
        for (int d = 1; d <= 3; ++d)
            c.execute(QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)"),
                      {QStringLiteral("D%1").arg(d, 2, 10, QLatin1Char('0')), QStringLiteral("Dept%1").arg(d),
                       QStringLiteral("2026/12/01")},
                      &t);
        c.execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES (?, ?, ?)"),
                  {QStringLiteral("Demo shop"), QStringLiteral("0"), QStringLiteral("0")}, &t);
        t.commit();
    }
    Installation in;
    in.host = demo::prepare(dir, QStringLiteral(BRISOLT_HOST_PATH), QStringLiteral(BRISOLT_LIBRARY_PATH));
    in.dir = QFileInfo(in.host).absolutePath();
    addCategories(p.database, Text::Ascii);
    return in;
}

// The link the networked installation's entry goes through.
constexpr int kDelayMs = 10;

// The installation's database moved onto the server (owned as the server's data folder is,
// as the server may run as another user), its entry pointing there through the link.
void moveToServer(Installation& in, const QString& name) {
    benchnet::Server& server = benchnet::server();
    const QString target = server.dataDir() + QStringLiteral("/%1-%2.fdb").arg(name).arg(QCoreApplication::applicationPid());
    QFile::remove(target);
    if (!QFile::copy(in.dir + QStringLiteral("/demo.fdb"), target)) throw std::runtime_error("cannot copy the database");
    struct stat owner;
    if (::stat(server.dataDir().toLocal8Bit().constData(), &owner) == 0 &&
        ::chown(target.toLocal8Bit().constData(), owner.st_uid, owner.st_gid) != 0)
        throw std::runtime_error("cannot give the database to the server's user");
    ::chmod(target.toLocal8Bit().constData(), 0660);
    const benchnet::Link& link = benchnet::link(kDelayMs);
    QFile store(in.dir + QStringLiteral("/connections.ini"));
    if (!store.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write the store");
    store.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    store.write(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/%1:%2\nUser_Name=SYSDBA\nPassword=\"%3\"\nLockTimeout=10\n")
                    .arg(link.proxy->port())
                    .arg(target, QString(server.password()).replace(QLatin1Char('"'), QStringLiteral("\"\"")))
                    .toUtf8());
}

Display* display = nullptr;
Installation* forcedOn = nullptr;
Installation* forcedOff = nullptr;
Installation* networked = nullptr;
Installation* asciiOurs = nullptr;
Installation* asciiQt = nullptr;

void HostStart() {
    Display& x = *display;
    rounds::compare(QStringLiteral("hoststart"), QString::number(kRoots),
        {{QStringLiteral("forced"), [&] { start(x, *forcedOn); }, [&] { finish(x, *forcedOn); }},
         {QStringLiteral("unforced"), [&] { start(x, *forcedOff); }, [&] { finish(x, *forcedOff); }}});
    // The same row of the table: ours / qt on one database of ASCII texts.
    rounds::compare(QStringLiteral("hoststart"), QString::number(kRoots),
        {{QStringLiteral("ours"), [&] { start(x, *asciiOurs); }, [&] { finish(x, *asciiOurs); }},
         {QStringLiteral("qt"), [&] { start(x, *asciiQt); }, [&] { finish(x, *asciiQt); }}});
}
BENCH_ROUNDS(HostStart);

// A start costs a connect and the window's reads over the link: few rounds.
void HostStartNetwork() {
    Display& x = *display;
    const benchnet::Link& link = benchnet::link(kDelayMs);
    rounds::Peer ours{QStringLiteral("ours"), [&] {
                          link.reset();
                          start(x, *networked);
                      }, [&] { finish(x, *networked); }};
    ours.counted = [&link] { return link.turns(); };
    rounds::compare(QStringLiteral("hoststart-net"), QStringLiteral("%1 / %2").arg(kRoots).arg(link.name()), {ours}, 0, 1);
}
BENCH_ROUNDS(HostStartNetwork);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QCoreApplication app(argc, argv);
    try {
        Installation forced = prepare(QStringLiteral("hoststart-forced"), true);
        Installation unforced = prepare(QStringLiteral("hoststart-unforced"), false);
        Installation overLink = prepare(QStringLiteral("hoststart-net"), true);
        Installation ascii = prepareAscii(QStringLiteral("hoststart-ascii"));
        Installation peer = ascii;
        peer.host = QStringLiteral(BRISOLT_QTPEER_PATH);
        peer.args = {ascii.dir + QStringLiteral("/demo.fdb")};
        stopEngine();
        moveToServer(overLink, QStringLiteral("hoststart"));
        networked = &overLink;
        Display x;
        display = &x;
        forcedOn = &forced;
        forcedOff = &unforced;
        asciiOurs = &ascii;
        asciiQt = &peer;
        if (!rounds::runIfAsked(argc, argv)) {
            std::fputs("usage: hoststart_bench --rounds=N [--rounds_out=FILE]\n", stderr);
            return 2;
        }
        return 0;
    } catch (const plat::PlatformError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
