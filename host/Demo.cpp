/*
 * Builds a folder from which the host can run by itself: prepare copies in the binaries, makes and
 * fills the embedded database when its file is missing, then writes the rights file and the
 * connection store. schemaScript and seed know nothing of that folder, so they also serve a
 * database made elsewhere. seed needs the tables of the schema script, hence the order create,
 * open, seed, close. A failed copy or write throws PlatformError and ends the preparation at that
 * step.
 */
#include "Demo.h"

#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/sql/Connection.h"
#include "platform/core/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace demo {

namespace {

// QFile::copy refuses a target that exists, so the old file is removed first. The target ends up
// readable and executable for everyone and writable for its owner, whatever mode the source had.
void copyFile(const QString& from, const QString& to) {
    // When the host runs from inside the demo folder, source and target are the same file, perhaps
    // through a symbolic link. Without this return, the remove below would delete the file that is
    // about to be copied.
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath()) return;
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw plat::PlatformError(QStringLiteral("Cannot copy %1 to %2").arg(from, to));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Replaces the whole file; a short write counts as a failure just as a failed open does.
void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw plat::PlatformError(QStringLiteral("Cannot write %1").arg(path));
}

// Sets only the form name; the other fields keep the defaults of RightsRecord, so changing those
// defaults changes what this file grants.
void writeRights(const QString& path) {
    plat::RightsRecord all;
    all.formName = QStringLiteral("FormItemTree");
    plat::writeDataPacketFile(path, plat::makeRightsPacket({all}), plat::PacketEncoding::Binary);
}

} // namespace

// The leading colon makes Qt read from the resources linked into the program, so no schema file
// has to lie beside it.
QString schemaScript() {
    QFile f(QStringLiteral(":/host/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw plat::PlatformError(QStringLiteral("Cannot read the schema %1").arg(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

// Inserts parents before children: departments, top items, groups, items, products. Each row names
// a parent id inserted earlier, as A0101 names A01 and A01 names D01. Existing rows are not looked
// for, so this belongs on a database just created.
void seed(plat::Connection& c) {
    const QString date = QStringLiteral("2026/12/01");
    const QString dep = QStringLiteral("INSERT INTO prod_depart (PD_DEPID, PD_DEPNAME, CHG_DATE) VALUES (?, ?, ?)");
    const char* const departs[][2] = {{"D01", "生鮮食品部"}, {"D02", "飲料部"}, {"D03", "日用百貨部"}};
    for (const auto& d : departs) c.execute(dep, {QString::fromUtf8(d[0]), QString::fromUtf8(d[1]), date});

    const QString top = QStringLiteral(
        "INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, WEB_SHOW, SORT_ORD, PD_DEPID, CHG_DATE) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    // A sort of 0 stands for no sort order: the loop binds NULL for it, so C02 gets a NULL
    // SORT_ORD while C01 gets 5.
    const struct { const char *id, *name, *dep; int sort; } tops[] = {
        {"A01", "蔬果", "D01", 1}, {"A02", "肉品海鮮", "D01", 2}, {"B01", "茶飲", "D02", 3},
        {"B02", "咖啡", "D02", 4}, {"C01", "清潔用品", "D03", 5}, {"C02", "紙品", "D03", 0},
    };
    for (const auto& t : tops)
        c.execute(top, {QString::fromUtf8(t.id), QString::fromUtf8(t.name), QStringLiteral("Y"),
                        t.sort ? QVariant(t.sort) : QVariant(), QString::fromUtf8(t.dep), date});

    const QString hi = QStringLiteral(
        "INSERT INTO PROD_HIITEM (PD_GRPID, PD_GRPNAME, WEB_SHOW, SORT_ORD, TOP_ITEMID, CHG_DATE) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    const struct { const char *id, *name, *top; } his[] = {
        {"A0101", "葉菜類", "A01"}, {"A0102", "根莖類", "A01"}, {"A0103", "水果", "A01"},
        {"A0201", "豬肉", "A02"},   {"A0202", "海鮮", "A02"},   {"B0101", "綠茶", "B01"},
        {"B0102", "奶茶", "B01"},   {"B0201", "即溶咖啡", "B02"}, {"C0101", "洗衣用品", "C01"},
        {"C0102", "廚房清潔", "C01"},
    };
    // Runs on through all groups instead of restarting under each top item: A0101 gets 1, B0101
    // gets 6 and C0102 gets 10.
    int sort = 1;
    for (const auto& h : his)
        c.execute(hi, {QString::fromUtf8(h.id), QString::fromUtf8(h.name), QStringLiteral("Y"), sort++,
                       QString::fromUtf8(h.top), date});

    const QString item = QStringLiteral(
        "INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, M_SHOW, TAX_KIND, DEF_PROFIT, CHRCODE, "
        "DIS_YN, SUBSIDY_YN, WEB_SHOW, FRAME_YN, D_PROFIT1, D_PROFIT2, D_PROFIT3, D_PROFIT4, D_PROFIT5, "
        "CHG_DATE, CHG_USER, LOCAL_SUBSIDY_YN, SORT_ORD) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Here sort restarts within each group, and 0 again becomes NULL, for 1003 and 5101.
    const struct { const char *id, *name, *grp, *tax; double profit; int sort; } items[] = {
        {"1001", "高麗菜", "A0101", "免稅", 18, 1},   {"1002", "小白菜", "A0101", "免稅", 20, 2},
        {"1003", "菠菜", "A0101", "免稅", 20, 0},     {"1101", "馬鈴薯", "A0102", "免稅", 15, 1},
        {"1102", "地瓜", "A0102", "免稅", 15, 2},     {"1201", "蘋果", "A0103", "免稅", 25, 1},
        {"1202", "香蕉", "A0103", "免稅", 22.5, 2},   {"2001", "梅花肉", "A0201", "免稅", 12, 1},
        {"2101", "白蝦", "A0202", "免稅", 10, 1},     {"3001", "無糖綠茶", "B0101", "應稅", 30, 1},
        {"3002", "微糖綠茶", "B0101", "應稅", 30, 2}, {"3101", "珍珠奶茶", "B0102", "應稅", 35, 1},
        {"4001", "三合一咖啡", "B0201", "應稅", 28, 1}, {"5001", "洗衣精", "C0101", "應稅", 20, 1},
        {"5101", "洗碗精", "C0102", "應稅", 20, 0},
    };
    // The twenty values match the column list by position: the empty QVariant leaves CHRCODE NULL
    // and the five zeros fill D_PROFIT1 to D_PROFIT5. A new column needs its placeholder and its
    // value at the same place.
    for (const auto& i : items)
        c.execute(item, {QString::fromUtf8(i.id), QString::fromUtf8(i.name), QString::fromUtf8(i.grp),
                         QStringLiteral("Y"), QString::fromUtf8(i.tax), i.profit, QVariant(),
                         QStringLiteral("N"), QStringLiteral("N"), QStringLiteral("Y"), QStringLiteral("N"),
                         0.0, 0.0, 0.0, 0.0, 0.0, date, QStringLiteral("admin"), QStringLiteral("N"),
                         i.sort ? QVariant(i.sort) : QVariant()});

    const QString product = QStringLiteral(
        "INSERT INTO PRODUCT (PD_NO, PD_NAME, PD_ITEMID, PRICE) VALUES (?, ?, ?, ?)");
    const struct { const char *no, *name, *item; double price; } products[] = {
        {"4710001000011", "有機高麗菜 1顆", "1001", 59},   {"4710001000028", "小白菜 300g", "1002", 35},
        {"4710001000035", "富士蘋果 4入", "1201", 199},    {"4710001000042", "無糖綠茶 600ml", "3001", 25},
        {"4710001000059", "微糖綠茶 600ml", "3002", 25},  {"4710001000066", "珍珠奶茶 500ml", "3101", 45},
        {"4710001000073", "洗衣精 2000g", "5001", 189},
    };
    for (const auto& p : products)
        c.execute(product, {QString::fromUtf8(p.no), QString::fromUtf8(p.name), QString::fromUtf8(p.item), p.price});

    const QString mch = QStringLiteral(
        "INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) VALUES (?, ?, ?, ?, ?, ?)");
    // The kind and the port are the same for all rows, so the loop binds them as constants.
    const struct { const char *no, *name, *ip, *place; } machines[] = {
        {"01", "一號收銀機", "192.168.1.11", "一樓入口"}, {"02", "二號收銀機", "192.168.1.12", "一樓入口"},
        {"03", "三號收銀機", "192.168.1.13", "二樓"},     {"04", "生鮮秤重機", "192.168.1.21", "生鮮區"},
    };
    for (const auto& m : machines)
        c.execute(mch, {QString::fromUtf8(m.no), QStringLiteral("POS"), QString::fromUtf8(m.name),
                        QString::fromUtf8(m.ip), 9100, QString::fromUtf8(m.place)});

    c.execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME, PRODUCT_MCH, PROD_ITEM_MCH) VALUES (?, ?, ?)"),
              {QStringLiteral("示範商店"), QStringLiteral("0"), QStringLiteral("0")});
}

QString prepare(const QString& dirArg, const QString& hostExe, const QString& library) {
    // mkpath also succeeds for a folder that exists, so a repeated run passes. It has to come
    // before canonicalFilePath, which gives an empty text for a path that does not exist.
    if (!QDir().mkpath(dirArg)) throw plat::PlatformError(QStringLiteral("Cannot create %1").arg(dirArg));
    const QString dir = QFileInfo(dirArg).canonicalFilePath();
    const QString host = dir + QStringLiteral("/brisolt-host");
    copyFile(hostExe, host);
    copyFile(library, dir + QStringLiteral("/libBrisolt.so"));

    const QString database = dir + QStringLiteral("/demo.fdb");
    // Only the existence of the file counts, not its contents.
    if (!QFile::exists(database)) {
        plat::ConnectionParams p;
        p.entry = QStringLiteral("Tevrin");
        p.database = database;
        plat::createDatabase(p, schemaScript());
        plat::Connection c;
        c.open(p);
        seed(c);
        c.close();
    }
    // Unlike the database, this file and the next are written anew on every run, so changes made
    // to them by hand are lost. The store gets the absolute database path, which holds from any
    // working directory.
    writeRights(dir + QStringLiteral("/Power.dat"));
    writeText(dir + QStringLiteral("/connections.ini"),
              QStringLiteral("[Tevrin]\nDatabase=%1\nUser_Name=SYSDBA\nSQLDialect=3\nLockTimeout=10\n")
                  .arg(database)
                  .toUtf8());
    return host;
}

} // namespace demo
