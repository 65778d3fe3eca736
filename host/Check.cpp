/*
 * Runs a fixed series of checks that all write to one Report, which prints each finding at once
 * and counts the failures that decide the exit code. checkStore comes first, because the optional
 * StoreFound it returns tells the timeout and database steps whether there is an entry to work
 * with; an empty one makes them return early or report a SKIP. The connection from checkDatabase
 * is lent to the schema and grant checks as a plain pointer, null when it could not be opened, and
 * is closed before the remaining steps. The rights file and the price program depend on the host
 * folder alone. The font is looked at last but one, since it needs a QGuiApplication, whose
 * platform follows from the display choice.
 */
#include "Check.h"
#include "CheckSetup.h"
#include "SchemaCheck.h"

#include "data/PowerValue.h"
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/sql/Connection.h"
#include "platform/sql/DatabaseError.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Display.h"
#include "platform/ui/Skin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <optional>

namespace check {

namespace {

// Used both to load the entry in checkStore and to connect in checkDatabase, so the two read the
// same one. The message texts spell the name out again and have to follow any change here.
const QString Entry = QStringLiteral("Tevrin");
const QString FormName = QStringLiteral("FormItemTree");
const QString EntryWhat = QStringLiteral("entry \"Tevrin\"");
const QString RightsWhat = QStringLiteral("rights of \"FormItemTree\"");

// Only fail() raises the count; notes, skips and warnings are printed but leave the exit code at
// 0.
class Report {
public:
    void ok(const QString& what, const QString& text) { line("OK  ", what, text); }
    void fail(const QString& what, const QString& text) {
        ++failures_;
        line("FAIL", what, text);
    }
    void note(const QString& what, const QString& text) { line("NOTE", what, text); }
    void skip(const QString& what, const QString& text) { line("SKIP", what, text); }
    void warn(const QString& what, const QString& text) { line("WARN", what, text); }
    // Findings made by the other checkers pass through the same methods, so a Fail among them
    // counts too. There is no default case: a new status needs its own line here or its findings
    // are not printed.
    void add(const Finding& f) {
        switch (f.status) {
        case Finding::Status::Ok: ok(f.what, f.text); break;
        case Finding::Status::Warn: warn(f.what, f.text); break;
        case Finding::Status::Note: note(f.what, f.text); break;
        case Finding::Status::Fail: fail(f.what, f.text); break;
        case Finding::Status::Skip: skip(f.what, f.text); break;
        }
    }
    int failures() const { return failures_; }

private:
    // One finding, one line: an error text of several lines is joined.
    static void line(const char* status, const QString& what, QString text) {
        // The pair is replaced before the single newline, otherwise a carriage return would stay
        // in front of the slash. "a\r\nb\nc" becomes "a / b / c".
        text.replace(QLatin1String("\r\n"), QLatin1String(" / ")).replace(QLatin1Char('\n'), QLatin1String(" / "));
        std::printf("%s %s: %s\n", status, what.toUtf8().constData(), text.toUtf8().constData());
        // Flushed per line, so that what was found so far is visible even when a later step, such
        // as a slow connect, hangs or ends the process.
        std::fflush(stdout);
    }
    int failures_ = 0;
};

// ---- connection store and entry ---------------------------------------------------------

struct StoreFound {
    QString path;
    plat::ConnectionParams params;
};

// Returns a value only when the entry is complete enough to connect with. Every empty return has
// already reported its FAIL, so callers need not explain it again. If the file itself is the
// trouble, the entry gets a SKIP line as well, so both subjects still appear in the output.
std::optional<StoreFound> checkStore(Report& r) {
    const QString what = QStringLiteral("connection store");
    const QString path = plat::NamedConnectionStore::defaultPath();
    const QString from = qEnvironmentVariableIsEmpty("BRISOLT_CONNECTIONS") ? QStringLiteral("beside the host")
                                                                           : QStringLiteral("from BRISOLT_CONNECTIONS");
    const auto noEntry = [&] { r.skip(EntryWhat, QStringLiteral("no connection store")); };
    if (path.isEmpty()) {
        r.fail(what, QStringLiteral("the host's folder cannot be determined and BRISOLT_CONNECTIONS is not set"));
        noEntry();
        return std::nullopt;
    }
    if (!QFileInfo(path).isFile()) {
        r.fail(what, QStringLiteral("%1 (%2) does not exist").arg(path, from));
        noEntry();
        return std::nullopt;
    }
    QFile file(path);
    // Opened only to learn whether it can be read and, if not, the system's reason; the content is
    // read by load() below.
    if (!file.open(QIODevice::ReadOnly)) {
        r.fail(what, QStringLiteral("%1 (%2) cannot be read: %3").arg(path, from, file.errorString()));
        noEntry();
        return std::nullopt;
    }
    r.ok(what, QStringLiteral("%1 (%2)").arg(path, from));

    StoreFound found{path, {}};
    try {
        found.params = plat::NamedConnectionStore(path).load(Entry);
    } catch (const plat::PlatformError& e) {
        r.fail(EntryWhat, e.detail());
        return std::nullopt;
    }
    const plat::ConnectionParams& p = found.params;
    const bool server = plat::isServerDatabase(p.database);
    // Built before the tests that follow, so that their FAIL lines show the same values as the OK
    // line. Of the password only "set" or "not set" goes in.
    QString text = QStringLiteral("Database=%1 (%2), User_Name=%3, Password %4, SQLDialect=%5, LockTimeout=%6")
                       .arg(p.database, server ? QStringLiteral("server") : QStringLiteral("embedded engine"),
                            p.userName, p.password.isEmpty() ? QStringLiteral("not set") : QStringLiteral("set"))
                       .arg(p.sqlDialect)
                       .arg(p.lockTimeoutSeconds);
    // The connect bound applies to a server only; the embedded engine opens a local file.
    if (server)
        text += QStringLiteral(", ConnectTimeout=%1, WireCompression=%2")
                    .arg(p.connectTimeoutSeconds)
                    .arg(plat::usesWireCompression(p) ? QStringLiteral("true") : QStringLiteral("false"));
    if (!p.roleName.isEmpty()) text += QStringLiteral(", RoleName=%1").arg(p.roleName);
    if (p.sqlDialect != 3) {
        r.fail(EntryWhat, text + QStringLiteral(": the window's statements need SQLDialect=3"));
        return std::nullopt;
    }
    // An empty password is accepted for the embedded engine. The dialect is tested first, so an
    // entry with both faults reports the dialect alone.
    if (server && p.password.isEmpty()) {
        r.fail(EntryWhat, text + QStringLiteral(": a server needs a Password"));
        return std::nullopt;
    }
    r.ok(EntryWhat, text);
    // Either bit is enough: mode 0640 gives the note through ReadGroup, 0600 does not. It stays a
    // note and the entry is still returned, because the window can connect all the same.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!p.password.isEmpty() && (QFileInfo(found.path).permissions() & others))
        r.note(QStringLiteral("connection store"),
               QStringLiteral("%1 holds a password and other users may read it; make it readable by its users "
                              "only (chmod 600)")
                   .arg(found.path));
    return found;
}

// A timeout past the longest bound is taken as that bound (the store's clamp): said here, as
// the window never tells.
void checkTimeouts(Report& r, const std::optional<StoreFound>& store) {
    // checkStore has already said why there is no entry.
    if (!store) return;
    for (const QString& written : store->params.clampedTimeouts)
        r.note(EntryWhat, QStringLiteral("%1 is past the longest bound of %2 s (about nine hours); the window "
                                         "takes %2 s")
                              .arg(written)
                              .arg(plat::kMaxTimeoutSeconds));
}

// ---- database -----------------------------------------------------------------------------

const QString EngineVersion =
    QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database");

// The caller owns the open connection. Null means that a SKIP or FAIL line was printed, and also
// covers a connection that opened but could not answer the version query.
std::unique_ptr<plat::Connection> checkDatabase(Report& r, const std::optional<StoreFound>& store) {
    const QString what = QStringLiteral("database");
    if (!store) {
        r.skip(what, QStringLiteral("no complete entry \"Tevrin\""));
        return nullptr;
    }
    // Exactly as the window connects: by the entry's name, reading the store at the connect.
    auto c = std::make_unique<plat::Connection>();
    c->setConnectionName(Entry);
    c->setStore(plat::NamedConnectionStore(store->path));
    const bool server = plat::isServerDatabase(store->params.database);
    // Taken from the values checkStore read and used for the messages only. It stays empty for the
    // embedded engine and for a timeout of 0, and the text then names no limit.
    const QString bound = server && store->params.connectTimeoutSeconds > 0
                              ? QStringLiteral(", within ConnectTimeout=%1 s").arg(store->params.connectTimeoutSeconds)
                              : QString();
    // Started before the connect so that failures carry the time too: a refusal after a few
    // milliseconds and one close to the bound point to different causes.
    QElapsedTimer timer;
    timer.start();
    try {
        c->open();
    } catch (const plat::DatabaseError& e) {
        // Support reads this line: the engine's reason, without the user's sentence.
        const QString why = e.engineText().isEmpty() ? e.detail() : QStringLiteral("Cannot connect to ") + e.engineText();
        r.fail(what, QStringLiteral("%1 (after %2 ms%3)").arg(why).arg(timer.elapsed()).arg(bound));
        return nullptr;
    } catch (const plat::PlatformError& e) {
        r.fail(what, QStringLiteral("%1 (after %2 ms%3)").arg(e.detail()).arg(timer.elapsed()).arg(bound));
        return nullptr;
    }
    // Taken before the version query, so the figure covers the connect alone.
    const qint64 ms = timer.elapsed();
    QString version;
    // Also shows that a statement can run on the connection. A failure here returns null, which
    // closes the connection, so the schema and grant checks do not get it.
    try {
        const plat::ResultSet rs = c->select(EngineVersion, {});
        if (!rs.rows.isEmpty()) version = plat::valueToText(rs.rows.first().value(0));
    } catch (const plat::PlatformError& e) {
        r.fail(what, QStringLiteral("connected, but the engine version cannot be read: %1").arg(e.detail()));
        return nullptr;
    }
    // With 12 ms and no bound, an embedded database reads "embedded engine reached in 12 ms,
    // Firebird" and then the version. An empty version result still counts as reached.
    r.ok(what, QStringLiteral("%1 reached in %2 ms%3, Firebird %4")
                   .arg(server ? QStringLiteral("server") : QStringLiteral("embedded engine"))
                   .arg(ms)
                   .arg(bound, version));
    return c;
}

// ---- rights file --------------------------------------------------------------------------

void checkRights(Report& r, const QString& folder) {
    const QString what = QStringLiteral("rights file");
    const QString path = folder + QStringLiteral("/Power.dat");
    // Loaded as the window loads it, into a record set that takes its fields from the file.
    plat::ClientDataSet power(QStringLiteral("CDS_Power"));
    QString encoding;
    try {
        // Thrown here so that a missing file and one that fails to load share the handler below,
        // with its FAIL for the file and SKIP for the rights.
        if (!QFileInfo::exists(path)) throw plat::PlatformError(QStringLiteral("%1 does not exist").arg(path));
        power.loadFromFile(path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            encoding = plat::packetEncodingOf(file.read(64)) == plat::PacketEncoding::Xml ? QStringLiteral("XML")
                                                                                            : QStringLiteral("binary");
    } catch (const plat::PlatformError& e) {
        r.fail(what, e.detail());
        r.skip(RightsWhat, QStringLiteral("no rights file"));
        return;
    }
    // The encoding comes from a second opening that looks at the first 64 bytes only; it does not
    // affect the loading.
    r.ok(what, QStringLiteral("%1, %2 encoding, %3 record%4")
                   .arg(path, encoding)
                   .arg(power.recordCount())
                   .arg(power.recordCount() == 1 ? QString() : QStringLiteral("s")));

    QStringList values;
    bool browse = false;
    try {
        // A missing record is a FAIL, while a record that withholds the browse right is only a
        // note further down: the first points to an incomplete file, the second may be intended.
        if (!appdata::FindPowerRecord(power, FormName)) {
            r.fail(RightsWhat, QStringLiteral("no record in Power.dat: every right reads 0, so the window is "
                                              "refused a second after it opens"));
            return;
        }
        namespace right = appdata::right;
        // All four rights are listed, but only the browse right chooses between OK and NOTE.
        for (const appdata::Name column : {right::Browse, right::Insert, right::Edit, right::Delete}) {
            const int v = appdata::PowerValue(power, FormName, column);
            // Compared with 1 exactly: a stored 2 is listed as 2 and still counts as not granted.
            if (column.view() == right::Browse.view()) browse = v == 1;
            values << QStringLiteral("%1=%2").arg(column.view()).arg(v);
        }
    } catch (const plat::PlatformError& e) {
        r.fail(RightsWhat, e.detail());
        return;
    }
    const QString text = values.join(QLatin1Char(' ')) + QStringLiteral(" (a right is granted only by 1)");
    if (browse) r.ok(RightsWhat, text);
    else r.note(RightsWhat, text + QStringLiteral("; without S_BROWSE the window is refused a second after it opens"));
}

// ---- display, font, price program ---------------------------------------------------------

// The window's own texts: a Ming face that lacks any of them is of no use.
const QString WindowTexts = QStringLiteral("商品分類設置大類中分類資料編輯權限不足");

// Needs a living QGuiApplication, as font matching and metrics go through the platform.
void checkFont(Report& r) {
    const QString what = QStringLiteral("font");
    const QFont font = plat::Skin::windowFont();
    // QFontInfo gives the family really in use, where QFont would only repeat the one asked for.
    // That family must be among the substitutes registered for the requested name.
    const QString family = QFontInfo(font).family();
    const QStringList ming = QFont::substitutes(font.family());
    QString missing;
    const QFontMetrics metrics(font);
    // Each lacking character is named once, although some occur more than once in the texts; 類 is
    // there three times.
    for (const QChar ch : WindowTexts)
        if (!metrics.inFont(ch) && !missing.contains(ch)) missing += ch;
    if (!ming.contains(family, Qt::CaseInsensitive)) {
        r.fail(what, QStringLiteral("\"細明體\" resolves to %1, not one of the skin's Ming faces (%2); "
                                    "install fonts-arphic-uming")
                         .arg(family, ming.join(QStringLiteral(", "))));
    } else if (!missing.isEmpty()) {
        r.fail(what, QStringLiteral("\"細明體\" resolves to %1, which lacks %2").arg(family, missing));
    } else {
        r.ok(what, QStringLiteral("\"細明體\" resolves to %1, %2 px").arg(family).arg(QFontInfo(font).pixelSize()));
    }
}

// Absence is only a note, since the window opens without this program.
void checkPriceProgram(Report& r, const QString& folder) {
    const QString what = QStringLiteral("price program");
    const QString path = folder + QStringLiteral("/Gravane.exe");
    if (QFileInfo::exists(path)) r.ok(what, QStringLiteral("%1 present").arg(path));
    else r.note(what, QStringLiteral("%1 not present: \"價格處理\" starts nothing").arg(path));
}

// ---- around the database: the store's keys, the engine's folders, the log ----------------

void checkSetup(Report& r, const std::optional<StoreFound>& store) {
    const bool embedded = store && !plat::isServerDatabase(store->params.database);
    // The default path is passed rather than the one in store, because store is empty when the
    // entry was rejected, and a misspelt key may be the very reason for that.
    for (const Finding& f : setupFindings(plat::NamedConnectionStore::defaultPath(), Entry, embedded)) r.add(f);
}

// Over ssh there is no display: the window's own display is checked where it runs, and
// the rest still decides. A display that is named and does not answer is a fault.
void checkDisplay(Report& r, const plat::DisplayChoice& display) {
    const QString what = QStringLiteral("display");
    if (display.problem.isEmpty()) r.ok(what, display.description);
    else if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        r.note(what, display.problem + QStringLiteral(": not checked here (as over ssh); run --check where the "
                                                      "window is shown to check its display"));
    else r.fail(what, display.problem + QStringLiteral("; the window cannot be shown"));
}

} // namespace

int run() {
    Report r;
    QString folder;
    try {
        // On failure the folder stays empty, and the two checks that need it are left out below;
        // the others still run.
        folder = plat::hostFolder();
    } catch (const plat::PlatformError& e) {
        r.fail(QStringLiteral("host folder"), e.detail());
    }

    const std::optional<StoreFound> store = checkStore(r);
    checkSetup(r, store);
    checkTimeouts(r, store);
    std::unique_ptr<plat::Connection> db = checkDatabase(r, store);
    // Called with null as well when there is no connection, so these checks can report that
    // themselves.
    for (const SchemaFinding& f : checkSchema(db.get())) r.add(f.finding);
    for (const Finding& f : checkGrants(db.get())) r.add(f);
    db.reset();

    if (!folder.isEmpty()) checkRights(r, folder);

    // Decided as ShowForm decides it. Without a display the font is still resolved, on the
    // offscreen platform: fontconfig answers the same.
    const plat::DisplayChoice display = plat::chooseDisplay();
    checkDisplay(r, display);
    // QGuiApplication keeps references to argc and argv and may change them, so they are static
    // and the strings are writable arrays.
    static int argc = 1;
    static char name[] = "brisolt-host";
    static char opt[] = "-platform";
    static char offscreen[] = "offscreen";
    static char wayland[] = "wayland";
    static char* argv[] = {name, nullptr, nullptr, nullptr};
    // A display problem selects offscreen, a Wayland-only display selects wayland, and wayland
    // wins if both hold. Otherwise argc stays 1 and Qt picks the platform itself. This must be
    // settled before the constructor runs, which reads the arguments.
    if (!display.problem.isEmpty() || display.onlyWayland) {
        argv[1] = opt;
        argv[2] = display.onlyWayland ? wayland : offscreen;
        argc = 3;
    }
    {
        QGuiApplication app(argc, argv);
        checkFont(r);
    }

    if (!folder.isEmpty()) checkPriceProgram(r, folder);

    // Warnings and notes alone still end in this line and in exit code 0.
    if (r.failures() == 0)
        std::printf("Everything the window needs is in place.\n");
    else
        std::printf("%d problem%s found: see the FAIL lines.\n", r.failures(), r.failures() == 1 ? "" : "s");
    std::fflush(stdout);
    return r.failures() == 0 ? 0 : 1;
}

} // namespace check
