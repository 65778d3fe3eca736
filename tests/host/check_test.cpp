// brisolt-host --check on a demo installation, whole and with one piece broken at a time:
// each broken piece must give exactly one FAIL line that names it, the exit code 1, and
// nothing else failing; a whole installation exits 0. No password ever reaches the output.
// --create-database, --upgrade and the grants on a server have files of their own.
#include "Installation.h"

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
#include <QUuid>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Runs the host's --check on a fresh copy of the demo for each row of a table and compares the
// report with that row. A row's breakIt edits the files, the store or the child's environment,
// then the check runs once and expectReport compares exit code, FAIL lines and expected lines.
// Three further tests look at the demo's own report, at a real database server and at a real X
// display; the last two skip themselves when the environment does not provide one. This helper
// replaces the rights file for the rows that need other records or another encoding.
void writeRights(const QString& path, const QVector<plat::RightsRecord>& records,
                 plat::PacketEncoding encoding = plat::PacketEncoding::Binary) {
    plat::writeDataPacketFile(path, plat::makeRightsPacket(records), encoding);
}

// Sets the name and the browse right only. The other rights keep the defaults of RightsRecord,
// which the report shows as 1 in the row where browse is 0.
plat::RightsRecord rights(const char* form, int browse = 1) {
    plat::RightsRecord r;
    r.formName = QString::fromLatin1(form);
    r.browse = browse;
    return r;
}

// Replaces the whole store, so keys absent from the text are absent for the host too, including
// the LockTimeout the constructor wrote. The text needs a %1 where the path of this copy's
// database goes.
void withStore(Installation& i, const QString& text) { i.writeStore(text.arg(i.path(QStringLiteral("demo.fdb")))); }

// Each row holds a name, the change to make, the FAIL prefixes and other line prefixes to look
// for. An empty FAIL list also means exit code 0, so rows that expect only NOTE or WARN lines
// prove that those do not fail the check. FAIL prefixes must be specific enough to match one line
// each. Names become test names, so they must stay distinct after caseName has replaced their
// punctuation and spaces.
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
         // The folder has to exist first, as rename creates none. Moving the store instead of
         // copying it leaves nothing beside the host, so only the variable can lead to it.
         QDir().mkpath(i.path(QStringLiteral("etc")));
         QFile::rename(i.path(QStringLiteral("connections.ini")), i.path(QStringLiteral("etc/shop.ini")));
         env.insert(QStringLiteral("BRISOLT_CONNECTIONS"), i.path(QStringLiteral("etc/shop.ini")));
     },
     {},
     {"OK   connection store: DIR/etc/shop.ini (from BRISOLT_CONNECTIONS)", "OK   database: embedded engine"}},
    {"store with a password that others may read",
     [](Installation& i, QProcessEnvironment&) {
         // The embedded engine is still reached with this password in the store. Its presence
         // makes expectReport search the whole output for it.
         withStore(i, QStringLiteral("[Tevrin]\nDatabase=%1\nPassword=Pw-readable-9090\n"));
         // Done after the write, because the mode is what this row tests: group and others gain
         // read access, and the report answers with a NOTE, not a FAIL.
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
         // Only the entry line may fail here. If the host also reported a failed connection to
         // this address, the FAIL count would be two and the row would not pass.
         i.writeStore(QStringLiteral("[Tevrin]\nDatabase=127.0.0.1/3050:/srv/shop.fdb\nUser_Name=SHOP\n"));
     },
     {"FAIL entry \"Tevrin\": Database=127.0.0.1/3050:/srv/shop.fdb (server)"},
     {}},
    {"server unreachable",
     [](Installation& i, QProcessEnvironment&) {
         // Port 1 on the loopback address normally has no listener, so the connection is refused
         // at once. A password is given so that the entry itself passes and the failure falls on
         // the database line. The store names no timeouts, so the 10 and 10 in the expected entry
         // line are the host's defaults.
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
         // The first value is the largest signed 32-bit integer. The NOTE lines quote both numbers
         // as written, while the entry line shows the LockTimeout in force, 32767. The database is
         // still reached, so the exit code stays 0.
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
         // Dropped and added again because Firebird refuses to shrink a VARCHAR with ALTER TYPE.
         // The new column holds 8 bytes where 20 are needed. It also lands at the end of the
         // table, yet the expected line speaks of its width alone.
         i.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP PD_ITEMNAME;\n"
                              "ALTER TABLE PROD_ITEM ADD PD_ITEMNAME VARCHAR(8);\n"));
     },
     {"FAIL table PROD_ITEM: PD_ITEMNAME is VARCHAR(8): the window writes up to 20 bytes; "
      "ALTER TABLE PROD_ITEM ALTER PD_ITEMNAME TYPE VARCHAR(20)"},
     {}},
    {"text column where the window keeps a number",
     [](Installation& i, QProcessEnvironment&) {
         // Ten characters would be wide enough for a number; it is the type that must be reported.
         i.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP DEF_PROFIT;\n"
                              "ALTER TABLE PROD_ITEM ADD DEF_PROFIT VARCHAR(10);\n"));
     },
     {"FAIL table PROD_ITEM: DEF_PROFIT is VARCHAR(10): the window needs a number"},
     {}},
    {"column read by position moved",
     [](Installation& i, QProcessEnvironment&) {
         // Firebird counts positions from 1. Moving PD_DEPID to the front pushes TOP_ITEMID from 1
         // to 2 and TOP_ITEMNAME from 2 to 3. Both shifts are expected in a single FAIL line for
         // the table.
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
         // A folder under the file's name exists but cannot be read as a file, even by root, whom
         // permission bits would not stop. The file must go first, or mkpath could not create the
         // folder.
         QFile::remove(i.path(QStringLiteral("Power.dat")));
         QDir().mkpath(i.path(QStringLiteral("Power.dat")));
     },
     {"FAIL rights file: Cannot"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file of garbage",
     [](Installation& i, QProcessEnvironment&) {
         // Readable text that mentions the right names but is no packet: the file opens, and the
         // failure must come from its content.
         writeFile(i.path(QStringLiteral("Power.dat")), "Form_name=FormItemTree S_BROWSE=1\n");
     },
     {"FAIL rights file: DIR/Power.dat: not a record-set file"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file cut short",
     [](Installation& i, QProcessEnvironment&) {
         // ReadWrite keeps the existing bytes, where WriteOnly alone would empty the file. The
         // first 40 bytes therefore remain a genuine beginning, unlike the garbage row. The file
         // is closed when the lambda ends, before the host reads it. The expected text stops after
         // the path, leaving the reader's wording open.
         QFile f(i.path(QStringLiteral("Power.dat")));
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_TRUE(f.resize(40));
     },
     {"FAIL rights file: DIR/Power.dat:"},
     {"SKIP rights of \"FormItemTree\""}},
    {"rights file in XML",
     [](Installation& i, QProcessEnvironment&) {
         // The window's record comes second, so the lookup has to go past another form's record.
         // The file name is the same as for the binary encoding, so the name cannot tell the host
         // which one it is reading.
         writeRights(i.path(QStringLiteral("Power.dat")), {rights("FormOther"), rights("FormItemTree")},
                     plat::PacketEncoding::Xml);
     },
     {},
     {"OK   rights file: DIR/Power.dat, XML encoding, 2 records", "OK   rights of \"FormItemTree\": S_BROWSE=1"}},
    {"no record for the window (only one differing in case)",
     [](Installation& i, QProcessEnvironment&) {
         // Form names are compared with case, so this file reads well and the rights line alone
         // fails.
         writeRights(i.path(QStringLiteral("Power.dat")), {rights("formitemtree")});
     },
     {"FAIL rights of \"FormItemTree\": no record in Power.dat"},
     {"OK   rights file"}},
    {"browse right not granted",
     [](Installation& i, QProcessEnvironment&) {
         // Two records for the same form: the first one counts. The expected S_BROWSE=0 comes from
         // it; had the second won, the report would show 1. A right not granted is a NOTE, since
         // the file itself is in order.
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
         // childEnvironment has already dropped the display variables, so without this key too the
         // child has no display. The missing rights file must still be reported and still give
         // exit code 1.
         env.remove(QStringLiteral("QT_QPA_PLATFORM"));
         QFile::remove(i.path(QStringLiteral("Power.dat")));
     },
     {"FAIL rights file: DIR/Power.dat does not exist"},
     {"NOTE display: no display"}},
    {"misspelt keys and a section in lower case",
     [](Installation& i, QProcessEnvironment&) {
         // Section and key names match in any case: [tevrin] serves as Tevrin, and LockTimeOut=5
         // shows up as LockTimeout=5. Pasword differs by a letter, so it draws a WARN and the
         // entry line says the password is not set.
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
         // Nothing creates this folder. One cause gives two FAIL lines here, the folder check and
         // the connection that depends on it, so both are listed.
         env.insert(QStringLiteral("FIREBIRD_LOCK"), i.path(QStringLiteral("no-such/lock")));
     },
     {"FAIL embedded engine's folders: FIREBIRD_LOCK=DIR/no-such/lock (set by the host), FIREBIRD_TMP=",
      "FAIL database: Cannot connect to Tevrin"},
     {}},
    {"engine folders the host set",
     [](Installation& i, QProcessEnvironment& env) {
         // Both folders exist already, made by the Installation constructor. The row checks that
         // the report credits the values to the host.
         env.insert(QStringLiteral("FIREBIRD_LOCK"), i.path(QStringLiteral("firebird/lock")));
         env.insert(QStringLiteral("FIREBIRD_TMP"), i.path(QStringLiteral("firebird/tmp")));
     },
     {},
     {"OK   embedded engine's folders: FIREBIRD_LOCK=DIR/firebird/lock (set by the host), "
      "FIREBIRD_TMP=DIR/firebird/tmp (set by the host)",
      "OK   database: embedded engine reached in"}},
    {"log named in a folder that is not there",
     [](Installation& i, QProcessEnvironment& env) {
         // Only the parent folder is missing. A log that cannot be written is a WARN, so the exit
         // code stays 0.
         env.insert(QStringLiteral("BRISOLT_LOG"), i.path(QStringLiteral("no-such/brisolt.log")));
     },
     {},
     {"WARN log: DIR/no-such/brisolt.log (named by BRISOLT_LOG) cannot be written"}},
    {"log in the state folder",
     [](Installation& i, QProcessEnvironment& env) {
         // childEnvironment does not strip this variable, so one set in the tester's own session
         // would otherwise decide the result. Which line is expected depends on whether this
         // machine has /dev/log, looked up when the table is built.
         env.remove(QStringLiteral("BRISOLT_LOG"));
         env.insert(QStringLiteral("XDG_STATE_HOME"), i.path(QStringLiteral("state")));
     },
     {},
     {QFileInfo::exists(QStringLiteral("/dev/log")) ? QStringLiteral("OK   log: the system log through syslog")
                                                     : QStringLiteral("OK   log: DIR/state/brisolt/brisolt.log (no system log "
                                                                      "listens on /dev/log)")}},
    {"display that does not answer",
     [](Installation&, QProcessEnvironment& env) {
         // Replaces the offscreen platform, with which no X display would be contacted. The row
         // relies on no X server running under this display number.
         env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
         env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
     },
     {"FAIL display: cannot connect to the display :4711"},
     {"OK   font"}},
    {"no Ming face installed",
     [](Installation& i, QProcessEnvironment& env) {
         // This configuration stands in for the system's and lists the DejaVu folder alone, so the
         // Ming face has to fall back to DejaVu. The folder must exist on the test machine. The
         // cache goes inside the installation, which keeps the user's own font cache out of the
         // test.
         writeFile(i.path(QStringLiteral("fonts.conf")),
                   QStringLiteral("<?xml version=\"1.0\"?><fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                                  "<cachedir>%1</cachedir></fontconfig>\n")
                       .arg(i.path(QStringLiteral("fontcache")))
                       .toUtf8());
         // Set for the child only; the test process keeps its own fonts.
         env.insert(QStringLiteral("FONTCONFIG_FILE"), i.path(QStringLiteral("fonts.conf")));
     },
     {"FAIL font: \"細明體\" resolves to DejaVu"},
     {}},
    {"price program present",
     [](Installation& i, QProcessEnvironment&) { writeFile(i.path(QStringLiteral("Gravane.exe")), "MZ"); },
     {},
     {"OK   price program: DIR/Gravane.exe present"}},
};

// Carries no state of its own: what a test needs comes from its Case and from the Installation it
// creates.
class Check : public ::testing::TestWithParam<Case> {};

// The environment is made before breakIt because the row may edit it, and the same object then
// goes to the host.
TEST_P(Check, TellsEachBrokenPieceInOneLine) {
    Installation inst;
    QProcessEnvironment env = childEnvironment();
    GetParam().breakIt(inst, env);
    // An ASSERT that fails inside breakIt leaves only that lambda or helper. Without this return
    // the host would be checked on a half-changed installation and add misleading failures.
    if (::testing::Test::HasFatalFailure()) return;
    expectReport(inst, inst.check(env), GetParam());
}

// gtest accepts only letters, digits and underscores in a parameter name, so "no display" becomes
// no_display. Two rows that differ only in punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string n;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (const char* c = info.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// A row can be run alone by its name, as in
// Installations/Check.TellsEachBrokenPieceInOneLine/no_display.
INSTANTIATE_TEST_SUITE_P(Installations, Check, ::testing::ValuesIn(cases), caseName);

// Reads the report saved when the demo was made, so no second run takes place. If this test fails,
// look here first: the other installations are copied from the same demo.
TEST(CheckDemo, TheDemoMadeWithoutAWindowPassesItsCheck) {
    const Output& o = Demo::instance().made();
    EXPECT_EQ(o.exitCode, 0) << (o.out + o.err).toStdString();
    EXPECT_TRUE(o.failLines().isEmpty()) << o.out.toStdString();
    const QString store = Demo::instance().dir() + QStringLiteral("/connections.ini");
    // childEnvironment removes BRISOLT_CONNECTIONS, yet the report names it as the source, so the
    // --demo run sets the variable for itself.
    EXPECT_TRUE(o.out.contains(QStringLiteral("OK   connection store: %1 (from BRISOLT_CONNECTIONS)").arg(store)))
        << o.out.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("Everything the window needs is in place."))) << o.out.toStdString();
}

// On the test command's loopback server: reached with the entry's password, refused
// with a wrong one; the password shows in neither report.
TEST(CheckServer, ReachesTheServerAndNeverPrintsThePassword) {
    // An unset password variable gives an empty file name, which cannot be opened, so the test
    // skips when either the port or the password is missing.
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
    // Created once, before the cases, which both point at it. If this throws, gtest fails the test
    // and no check runs.
    plat::createDatabase(p, QString::fromUtf8(schema.readAll()), false);

    // The cases differ in the password alone, so the connection result can be put down to it. The
    // wrong one is the right one with a suffix, so printing either would reveal the right one to
    // the search below.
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
        // Both values go in with one arg call, which fills the places in a single pass; a percent
        // sign and digit inside the password is not taken for a place marker.
        inst.writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nPassword=%2\n").arg(p.database, c.password));
        const Output o = inst.check();
        // The change slot is empty because the store is already written and expectReport never
        // calls it.
        expectReport(inst, o, {c.name, {}, c.fails, c.present});
        // expectReport looks for the password in the store, which in the second case is the wrong
        // one. This looks for the right one in both.
        EXPECT_FALSE((o.out + o.err).contains(p.password)) << c.name;
    }
}

// Under Xvfb (the test command's host_check_xcb): the X display is reached.
TEST(CheckOnX, ReachesTheXDisplay) {
    // Read from the test's own environment, since childEnvironment drops DISPLAY for the child.
    const QString display = qEnvironmentVariable("DISPLAY");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("xcb") || display.isEmpty())
        GTEST_SKIP() << "runs under Xvfb only";
    Installation inst;
    QProcessEnvironment env = childEnvironment();
    // Puts back what childEnvironment took out or replaced: without both keys the host would run
    // offscreen or find no display to connect to.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    expectReport(inst, inst.check(env),
                 {"X display", {}, {}, {QStringLiteral("OK   display: X display %1").arg(display), "OK   font"}});
}

} // namespace
