// brisolt-host --check on a demo installation, whole and with one piece broken at a time:
// each broken piece must give exactly one FAIL line that names it, the exit code 1, and
// nothing else failing; a whole installation exits 0. No password ever reaches the output.
#include "Listeners.h"

#include <memory>
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/sql/Connection.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/core/Value.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <arpa/inet.h>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Output {
    int exitCode = -1;
    QString out, err;
    QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList failLines() const { return lines().filter(QRegularExpression(QStringLiteral("^FAIL "))); }
};

QProcessEnvironment childEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The installation's own engine folders and store, no display but the offscreen one.
    for (const char* name : {"BRISOLT_CONNECTIONS", "FIREBIRD_LOCK", "FIREBIRD_TMP", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

Output runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Output o;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        o.out = QStringLiteral("(timed out)");
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

void writeRights(const QString& path, const QVector<plat::RightsRecord>& records,
                 plat::PacketEncoding encoding = plat::PacketEncoding::Binary) {
    plat::writeDataPacketFile(path, plat::makeRightsPacket(records), encoding);
}

plat::RightsRecord rights(const char* form, int browse = 1) {
    plat::RightsRecord r;
    r.formName = QString::fromLatin1(form);
    r.browse = browse;
    return r;
}

// The demo installation, made once by the host itself and checked on the way.
class Demo {
public:
    static Demo& instance() {
        static Demo d;
        return d;
    }
    QString dir() const { return tmp_.path() + QStringLiteral("/demo"); }
    const Output& made() const { return made_; }

private:
    Demo() {
        made_ = runProgram(QStringLiteral(BRISOLT_HOST), {QStringLiteral("--demo"), dir(), QStringLiteral("--check")},
                           childEnvironment());
    }
    QTemporaryDir tmp_;
    Output made_;
};

// A copy of the demo installation that one case may break.
class Installation {
public:
    Installation() {
        const QString from = Demo::instance().dir();
        for (const char* f : {"brisolt-host", "libBrisolt.so", "demo.fdb", "Power.dat"}) {
            const QString name = QString::fromLatin1(f);
            if (!QFile::copy(from + QLatin1Char('/') + name, path(name))) ADD_FAILURE() << "cannot copy " << f;
        }
        QFile::setPermissions(path(QStringLiteral("brisolt-host")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(path(QStringLiteral("firebird/lock")));
        QDir().mkpath(path(QStringLiteral("firebird/tmp")));
        writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nSQLDialect=3\nLockTimeout=10\n")
                       .arg(path(QStringLiteral("demo.fdb"))));
    }
    QString dir() const { return tmp_.path(); }
    QString path(const QString& name) const { return tmp_.path() + QLatin1Char('/') + name; }
    void writeStore(const QString& text) { writeFile(path(QStringLiteral("connections.ini")), text.toUtf8()); }

    // DDL on the installation's database in a process of its own: the embedded engine lets
    // one process at a time open the file.
    void ddl(const QString& script) {
        writeFile(path(QStringLiteral("ddl.sql")), script.toUtf8());
        QProcessEnvironment env = childEnvironment();
        env.insert(QStringLiteral("FIREBIRD_LOCK"), path(QStringLiteral("firebird/lock")));
        env.insert(QStringLiteral("FIREBIRD_TMP"), path(QStringLiteral("firebird/tmp")));
        const Output o = runProgram(QStringLiteral(ISQL_PROGRAM),
                                    {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-u"),
                                     QStringLiteral("SYSDBA"), QStringLiteral("-i"), path(QStringLiteral("ddl.sql")),
                                     path(QStringLiteral("demo.fdb"))},
                                    env);
        ASSERT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
    }

    // A loopback port whose listener takes connections into its backlog and never answers.
    int silentListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "no loopback listener";
        return ntohs(a.sin_port);
    }
    // A server whose connection attempts go unanswered (its backlog full).
    int droppingListener() {
        dropping_ = std::make_unique<testenv::LoopbackListener>(testenv::LoopbackListener::Kind::Dropping);
        if (dropping_->port() == 0) ADD_FAILURE() << "no loopback listener with a full backlog";
        return dropping_->port();
    }
    ~Installation() {
        if (listener_ >= 0) ::close(listener_);
    }

    Output check(const QProcessEnvironment& env = childEnvironment()) const { return host({QStringLiteral("--check")}, env); }
    Output host(const QStringList& args, const QProcessEnvironment& env = childEnvironment()) const {
        return runProgram(path(QStringLiteral("brisolt-host")), args, env);
    }

private:
    QTemporaryDir tmp_;
    int listener_ = -1;
    std::unique_ptr<testenv::LoopbackListener> dropping_;
};

struct Case {
    const char* name;
    std::function<void(Installation&, QProcessEnvironment&)> breakIt;
    QStringList fails;     // each the start of exactly one FAIL line; no other FAIL line
    QStringList present;   // the start of some line ("DIR" stands for the installation)
};

// The password of a store, so the output can be searched for it.
QString passwordIn(const Installation& inst) {
    QFile f(inst.path(QStringLiteral("connections.ini")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(?m)^Password=(.+)$")).match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

void expectReport(const Installation& inst, const Output& o, const Case& c) {
    SCOPED_TRACE(c.name);
    const auto here = [&](QString s) { return s.replace(QStringLiteral("DIR"), inst.dir()); };
    const QString all = o.out + o.err;
    EXPECT_EQ(o.exitCode, c.fails.isEmpty() ? 0 : 1) << all.toStdString();
    const QStringList fails = o.failLines();
    EXPECT_EQ(fails.size(), c.fails.size()) << o.out.toStdString();
    for (const QString& f : c.fails)
        EXPECT_EQ(fails.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(here(f)))).size(), 1)
            << "no single line starting " << here(f).toStdString() << "\n" << o.out.toStdString();
    for (const QString& p : c.present)
        EXPECT_FALSE(o.lines().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(here(p)))).isEmpty())
            << "no line starting " << here(p).toStdString() << "\n" << o.out.toStdString();
    const QString password = passwordIn(inst);
    if (!password.isEmpty()) {
        EXPECT_FALSE(all.contains(password)) << "the password was printed";
    }
}

const QString DemoStore = QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nSQLDialect=3\n");

void withStore(Installation& i, const QString& text) { i.writeStore(text.arg(i.path(QStringLiteral("demo.fdb")))); }

const Case cases[] = {
    {"complete installation",
     [](Installation&, QProcessEnvironment&) {},
     {},
     {"OK   connection store: DIR/connections.ini (beside the host)",
      "OK   entry \"Tevrin\": Database=DIR/demo.fdb (embedded engine), User_Name=SYSDBA, Password not set, SQLDialect=3",
      "OK   embedded engine's folders: FIREBIRD_LOCK=", "OK   log: ",
      "OK   database: embedded engine reached in", "OK   table PROD_ITEM: all 34 columns",
      "OK   index for the tree: PROD_HIITEM_TOP on PROD_HIITEM.TOP_ITEMID",
      "OK   index for the grid: PROD_ITEM_GRP on PROD_ITEM.PD_GRPID",
      "OK   rights file: DIR/Power.dat, binary encoding, 1 record",
      "OK   rights of \"FormItemTree\": S_BROWSE=1 S_INSERT=1 S_EDIT=1 S_DELETE=1",
      "OK   display: Qt platform offscreen", "OK   font: \"細明體\" resolves to AR PL UMing",
      "NOTE price program: DIR/Gravane.exe not present", "Everything the window needs is in place."}},
    {"store named by BRISOLT_CONNECTIONS",
     [](Installation& i, QProcessEnvironment& env) {
         QDir().mkpath(i.path(QStringLiteral("etc")));
         QFile::rename(i.path(QStringLiteral("connections.ini")), i.path(QStringLiteral("etc/shop.ini")));
         env.insert(QStringLiteral("BRISOLT_CONNECTIONS"), i.path(QStringLiteral("etc/shop.ini")));
     },
     {},
     {"OK   connection store: DIR/etc/shop.ini (from BRISOLT_CONNECTIONS)", "OK   database: embedded engine"}},
    {"store with a password that others may read",
     [](Installation& i, QProcessEnvironment&) {
         withStore(i, QStringLiteral("[Tevrin]\nDatabase=%1\nPassword=Pw-readable-9090\n"));
         QFile::setPermissions(i.path(QStringLiteral("connections.ini")),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
     },
     {},
     {"NOTE connection store: DIR/connections.ini holds a password and other users may read it",
      "OK   database: embedded engine"}},
    {"no connection store",
     [](Installation& i, QProcessEnvironment&) { QFile::remove(i.path(QStringLiteral("connections.ini"))); },
     {"FAIL connection store: DIR/connections.ini (beside the host) does not exist"},
     {"SKIP entry \"Tevrin\"", "SKIP database", "SKIP tables", "OK   rights file", "OK   font"}},
    {"store without the entry",
     [](Installation& i, QProcessEnvironment&) { withStore(i, QStringLiteral("[Shop]\nDatabase=%1\n")); },
     {"FAIL entry \"Tevrin\": Connection 'Tevrin' not found"},
     {"SKIP database"}},
    {"entry without Database",
     [](Installation& i, QProcessEnvironment&) { i.writeStore(QStringLiteral("[Tevrin]\nUser_Name=SYSDBA\n")); },
     {"FAIL entry \"Tevrin\": Connection 'Tevrin' in the connection store"},
     {"SKIP database"}},
    {"entry with another dialect",
     [](Installation& i, QProcessEnvironment&) { withStore(i, QStringLiteral("[Tevrin]\nDatabase=%1\nSQLDialect=1\n")); },
     {"FAIL entry \"Tevrin\": Database=DIR/demo.fdb (embedded engine), User_Name=SYSDBA, Password not set, "
      "SQLDialect=1"},
     {}},
    {"server entry without a password",
     [](Installation& i, QProcessEnvironment&) {
         i.writeStore(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/3050:/srv/shop.fdb\nUser_Name=SHOP\n"));
     },
     {"FAIL entry \"Tevrin\": Database=127.0.0.1/3050:/srv/shop.fdb (server)"},
     {}},
    {"server unreachable",
     [](Installation& i, QProcessEnvironment&) {
         i.writeStore(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/1:/srv/shop.fdb\nUser_Name=SHOP\n"
                                     "Password=Pw-ne-montre-7731\n"));
     },
     {"FAIL database: Cannot connect to Tevrin (127.0.0.1/1:/srv/shop.fdb)"},
     {"OK   entry \"Tevrin\": Database=127.0.0.1/1:/srv/shop.fdb (server), User_Name=SHOP, Password set, "
      "SQLDialect=3, LockTimeout=10, ConnectTimeout=10",
      "SKIP tables"}},
    {"server that accepts and never answers",
     [](Installation& i, QProcessEnvironment&) {
         // Bound by ConnectTimeout: without it the client library waits three minutes, past
         // this test's own limit for the check.
         i.writeStore(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/%1:/srv/shop.fdb\nUser_Name=SHOP\n"
                                     "Password=Pw-silent-4242\nConnectTimeout=2\n")
                          .arg(i.silentListener()));
     },
     {"FAIL database: Cannot connect to Tevrin"},
     {"OK   entry \"Tevrin\": Database=127.0.0.1/", "SKIP tables"}},
    {"server that drops connection attempts",
     [](Installation& i, QProcessEnvironment&) {
         // Bound by ConnectTimeout as well: unbounded, the system's TCP retries take about two
         // minutes, past this test's own limit for the check.
         i.writeStore(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/%1:/srv/shop.fdb\nUser_Name=SHOP\n"
                                     "Password=Pw-dropped-5150\nConnectTimeout=2\n")
                          .arg(i.droppingListener()));
     },
     {"FAIL database: Cannot connect to Tevrin"},
     {"OK   entry \"Tevrin\": Database=127.0.0.1/", "SKIP tables"}},
    {"timeouts no shop means",
     [](Installation& i, QProcessEnvironment&) {
         i.writeStore(DemoStore.arg(i.path(QStringLiteral("demo.fdb"))) +
                      QStringLiteral("LockTimeout=2147483647\nStatementTimeout=3000000\n"));
     },
     {},
     {"NOTE entry \"Tevrin\": LockTimeout=2147483647 is past the longest bound of 32767 s",
      "NOTE entry \"Tevrin\": StatementTimeout=3000000 is past the longest bound of 32767 s",
      "OK   entry \"Tevrin\": Database=DIR/demo.fdb (embedded engine), User_Name=SYSDBA, Password not set, "
      "SQLDialect=3, LockTimeout=32767", "OK   database"}},
    {"database file missing",
     [](Installation& i, QProcessEnvironment&) { QFile::remove(i.path(QStringLiteral("demo.fdb"))); },
     {"FAIL database: Cannot connect to Tevrin (DIR/demo.fdb)"},
     {"SKIP tables"}},
    {"missing column",
     [](Installation& i, QProcessEnvironment&) { i.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP CHRCODE;\n")); },
     {"FAIL table PROD_ITEM: no column CHRCODE (a text of at least 10 bytes)"},
     {}},
    {"narrow column",
     [](Installation& i, QProcessEnvironment&) {
         i.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP PD_ITEMNAME;\n"
                              "ALTER TABLE PROD_ITEM ADD PD_ITEMNAME VARCHAR(8);\n"));
     },
     {"FAIL table PROD_ITEM: PD_ITEMNAME is VARCHAR(8): the window writes up to 20 bytes; "
      "ALTER TABLE PROD_ITEM ALTER PD_ITEMNAME TYPE VARCHAR(20)"},
     {}},
    {"text column where the window keeps a number",
     [](Installation& i, QProcessEnvironment&) {
         i.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP DEF_PROFIT;\n"
                              "ALTER TABLE PROD_ITEM ADD DEF_PROFIT VARCHAR(10);\n"));
     },
     {"FAIL table PROD_ITEM: DEF_PROFIT is VARCHAR(10): the window needs a number"},
     {}},
    {"column read by position moved",
     [](Installation& i, QProcessEnvironment&) {
         i.ddl(QStringLiteral("ALTER TABLE PROD_TOPITEM ALTER PD_DEPID POSITION 1;\n"));
     },
     {"FAIL table PROD_TOPITEM: the window reads columns by position and finds: TOP_ITEMID is column 2, not 1, "
      "TOP_ITEMNAME is column 3, not 2"},
     {}},
    {"missing table",
     [](Installation& i, QProcessEnvironment&) { i.ddl(QStringLiteral("DROP TABLE PUB_PARAM;\n")); },
     {"FAIL table PUB_PARAM: missing"},
     {}},
    {"no index for the tree",
     [](Installation& i, QProcessEnvironment&) { i.ddl(QStringLiteral("DROP INDEX PROD_HIITEM_TOP;\n")); },
     {"FAIL index for the tree: none on PROD_HIITEM.TOP_ITEMID; create it with: "
      "CREATE INDEX PROD_HIITEM_TOP ON PROD_HIITEM (TOP_ITEMID)"},
     {"OK   index for the grid"}},
    {"no index for the grid",
     [](Installation& i, QProcessEnvironment&) { i.ddl(QStringLiteral("DROP INDEX PROD_ITEM_GRP;\n")); },
     {"FAIL index for the grid: none on PROD_ITEM.PD_GRPID; create it with: "
      "CREATE INDEX PROD_ITEM_GRP ON PROD_ITEM (PD_GRPID)"},
     {"OK   index for the tree"}},
    {"inactive index",
     [](Installation& i, QProcessEnvironment&) { i.ddl(QStringLiteral("ALTER INDEX PROD_ITEM_GRP INACTIVE;\n")); },
     {"FAIL index for the grid: PROD_ITEM_GRP on PROD_ITEM.PD_GRPID is inactive; activate it with: "
      "ALTER INDEX PROD_ITEM_GRP ACTIVE"},
     {}},
    {"no rights file",
     [](Installation& i, QProcessEnvironment&) { QFile::remove(i.path(QStringLiteral("Power.dat"))); },
     {"FAIL rights file: DIR/Power.dat does not exist"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file unreadable",
     [](Installation& i, QProcessEnvironment&) {
         QFile::remove(i.path(QStringLiteral("Power.dat")));
         QDir().mkpath(i.path(QStringLiteral("Power.dat")));
     },
     {"FAIL rights file: Cannot"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file of garbage",
     [](Installation& i, QProcessEnvironment&) {
         writeFile(i.path(QStringLiteral("Power.dat")), "Form_name=FormItemTree S_BROWSE=1\n");
     },
     {"FAIL rights file: DIR/Power.dat: not a record-set file"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file cut short",
     [](Installation& i, QProcessEnvironment&) {
         QFile f(i.path(QStringLiteral("Power.dat")));
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_TRUE(f.resize(40));
     },
     {"FAIL rights file: DIR/Power.dat:"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file in XML",
     [](Installation& i, QProcessEnvironment&) {
         writeRights(i.path(QStringLiteral("Power.dat")), {rights("FormOther"), rights("FormItemTree")},
                     plat::PacketEncoding::Xml);
     },
     {},
     {"OK   rights file: DIR/Power.dat, XML encoding, 2 records", "OK   rights of \"FormItemTree\": S_BROWSE=1"}},
    {"no record for the window (only one differing in case)",
     [](Installation& i, QProcessEnvironment&) {
         writeRights(i.path(QStringLiteral("Power.dat")), {rights("formitemtree")});
     },
     {"FAIL rights of \"FormItemTree\": no record in Power.dat"},
     {"OK   rights file"}},
    {"browse right not granted",
     [](Installation& i, QProcessEnvironment&) {
         writeRights(i.path(QStringLiteral("Power.dat")), {rights("FormItemTree", 0), rights("FormItemTree", 1)});
     },
     {},
     {"NOTE rights of \"FormItemTree\": S_BROWSE=0 S_INSERT=1 S_EDIT=1 S_DELETE=1"}},
    // Over ssh: nothing fails for want of a display, the rest is checked all the same.
    {"no display",
     [](Installation&, QProcessEnvironment& env) { env.remove(QStringLiteral("QT_QPA_PLATFORM")); },
     {},
     {"NOTE display: no display (DISPLAY is not set): not checked here", "OK   font: \"細明體\" resolves to AR PL UMing",
      "OK   database: embedded engine reached in", "Everything the window needs is in place."}},
    {"no display and a broken piece",
     [](Installation& i, QProcessEnvironment& env) {
         env.remove(QStringLiteral("QT_QPA_PLATFORM"));
         QFile::remove(i.path(QStringLiteral("Power.dat")));
     },
     {"FAIL rights file: DIR/Power.dat does not exist"},
     {"NOTE display: no display"}},
    {"misspelt keys and a section in lower case",
     [](Installation& i, QProcessEnvironment&) {
         withStore(i, QStringLiteral("[tevrin]\nDatabase=%1\nuser_name=SYSDBA\nLockTimeOut=5\nPasword=Pw-misspelt-3131\n"));
     },
     {},
     {"WARN connection store: DIR/connections.ini, entry \"Tevrin\": unknown key Pasword, ignored; the keys are "
      "Database, User_Name, Password, SQLDialect, LockTimeout, ConnectTimeout, StatementTimeout, RoleName, WireCompression",
      "OK   entry \"Tevrin\": Database=DIR/demo.fdb (embedded engine), User_Name=SYSDBA, Password not set, SQLDialect=3, "
      "LockTimeout=5",
      "OK   database: embedded engine reached in"}},
    {"engine folders the host set to a folder that is not there",
     [](Installation& i, QProcessEnvironment& env) {
         env.insert(QStringLiteral("FIREBIRD_LOCK"), i.path(QStringLiteral("no-such/lock")));
     },
     {"FAIL embedded engine's folders: FIREBIRD_LOCK=DIR/no-such/lock (set by the host), FIREBIRD_TMP=",
      "FAIL database: Cannot connect to Tevrin"},
     {}},
    {"engine folders the host set",
     [](Installation& i, QProcessEnvironment& env) {
         env.insert(QStringLiteral("FIREBIRD_LOCK"), i.path(QStringLiteral("firebird/lock")));
         env.insert(QStringLiteral("FIREBIRD_TMP"), i.path(QStringLiteral("firebird/tmp")));
     },
     {},
     {"OK   embedded engine's folders: FIREBIRD_LOCK=DIR/firebird/lock (set by the host), "
      "FIREBIRD_TMP=DIR/firebird/tmp (set by the host)",
      "OK   database: embedded engine reached in"}},
    {"log named in a folder that is not there",
     [](Installation& i, QProcessEnvironment& env) {
         env.insert(QStringLiteral("BRISOLT_LOG"), i.path(QStringLiteral("no-such/brisolt.log")));
     },
     {},
     {"WARN log: DIR/no-such/brisolt.log (named by BRISOLT_LOG) cannot be written"}},
    {"log in the state folder",
     [](Installation& i, QProcessEnvironment& env) {
         env.remove(QStringLiteral("BRISOLT_LOG"));
         env.insert(QStringLiteral("XDG_STATE_HOME"), i.path(QStringLiteral("state")));
     },
     {},
     {QFileInfo::exists(QStringLiteral("/dev/log")) ? QStringLiteral("OK   log: the system log through syslog")
                                                     : QStringLiteral("OK   log: DIR/state/brisolt/brisolt.log (no system log "
                                                                      "listens on /dev/log)")}},
    {"display that does not answer",
     [](Installation&, QProcessEnvironment& env) {
         env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
         env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
     },
     {"FAIL display: cannot connect to the display :4711"},
     {"OK   font"}},
    {"no Ming face installed",
     [](Installation& i, QProcessEnvironment& env) {
         writeFile(i.path(QStringLiteral("fonts.conf")),
                   QStringLiteral("<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                                  "<cachedir>%1</cachedir></fontconfig>\n")
                       .arg(i.path(QStringLiteral("fontcache")))
                       .toUtf8());
         env.insert(QStringLiteral("FONTCONFIG_FILE"), i.path(QStringLiteral("fonts.conf")));
     },
     {"FAIL font: \"細明體\" resolves to DejaVu"},
     {}},
    {"price program present",
     [](Installation& i, QProcessEnvironment&) { writeFile(i.path(QStringLiteral("Gravane.exe")), "MZ"); },
     {},
     {"OK   price program: DIR/Gravane.exe present"}},
};

class Check : public ::testing::TestWithParam<Case> {};

TEST_P(Check, TellsEachBrokenPieceInOneLine) {
    Installation inst;
    QProcessEnvironment env = childEnvironment();
    GetParam().breakIt(inst, env);
    if (::testing::Test::HasFatalFailure()) return;
    expectReport(inst, inst.check(env), GetParam());
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    for (const char* c = info.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Installations, Check, ::testing::ValuesIn(cases), caseName);

TEST(CheckDemo, TheDemoMadeWithoutAWindowPassesItsCheck) {
    const Output& o = Demo::instance().made();
    EXPECT_EQ(o.exitCode, 0) << (o.out + o.err).toStdString();
    EXPECT_TRUE(o.failLines().isEmpty()) << o.out.toStdString();
    const QString store = Demo::instance().dir() + QStringLiteral("/connections.ini");
    EXPECT_TRUE(o.out.contains(QStringLiteral("OK   connection store: %1 (from BRISOLT_CONNECTIONS)").arg(store)))
        << o.out.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("Everything the window needs is in place."))) << o.out.toStdString();
}

// On the test command's loopback server: reached with the entry's password, refused
// with a wrong one; the password shows in neither report.
TEST(CheckServer, ReachesTheServerAndNeverPrintsThePassword) {
    const QString port = qEnvironmentVariable("FBTEST_PORT");
    QFile pw(qEnvironmentVariable("FBTEST_PASSWORD_FILE"));
    if (port.isEmpty() || !pw.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no loopback server (FBTEST_PORT)";
    plat::ConnectionParams p;
    p.password = QString::fromUtf8(pw.readAll()).trimmed();
    p.database = QStringLiteral("%1/%2:%3/check-%4.fdb")
                     .arg(qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1")), port,
                          qEnvironmentVariable("FBTEST_DATA"), QUuid::createUuid().toString(QUuid::Id128));
    QFile schema(QStringLiteral(BRISOLT_SCHEMA_SQL));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    plat::createDatabase(p, QString::fromUtf8(schema.readAll()), false);

    const struct {
        const char* name;
        QString password;
        QStringList fails, present;
    } serverCases[] = {
        {"right password", p.password, {}, {"OK   database: server reached in"}},
        {"wrong password", p.password + QStringLiteral("-not"), {"FAIL database: Cannot connect to Tevrin"},
         {"SKIP tables"}},
    };
    for (const auto& c : serverCases) {
        Installation inst;
        inst.writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nPassword=%2\n").arg(p.database, c.password));
        const Output o = inst.check();
        expectReport(inst, o, {c.name, {}, c.fails, c.present});
        EXPECT_FALSE((o.out + o.err).contains(p.password)) << c.name;
    }
}

// Under Xvfb (the test command's host_check_xcb): the X display is reached.
TEST(CheckOnX, ReachesTheXDisplay) {
    const QString display = qEnvironmentVariable("DISPLAY");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("xcb") || display.isEmpty())
        GTEST_SKIP() << "runs under Xvfb only";
    Installation inst;
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    expectReport(inst, inst.check(env),
                 {"X display", {}, {}, {QStringLiteral("OK   display: X display %1").arg(display), "OK   font"}});
}

} // namespace

namespace {

// ---- --create-database and --upgrade --------------------------------------------------------

// Opened in this process once the host's has ended: the embedded engine lets one at a time.
qint64 rowsOf(const QString& database, const char* table) {
    plat::ConnectionParams p;
    p.database = database;
    plat::Connection c;
    c.open(p);
    const plat::ResultSet rs = c.select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)), {});
    return rs.rows.first().value(0).toLongLong();
}

TEST(CreateDatabase, MakesADatabaseThatPassesTheCheckWithOrWithoutTheDemoData) {
    const struct {
        const char* name;
        QStringList extra;
        qint64 items, machines;
    } cases[] = {{"empty", {}, 0, 0}, {"with the demo data", {QStringLiteral("--demo")}, 15, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        const QString db = inst.path(QStringLiteral("new.fdb"));
        const Output made = inst.host(QStringList{QStringLiteral("--create-database"), db} + c.extra);
        ASSERT_EQ(made.exitCode, 0) << (made.out + made.err).toStdString();
        EXPECT_TRUE(made.out.startsWith(QStringLiteral("Created %1 with the window's tables and indexes").arg(db)))
            << made.out.toStdString();
        inst.writeStore(DemoStore.arg(db));
        expectReport(inst, inst.check(), {c.name, {}, {}, {"OK   table PROD_ITEM: all 34 columns", "OK   grants: SYSDBA"}});
        EXPECT_EQ(rowsOf(db, "PROD_ITEM"), c.items);
        EXPECT_EQ(rowsOf(db, "MCH_ITEM"), c.machines);
    }
}

TEST(CreateDatabase, RefusesAFileThatExists) {
    Installation inst;
    const QString db = inst.path(QStringLiteral("demo.fdb"));
    const QByteArray before = [&] {
        QFile f(db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const Output o = inst.host({QStringLiteral("--create-database"), db});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_TRUE(o.err.contains(QStringLiteral("Cannot create %1").arg(db))) << o.err.toStdString();
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// A database broken in every way --upgrade mends: the statements it shows are exactly these,
// nothing is run until asked, and once run --check passes.
TEST(Upgrade, ShowsTheStatementsRunsThemOnlyWhenAskedAndMendsWhatCheckFinds) {
    Installation inst;
    inst.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP PD_ITEMNAME;\n"
                            "ALTER TABLE PROD_ITEM ADD PD_ITEMNAME VARCHAR(8);\n"
                            "ALTER TABLE PROD_ITEM DROP \"LOCAL\";\n"
                            "ALTER TABLE SYS_FORMDATA DROP Form_caption;\n"
                            "ALTER TABLE SYS_FORMDATA ADD Form_caption VARCHAR(6);\n"
                            "DROP INDEX PROD_ITEM_GRP;\n"
                            "ALTER INDEX PROD_HIITEM_TOP INACTIVE;\n"
                            "DROP TABLE PUB_PARAM;\n"));
    const QStringList statements = {
        "  ALTER TABLE PROD_ITEM ALTER PD_ITEMNAME TYPE VARCHAR(20);",
        "  ALTER TABLE PROD_ITEM ADD \"LOCAL\" VARCHAR(1);",
        "  CREATE TABLE PUB_PARAM (COMPANY_NAME VARCHAR(40), PRODUCT_MCH VARCHAR(1), PROD_ITEM_MCH VARCHAR(1));",
        "  ALTER TABLE SYS_FORMDATA ALTER FORM_CAPTION TYPE VARCHAR(12);",
        "  ALTER INDEX PROD_HIITEM_TOP ACTIVE;",
        "  CREATE INDEX PROD_ITEM_GRP ON PROD_ITEM (PD_GRPID);",
    };
    const auto shown = [](const Output& o) { return o.lines().filter(QRegularExpression(QStringLiteral("^  "))); };

    const Output before = inst.check();
    EXPECT_EQ(before.failLines().size(), 6) << before.out.toStdString();

    // Not asked (no terminal, no --yes): shown, not run.
    const Output shownOnly = inst.host({QStringLiteral("--upgrade")});
    EXPECT_EQ(shownOnly.exitCode, 1) << (shownOnly.out + shownOnly.err).toStdString();
    EXPECT_EQ(shown(shownOnly), statements) << shownOnly.out.toStdString();
    EXPECT_TRUE(shownOnly.out.contains(QStringLiteral("Nothing was changed. To run them: brisolt-host --upgrade --yes")));
    EXPECT_EQ(inst.check().failLines(), before.failLines());

    const Output ran = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")});
    EXPECT_EQ(ran.exitCode, 0) << (ran.out + ran.err).toStdString();
    EXPECT_EQ(shown(ran), statements) << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains(QStringLiteral("Ran 6 statements."))) << ran.out.toStdString();
    expectReport(inst, inst.check(), {"upgraded", {}, {}, {"OK   table PUB_PARAM", "OK   index for the tree", "OK   index for the grid"}});

    const Output again = inst.host({QStringLiteral("--upgrade")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(shown(again).isEmpty()) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("Nothing to upgrade"))) << again.out.toStdString();
}

TEST(Upgrade, LeavesWhatNoStatementMendsSafely) {
    // A number column where a text belongs would lose its values: no statement is offered.
    Installation inst;
    inst.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP DEF_PROFIT;\nALTER TABLE PROD_ITEM ADD DEF_PROFIT VARCHAR(10);\n"));
    const Output o = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")});
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.failLines().size(), 1) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("Nothing that --upgrade can mend"))) << o.out.toStdString();
    EXPECT_EQ(inst.check().failLines(), o.failLines());
}

// ---- grants, on the test command's loopback server -------------------------------------------

struct Server {
    plat::ConnectionParams sysdba;
    QString database;
};

std::optional<Server> loopbackServer(const char* name) {
    const QString port = qEnvironmentVariable("FBTEST_PORT");
    QFile pw(qEnvironmentVariable("FBTEST_PASSWORD_FILE"));
    if (port.isEmpty() || !pw.open(QIODevice::ReadOnly)) return std::nullopt;
    Server s;
    s.sysdba.password = QString::fromUtf8(pw.readAll()).trimmed();
    s.database = QStringLiteral("%1/%2:%3/%4-%5.fdb")
                     .arg(qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1")), port,
                          qEnvironmentVariable("FBTEST_DATA"), QLatin1String(name),
                          QUuid::createUuid().toString(QUuid::Id128));
    s.sysdba.database = s.database;
    return s;
}

// The grants script's statements, for the given user.
QStringList grantsScript(const QString& user) {
    QFile f(QStringLiteral(BRISOLT_GRANTS_SQL));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("GRANT "))) out << QString(line).replace(QStringLiteral("SHOPUSER"), user).chopped(1);
    return out;
}

const QString ShopUser = QStringLiteral("BRISOLT_CHECK_SHOP");
const QString ShopRole = QStringLiteral("BRISOLT_CHECK_ROLE");

TEST(CheckServer, GrantsOfTheEntrysUserItsRoleAndPublic) {
    const std::optional<Server> server = loopbackServer("grants");
    if (!server) GTEST_SKIP() << "no loopback server (FBTEST_PORT)";
    const QString password = QStringLiteral("Chk-shop-5151");
    {
        // The user lives in the server's security database; any attachment may make it.
        plat::createDatabase(server->sysdba, QString(), false);
        plat::Connection admin;
        admin.open(server->sysdba);
        admin.execute(QStringLiteral("CREATE OR ALTER USER BRISOLT_CHECK_SHOP PASSWORD 'Chk-shop-5151'"), {});
        admin.execute(QStringLiteral("GRANT CREATE DATABASE TO USER BRISOLT_CHECK_SHOP"), {});
    }
    const QStringList everyTable = {"prod_depart", "PROD_TOPITEM", "PROD_HIITEM", "PROD_ITEM", "PRODUCT",
                                    "PROD_ITEM_MCH", "MCH_ITEM", "PUB_PARAM", "SYS_FORMDATA", "POWER_SET",
                                    "ORG_POWER_SET"};
    QStringList allFail;
    for (const QString& t : everyTable) allFail << QStringLiteral("FAIL grants on %1: %2").arg(t, ShopUser);

    const struct {
        const char* name;
        QStringList grants;   // run as SYSDBA on a fresh database first
        QString role;         // the entry's RoleName
        QStringList fails, present;
        bool shopOwnsTheDatabase = false;   // made by the shop's user, the tables by SYSDBA
    } cases[] = {
        {"no grants", {}, {}, allFail,
         {"FAIL grants on PROD_ITEM: BRISOLT_CHECK_SHOP lacks SELECT, INSERT, UPDATE, DELETE; give it with: "
          "GRANT SELECT, INSERT, UPDATE, DELETE ON PROD_ITEM TO BRISOLT_CHECK_SHOP",
          "FAIL grants on SYS_FORMDATA: BRISOLT_CHECK_SHOP lacks SELECT, INSERT; give it with: "
          "GRANT SELECT, INSERT ON SYS_FORMDATA TO BRISOLT_CHECK_SHOP",
          "FAIL grants on prod_depart: BRISOLT_CHECK_SHOP lacks SELECT; give it with: "
          "GRANT SELECT ON prod_depart TO BRISOLT_CHECK_SHOP"}},
        {"the grants script", grantsScript(ShopUser), {}, {},
         {"OK   grants: BRISOLT_CHECK_SHOP may do what the window does on each of its 11 tables",
          "OK   table PROD_ITEM: all 34 columns"}},
        {"the grants script less one", grantsScript(ShopUser) << "REVOKE DELETE ON POWER_SET FROM BRISOLT_CHECK_SHOP",
         {},
         {"FAIL grants on POWER_SET: BRISOLT_CHECK_SHOP lacks DELETE; give it with: "
          "GRANT DELETE ON POWER_SET TO BRISOLT_CHECK_SHOP"},
         {}},
        {"a column's update only", grantsScript(ShopUser) << "REVOKE UPDATE ON PROD_ITEM FROM BRISOLT_CHECK_SHOP"
                                                           << "GRANT UPDATE (SORT_ORD) ON PROD_ITEM TO BRISOLT_CHECK_SHOP",
         {}, {"FAIL grants on PROD_ITEM: BRISOLT_CHECK_SHOP lacks UPDATE"}, {}},
        {"to PUBLIC", grantsScript(QStringLiteral("PUBLIC")), {}, {}, {"OK   grants: BRISOLT_CHECK_SHOP may do"}},
        {"to a role the entry names",
         [&] {
             QStringList g{QStringLiteral("CREATE ROLE %1").arg(ShopRole)};
             for (const QString& s : grantsScript(ShopRole)) g << s;
             g << QStringLiteral("GRANT %1 TO %2").arg(ShopRole, ShopUser);
             return g;
         }(),
         ShopRole, {}, {"OK   grants: BRISOLT_CHECK_SHOP with role BRISOLT_CHECK_ROLE may do"}},
        {"to a role the entry does not name",
         [&] {
             QStringList g{QStringLiteral("CREATE ROLE %1").arg(ShopRole)};
             for (const QString& s : grantsScript(ShopRole)) g << s;
             g << QStringLiteral("GRANT %1 TO %2").arg(ShopRole, ShopUser);
             return g;
         }(),
         {}, allFail, {}},
        {"the database's owner", {}, {}, {}, {"OK   grants: BRISOLT_CHECK_SHOP owns the database"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ConnectionParams p = server->sysdba;
        p.database = server->database + QStringLiteral(".") + QString::number(&c - cases) + QStringLiteral(".fdb");
        {
            QFile schema(QStringLiteral(BRISOLT_SCHEMA_SQL));
            ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
            const QString script = QString::fromUtf8(schema.readAll());
            if (c.shopOwnsTheDatabase) {
                plat::ConnectionParams shop = p;
                shop.userName = ShopUser;
                shop.password = password;
                plat::createDatabase(shop, QString(), false);
            } else {
                plat::createDatabase(p, script, false);
            }
            plat::Connection admin;
            admin.open(p);
            if (c.shopOwnsTheDatabase) {
                // The script has no ';' but at the ends of its statements.
                QString ddl;
                for (const QString& line : script.split(QLatin1Char('\n')))
                    if (!line.startsWith(QLatin1String("--"))) ddl += line + QLatin1Char('\n');
                for (const QString& stmt : ddl.split(QLatin1Char(';')))
                    if (!stmt.trimmed().isEmpty()) admin.execute(stmt.trimmed(), {});
            }
            for (const QString& g : c.grants) admin.execute(g, {});
        }
        Installation inst;
        inst.writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=%2\nPassword=%3\nRoleName=%4\n")
                            .arg(p.database, ShopUser, password, c.role));
        QFile::setPermissions(inst.path(QStringLiteral("connections.ini")), QFile::ReadOwner | QFile::WriteOwner);
        const Output o = inst.check();
        expectReport(inst, o, {c.name, {}, c.fails, c.present});
    }
    plat::Connection admin;
    admin.open(server->sysdba);
    admin.execute(QStringLiteral("DROP USER BRISOLT_CHECK_SHOP"), {});
}

} // namespace

namespace {

// At a terminal (a pseudo-terminal that script(1) gives it) --upgrade asks, and only "y" runs.
TEST(Upgrade, AsksAtATerminalAndRunsOnlyOnY) {
    const struct {
        const char* answer;
        bool runs;
    } cases[] = {{"y\n", true}, {"n\n", false}, {"\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Installation inst;
        inst.ddl(QStringLiteral("DROP INDEX PROD_ITEM_GRP;\n"));
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        p.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                           inst.path(QStringLiteral("brisolt-host")) + QStringLiteral(" --upgrade"),
                                           QStringLiteral("/dev/null")});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray out;
        while (!out.contains("[y/N]") && p.waitForReadyRead(30000)) out += p.readAll();
        ASSERT_TRUE(out.contains("Run them? [y/N]")) << out.toStdString();
        p.write(c.answer);
        ASSERT_TRUE(p.waitForFinished(60000));
        out += p.readAll();
        EXPECT_EQ(p.exitCode(), c.runs ? 0 : 1) << out.toStdString();
        EXPECT_EQ(out.contains("Ran 1 statement."), c.runs) << out.toStdString();
        EXPECT_EQ(inst.check().failLines().size(), c.runs ? 0 : 1);
    }
}

// On the loopback server: the tools' credentials come from ISC_USER and ISC_PASSWORD, and the
// upgrade of an entry whose user may not change tables runs as that user instead.
TEST(CheckServer, CreateDatabaseAndUpgradeAsTheToolUser) {
    const std::optional<Server> server = loopbackServer("created");
    if (!server) GTEST_SKIP() << "no loopback server (FBTEST_PORT)";
    Installation inst;
    QProcessEnvironment tool = childEnvironment();
    tool.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    tool.insert(QStringLiteral("ISC_PASSWORD"), server->sysdba.password);

    const Output refused = inst.host({QStringLiteral("--create-database"), server->database});
    EXPECT_EQ(refused.exitCode, 1) << "no credentials, yet: " << refused.out.toStdString();
    const Output made = inst.host({QStringLiteral("--create-database"), server->database, QStringLiteral("--demo")}, tool);
    ASSERT_EQ(made.exitCode, 0) << (made.out + made.err).toStdString();
    EXPECT_FALSE((made.out + made.err).contains(server->sysdba.password));

    {
        plat::Connection admin;
        admin.open(server->sysdba);
        admin.execute(QStringLiteral("CREATE OR ALTER USER BRISOLT_CHECK_TOOL PASSWORD 'Chk-tool-6262'"), {});
        for (const QString& g : grantsScript(QStringLiteral("BRISOLT_CHECK_TOOL"))) admin.execute(g, {});
        admin.execute(QStringLiteral("DROP INDEX PROD_HIITEM_TOP"), {});
    }
    inst.writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=BRISOLT_CHECK_TOOL\nPassword=Chk-tool-6262\n")
                        .arg(server->database));
    QFile::setPermissions(inst.path(QStringLiteral("connections.ini")), QFile::ReadOwner | QFile::WriteOwner);
    expectReport(inst, inst.check(), {"index dropped", {}, {"FAIL index for the tree: none on PROD_HIITEM.TOP_ITEMID"}, {}});

    const Output asShop = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")});
    EXPECT_EQ(asShop.exitCode, 1) << asShop.out.toStdString();
    EXPECT_TRUE(asShop.err.contains(QStringLiteral("CREATE INDEX"))) << asShop.err.toStdString();
    const Output asTool = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")}, tool);
    EXPECT_EQ(asTool.exitCode, 0) << (asTool.out + asTool.err).toStdString();
    expectReport(inst, inst.check(), {"upgraded", {}, {}, {"OK   index for the tree", "OK   grants: BRISOLT_CHECK_TOOL"}});

    plat::Connection admin;
    admin.open(server->sysdba);
    admin.execute(QStringLiteral("DROP USER BRISOLT_CHECK_TOOL"), {});
}

} // namespace
