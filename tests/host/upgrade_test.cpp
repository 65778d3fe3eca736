// brisolt-host --create-database with and without the demo data, and --upgrade shown, run
// when asked (at a terminal only on "y") and mending what --check finds, on databases broken
// in each way it mends.
#include "Installation.h"

#include "platform/sql/Connection.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Opened in this process once the host's has ended: the embedded engine lets one at a time.
qint64 rowsOf(const QString& database, const char* table) {
    plat::ConnectionParams p;
    p.database = database;
    plat::Connection c;
    c.open(p);
    // A table name cannot be a bound parameter, so it goes into the text; callers pass literals
    // only. COUNT(*) gives one row even for an empty table, so first() below has a row to read.
    const plat::ResultSet rs = c.select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)), {});
    return rs.rows.first().value(0).toLongLong();
}

TEST(CreateDatabase, MakesADatabaseThatPassesTheCheckWithOrWithoutTheDemoData) {
    // The last two numbers are the rows expected in PROD_ITEM and MCH_ITEM: none without --demo,
    // 15 and 4 with it.
    const struct {
        const char* name;
        QStringList extra;
        qint64 items, machines;
    } cases[] = {{"empty", {}, 0, 0}, {"with the demo data", {QStringLiteral("--demo")}, 15, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new installation for each case, so new.fdb does not exist yet: --create-database
        // refuses a file that does.
        Installation inst;
        const QString db = inst.path(QStringLiteral("new.fdb"));
        const Output made = inst.host(QStringList{QStringLiteral("--create-database"), db} + c.extra);
        ASSERT_EQ(made.exitCode, 0) << (made.out + made.err).toStdString();
        EXPECT_TRUE(made.out.startsWith(QStringLiteral("Created %1 with the window's tables and indexes").arg(db)))
            << made.out.toStdString();
        // check() is given no path, so the store has to name new.fdb before it runs.
        inst.writeStore(DemoStore.arg(db));
        expectReport(inst, inst.check(), {c.name, {}, {}, {"OK   table PROD_ITEM: all 34 columns", "OK   grants: SYSDBA"}});
        EXPECT_EQ(rowsOf(db, "PROD_ITEM"), c.items);
        EXPECT_EQ(rowsOf(db, "MCH_ITEM"), c.machines);
    }
}

TEST(CreateDatabase, RefusesAFileThatExists) {
    Installation inst;
    const QString db = inst.path(QStringLiteral("demo.fdb"));
    // The lambda's QFile closes on return, before the host starts. If the file could not be read,
    // the empty array would differ from the contents read at the end and the test would fail.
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
    // Eight statements make six faults: each of the two columns made too narrow takes a DROP and
    // an ADD, as Firebird does not let ALTER shorten a VARCHAR. The others are a missing column, a
    // missing index, an inactive index and a missing table.
    inst.ddl(QStringLiteral("ALTER TABLE PROD_ITEM DROP PD_ITEMNAME;\n"
                            "ALTER TABLE PROD_ITEM ADD PD_ITEMNAME VARCHAR(8);\n"
                            "ALTER TABLE PROD_ITEM DROP \"LOCAL\";\n"
                            "ALTER TABLE SYS_FORMDATA DROP Form_caption;\n"
                            "ALTER TABLE SYS_FORMDATA ADD Form_caption VARCHAR(6);\n"
                            "DROP INDEX PROD_ITEM_GRP;\n"
                            "ALTER INDEX PROD_HIITEM_TOP INACTIVE;\n"
                            "DROP TABLE PUB_PARAM;\n"));
    // Compared as a list, so order counts: the statements on columns and tables come before the
    // two on indexes. FORM_CAPTION is in capitals because Firebird folds the unquoted Form_caption
    // above.
    const QStringList statements = {
        "  ALTER TABLE PROD_ITEM ALTER PD_ITEMNAME TYPE VARCHAR(20);",
        "  ALTER TABLE PROD_ITEM ADD \"LOCAL\" VARCHAR(1);",
        "  CREATE TABLE PUB_PARAM (COMPANY_NAME VARCHAR(40), PRODUCT_MCH VARCHAR(1), PROD_ITEM_MCH VARCHAR(1));",
        "  ALTER TABLE SYS_FORMDATA ALTER FORM_CAPTION TYPE VARCHAR(12);",
        "  ALTER INDEX PROD_HIITEM_TOP ACTIVE;",
        "  CREATE INDEX PROD_ITEM_GRP ON PROD_ITEM (PD_GRPID);",
    };
    // Statements are told from the rest of the output by their two leading spaces alone, so any
    // other line indented that way would break the comparisons below.
    const auto shown = [](const Output& o) { return o.lines().filter(QRegularExpression(QStringLiteral("^  "))); };

    const Output before = inst.check();
    EXPECT_EQ(before.failLines().size(), 6) << before.out.toStdString();

    // Not asked (no terminal, no --yes): shown, not run.
    const Output shownOnly = inst.host({QStringLiteral("--upgrade")});
    // Exit code 1 while statements wait to be run, unlike the 0 below when there is nothing to
    // upgrade.
    EXPECT_EQ(shownOnly.exitCode, 1) << (shownOnly.out + shownOnly.err).toStdString();
    EXPECT_EQ(shown(shownOnly), statements) << shownOnly.out.toStdString();
    EXPECT_TRUE(shownOnly.out.contains(QStringLiteral("Nothing was changed. To run them: brisolt-host --upgrade --yes")));
    // The same six lines again: the database itself is unchanged, whatever the message says.
    EXPECT_EQ(inst.check().failLines(), before.failLines());

    const Output ran = inst.host({QStringLiteral("--upgrade"), QStringLiteral("--yes")});
    EXPECT_EQ(ran.exitCode, 0) << (ran.out + ran.err).toStdString();
    EXPECT_EQ(shown(ran), statements) << ran.out.toStdString();
    EXPECT_TRUE(ran.out.contains(QStringLiteral("Ran 6 statements."))) << ran.out.toStdString();
    expectReport(inst, inst.check(), {"upgraded", {}, {}, {"OK   table PUB_PARAM", "OK   index for the tree", "OK   index for the grid"}});

    // Without --yes again: with no statement left there is nothing to ask, so the run succeeds.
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
    // The run reports the fault itself, and the check afterwards finds the same line, so --yes did
    // not touch the column.
    EXPECT_EQ(o.failLines().size(), 1) << o.out.toStdString();
    EXPECT_TRUE(o.out.contains(QStringLiteral("Nothing that --upgrade can mend"))) << o.out.toStdString();
    EXPECT_EQ(inst.check().failLines(), o.failLines());
}
// At a terminal (a pseudo-terminal that script(1) gives it) --upgrade asks, and only "y" runs.
TEST(Upgrade, AsksAtATerminalAndRunsOnlyOnY) {
    // Just pressing Enter counts as no, as the capital N in the prompt says.
    const struct {
        const char* answer;
        bool runs;
    } cases[] = {{"y\n", true}, {"n\n", false}, {"\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Installation inst;
        // One fault only, so a "y" runs one statement and a refusal leaves one failed line.
        inst.ddl(QStringLiteral("DROP INDEX PROD_ITEM_GRP;\n"));
        QProcess p;
        p.setProcessEnvironment(childEnvironment());
        // With -e, script exits with the host's exit code, which is compared below; without it
        // that code would be lost. -q drops script's own messages and /dev/null takes the
        // transcript.
        p.start(QStringLiteral("script"), {QStringLiteral("-qec"),
                                           inst.path(QStringLiteral("brisolt-host")) + QStringLiteral(" --upgrade"),
                                           QStringLiteral("/dev/null")});
        ASSERT_TRUE(p.waitForStarted());
        // The prompt may arrive in pieces, so output is gathered until it is complete or 30
        // seconds pass in silence.
        QByteArray out;
        while (!out.contains("[y/N]") && p.waitForReadyRead(30000)) out += p.readAll();
        ASSERT_TRUE(out.contains("Run them? [y/N]")) << out.toStdString();
        p.write(c.answer);
        ASSERT_TRUE(p.waitForFinished(60000));
        out += p.readAll();
        EXPECT_EQ(p.exitCode(), c.runs ? 0 : 1) << out.toStdString();
        EXPECT_EQ(out.contains("Ran 1 statement."), c.runs) << out.toStdString();
        // Run after the process has ended, as the embedded engine lets in one at a time.
        EXPECT_EQ(inst.check().failLines().size(), c.runs ? 0 : 1);
    }
}

} // namespace
