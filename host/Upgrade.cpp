/*
 * Creates a database from the shipped schema or mends an existing one, and turns the outcome into
 * an exit code. upgrade looks, shows the statements, asks, runs them and looks again, so success
 * is reported from the database's state and not from the statements having run. Both entry points
 * let the tool credentials replace the user before they connect.
 */
#include "Upgrade.h"

#include "Demo.h"
#include "SchemaCheck.h"

#include "platform/core/Errors.h"
#include "platform/sql/Connection.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/sql/NamedConnectionStore.h"

#include <QStringList>
#include <cstdio>
#include <unistd.h>

namespace upgrade {

namespace {

// Flushed each time, so a prompt without a line end is visible before the program waits for input.
void out(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void err(const QString& text) { std::fprintf(stderr, "brisolt-host: %s\n", text.toUtf8().constData()); }

// Firebird's own convention for tools: ISC_USER and ISC_PASSWORD name whoever may change the
// schema, which need not be the shop's user of the entry.
void takeToolCredentials(plat::ConnectionParams& p) {
    // User and password are replaced together, so the entry's password is not sent for another
    // user. Without ISC_USER, a set ISC_PASSWORD is ignored.
    if (qEnvironmentVariableIsEmpty("ISC_USER")) return;
    p.userName = qEnvironmentVariable("ISC_USER");
    p.password = qEnvironmentVariable("ISC_PASSWORD");
}

bool askedYes() {
    // Without a terminal on both sides nobody can see the question and answer it, so the answer is
    // no; a script has to pass --yes.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    out(QStringLiteral("Run them? [y/N] "));
    char line[16] = {};
    if (!std::fgets(line, sizeof line, stdin)) return false;
    // Only the first character counts: y and Yes agree, an empty line declines.
    return line[0] == 'y' || line[0] == 'Y';
}

struct Findings {
    QStringList fixes;
    int unmended = 0;   // failures no statement mends
};

// Keeps the fixes in the order checkSchema gives them, tables before indexes.
Findings look(plat::Connection& c, bool print) {
    Findings f;
    for (const check::SchemaFinding& x : check::checkSchema(&c)) {
        const bool failed = x.finding.status == check::Finding::Status::Fail;
        if (failed && print) out(QStringLiteral("FAIL %1: %2\n").arg(x.finding.what, x.finding.text));
        // Taken whatever the status: an index whose column is yet to be added is a Skip and still
        // has a statement. A missing table with one such index gives two fixes and 0 unmended.
        if (!x.fix.isEmpty()) f.fixes << x.fix;
        else if (failed) ++f.unmended;
    }
    return f;
}

} // namespace

int createDatabase(const QString& database, bool demoData) {
    plat::ConnectionParams p;
    p.entry = QStringLiteral("Tevrin");
    p.database = database;
    takeToolCredentials(p);
    try {
        plat::createDatabase(p, demo::schemaScript());
        if (demoData) {
            plat::Connection c;
            c.open(p);
            demo::seed(c);
            c.close();
        }
    } catch (const plat::PlatformError& e) {
        err(e.text());
        return 1;
    }
    out(QStringLiteral("Created %1 with the window's tables and indexes%2.\n")
            .arg(database, demoData ? QStringLiteral(" and the demo data") : QString()));
    return 0;
}

int upgrade(bool yes) {
    plat::ConnectionParams p;
    plat::Connection c;
    try {
        p = plat::NamedConnectionStore().load(QStringLiteral("Tevrin"));
        // Has to follow load, which overwrites p as a whole.
        takeToolCredentials(p);
        // An index on a large table may take longer than any one statement of the window.
        p.statementTimeoutSeconds = 0;
        c.open(p);
    } catch (const plat::PlatformError& e) {
        err(e.text());
        return 1;
    }
    try {
        const Findings before = look(c, true);
        // The exit code is 0 only when nothing is wrong; failures without a statement give 1.
        if (before.fixes.isEmpty()) {
            out(before.unmended ? QStringLiteral("Nothing that --upgrade can mend; the FAIL lines above need a hand.\n")
                                : QStringLiteral("Nothing to upgrade: %1 has every table, column and index the "
                                                 "window needs.\n")
                                      .arg(p.database));
            return before.unmended ? 1 : 0;
        }
        out(QStringLiteral("The upgrade of %1 runs these statements:\n").arg(p.database));
        for (const QString& s : before.fixes) out(QStringLiteral("  %1;\n").arg(s));
        if (!yes && !askedYes()) {
            out(QStringLiteral("Nothing was changed. To run them: brisolt-host --upgrade --yes\n"));
            // Declining counts as not upgraded, so a caller sees 1.
            return 1;
        }
        // The first statement that fails throws, and those after it are not run.
        for (const QString& s : before.fixes) c.execute(s, {});
        out(QStringLiteral("Ran %1 statement%2.\n").arg(before.fixes.size()).arg(before.fixes.size() == 1 ? "" : "s"));
        // Prints what still fails, including failures that had no statement from the start, which
        // also lead to exit code 1.
        const Findings after = look(c, true);
        if (after.unmended || !after.fixes.isEmpty()) {
            out(QStringLiteral("Still not in place: see the FAIL lines above.\n"));
            return 1;
        }
        out(QStringLiteral("%1 now has every table, column and index the window needs.\n").arg(p.database));
        return 0;
    } catch (const plat::PlatformError& e) {
        err(e.text());
        return 1;
    }
}

} // namespace upgrade
