// On the test command's loopback server: the grants --check finds for the entry's user (none,
// the grants script, one revoked, through PUBLIC and a role, the database's owner), and the
// tools' own credentials for --create-database and --upgrade.
#include "Installation.h"

#include "platform/sql/Connection.h"
#include "platform/sql/CreateDatabase.h"

#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Where the test databases go and who administers them. Only password and database are filled in,
// so the user name is whatever ConnectionParams starts with.
struct Server {
    plat::ConnectionParams sysdba;
    QString database;
};

// Gives nothing when the port is unset or the password file cannot be read, and the tests then
// skip instead of failing. It only builds the names; the database itself is made by the tests.
std::optional<Server> loopbackServer(const char* name) {
    const QString port = qEnvironmentVariable("FBTEST_PORT");
    QFile pw(qEnvironmentVariable("FBTEST_PASSWORD_FILE"));
    if (port.isEmpty() || !pw.open(QIODevice::ReadOnly)) return std::nullopt;
    Server s;
    // The file may end in a newline, which is not part of the password.
    s.sysdba.password = QString::fromUtf8(pw.readAll()).trimmed();
    // Has the form host/port:folder/name-id.fdb. The fresh id keeps a database left by an earlier
    // run from colliding with this one.
    s.database = QStringLiteral("%1/%2:%3/%4-%5.fdb")
                     .arg(qEnvironmentVariable("FBTEST_HOST", QStringLiteral("127.0.0.1")), port,
                          qEnvironmentVariable("FBTEST_DATA"), QLatin1String(name),
                          QUuid::createUuid().toString(QUuid::Id128));
    s.sysdba.database = s.database;
    return s;
}

// The grants script's statements, for the given user.
QStringList grantsScript(const QString& user) {
    // An unreadable script gives no statements, which shows up as failed grants in the cases that
    // rely on it.
    QFile f(QStringLiteral(BRISOLT_GRANTS_SQL));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList out;
    // Each grant has to stand on a line of its own with ';' as its last character, because chopped
    // drops exactly one character and execute is given a single statement. "GRANT SELECT ON
    // PRODUCT TO SHOPUSER;" for PUBLIC becomes "GRANT SELECT ON PRODUCT TO PUBLIC".
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("GRANT "))) out << QString(line).replace(QStringLiteral("SHOPUSER"), user).chopped(1);
    return out;
}

// The statements and expected lines below spell these names out, so a change here has to be made
// there too.
const QString ShopUser = QStringLiteral("BRISOLT_CHECK_SHOP");
const QString ShopRole = QStringLiteral("BRISOLT_CHECK_ROLE");

TEST(CheckServer, GrantsOfTheEntrysUserItsRoleAndPublic) {
    const std::optional<Server> server = loopbackServer("grants");
    if (!server) GTEST_SKIP() << "no loopback server (FBTEST_PORT)";
    // Must equal the password in the CREATE OR ALTER USER statement below, since the entries and
    // the shop's own connection use this copy.
    const QString password = QStringLiteral("Chk-shop-5151");
    {
        // The user lives in the server's security database; any attachment may make it.
        plat::createDatabase(server->sysdba, QString(), false);
        plat::Connection admin;
        admin.open(server->sysdba);
        // OR ALTER resets a user left behind by a run that stopped before its DROP USER.
        admin.execute(QStringLiteral("CREATE OR ALTER USER BRISOLT_CHECK_SHOP PASSWORD 'Chk-shop-5151'"), {});
        // Needed by the last case, where the shop's user makes the database itself.
        admin.execute(QStringLiteral("GRANT CREATE DATABASE TO USER BRISOLT_CHECK_SHOP"), {});
    }
    // The 11 tables that the success line counts. The report prints prod_depart in lower case, so
    // it is written that way here.
    const QStringList everyTable = {"prod_depart", "PROD_TOPITEM", "PROD_HIITEM", "PROD_ITEM", "PRODUCT",
                                    "PROD_ITEM_MCH", "MCH_ITEM", "PUB_PARAM", "SYS_FORMDATA", "POWER_SET",
                                    "ORG_POWER_SET"};
    QStringList allFail;
    // Ends at the user's name and leaves the lacking privileges open; the first case spells three
    // of them out in present.
    for (const QString& t : everyTable) allFail << QStringLiteral("FAIL grants on %1: %2").arg(t, ShopUser);

    // One set of grants and the report it must lead to. The grants run in the order listed, so a
    // REVOKE appended to the script takes back what the script has just given. fails holds the
    // FAIL lines and present other text to be found in the report.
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
             // The role has to exist before anything can be granted to it. Roles belong to a
             // database, so the next case can create the same one again in its own.
             QStringList g{QStringLiteral("CREATE ROLE %1").arg(ShopRole)};
             for (const QString& s : grantsScript(ShopRole)) g << s;
             g << QStringLiteral("GRANT %1 TO %2").arg(ShopRole, ShopUser);
             return g;
         }(),
         ShopRole, {}, {"OK   grants: BRISOLT_CHECK_SHOP with role BRISOLT_CHECK_ROLE may do"}},
        {"to a role the entry does not name",
         [&] {
             // The same grants as in the case before, but the entry leaves its role empty. A role
             // granted this way counts only on a connection that names it, so each table is
             // expected to fail.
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
        // The index makes a separate file per case, so grants and roles do not carry over: the
        // third case gets the base name followed by ".2.fdb".
        p.database = server->database + QStringLiteral(".") + QString::number(&c - cases) + QStringLiteral(".fdb");
        {
            QFile schema(QStringLiteral(BRISOLT_SCHEMA_SQL));
            ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
            const QString script = QString::fromUtf8(schema.readAll());
            // The shop's user makes an empty database and SYSDBA then creates the tables in it.
            // The user thus owns the database but not the tables, and without any grant the report
            // has to rest on that ownership.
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
                // Comment lines go before the split, so a ';' inside one cannot cut a statement in
                // two.
                for (const QString& line : script.split(QLatin1Char('\n')))
                    if (!line.startsWith(QLatin1String("--"))) ddl += line + QLatin1Char('\n');
                // The piece after the last ';' is blank and would not be a statement.
                for (const QString& stmt : ddl.split(QLatin1Char(';')))
                    if (!stmt.trimmed().isEmpty()) admin.execute(stmt.trimmed(), {});
            }
            // Only now, as the tables have to exist before privileges on them can be given.
            for (const QString& g : c.grants) admin.execute(g, {});
        }
        Installation inst;
        // A case without a role writes an empty RoleName, not an entry lacking the key.
        inst.writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=%2\nPassword=%3\nRoleName=%4\n")
                            .arg(p.database, ShopUser, password, c.role));
        // The store holds a password, so it is made readable for its owner alone. This follows
        // writeStore because the file has to exist.
        QFile::setPermissions(inst.path(QStringLiteral("connections.ini")), QFile::ReadOwner | QFile::WriteOwner);
        const Output o = inst.check();
        expectReport(inst, o, {c.name, {}, c.fails, c.present});
    }
    plat::Connection admin;
    admin.open(server->sysdba);
    // The user lives outside the test databases and would outlast them on the server.
    admin.execute(QStringLiteral("DROP USER BRISOLT_CHECK_SHOP"), {});
}
// On the loopback server: the tools' credentials come from ISC_USER and ISC_PASSWORD, and the
// upgrade of an entry whose user may not change tables runs as that user instead.
TEST(CheckServer, CreateDatabaseAndUpgradeAsTheToolUser) {
    const std::optional<Server> server = loopbackServer("created");
    if (!server) GTEST_SKIP() << "no loopback server (FBTEST_PORT)";
    Installation inst;
    // A copy with the tools' credentials added. Calls that are not given it run without them, and
    // the steps below depend on that difference.
    QProcessEnvironment tool = childEnvironment();
    tool.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    tool.insert(QStringLiteral("ISC_PASSWORD"), server->sysdba.password);

    // Given no credentials, the command must fail with exit code 1; the next call brings them and
    // uses the same database name.
    const Output refused = inst.host({QStringLiteral("--create-database"), server->database});
    EXPECT_EQ(refused.exitCode, 1) << "no credentials, yet: " << refused.out.toStdString();
    const Output made = inst.host({QStringLiteral("--create-database"), server->database, QStringLiteral("--demo")}, tool);
    // The rest works on this database, so the test stops here if it was not made.
    ASSERT_EQ(made.exitCode, 0) << (made.out + made.err).toStdString();
    // The password must not be echoed on either stream, whatever else is printed.
    EXPECT_FALSE((made.out + made.err).contains(server->sysdba.password));

    {
        plat::Connection admin;
        admin.open(server->sysdba);
        admin.execute(QStringLiteral("CREATE OR ALTER USER BRISOLT_CHECK_TOOL PASSWORD 'Chk-tool-6262'"), {});
        // The script's grants cover the use of the tables but not changes to them, which makes
        // this a user whose upgrade has to be refused.
        for (const QString& g : grantsScript(QStringLiteral("BRISOLT_CHECK_TOOL"))) admin.execute(g, {});
        // Leaves the upgrade exactly one thing to put back; the check that follows must name it.
        admin.execute(QStringLiteral("DROP INDEX PROD_HIITEM_TOP"), {});
    }
    inst.writeStore(QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=BRISOLT_CHECK_TOOL\nPassword=Chk-tool-6262\n")
                        .arg(server->database));
    QFile::setPermissions(inst.path(QStringLiteral("connections.ini")), QFile::ReadOwner | QFile::WriteOwner);
    expectReport(inst, inst.check(), {"index dropped", {}, {"FAIL index for the tree: none on PROD_HIITEM.TOP_ITEMID"}, {}});

    // Without tool credentials the upgrade runs as the entry's user. It is refused, and the error
    // stream must show the statement that an administrator would have to run.
    const Output asShop = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")});
    EXPECT_EQ(asShop.exitCode, 1) << asShop.out.toStdString();
    EXPECT_TRUE(asShop.err.contains(QStringLiteral("CREATE INDEX"))) << asShop.err.toStdString();
    // The same command and entry; only the environment differs, so its success is owed to ISC_USER
    // and ISC_PASSWORD.
    const Output asTool = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")}, tool);
    EXPECT_EQ(asTool.exitCode, 0) << (asTool.out + asTool.err).toStdString();
    // The check again runs as the entry's user, so it shows both that the index is back and that
    // this user's grants still suffice.
    expectReport(inst, inst.check(), {"upgraded", {}, {}, {"OK   index for the tree", "OK   grants: BRISOLT_CHECK_TOOL"}});

    plat::Connection admin;
    admin.open(server->sysdba);
    admin.execute(QStringLiteral("DROP USER BRISOLT_CHECK_TOOL"), {});
}

} // namespace
