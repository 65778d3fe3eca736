// What a user reads of a database error, provoked on a real embedded database: a sentence of
// ours chosen by the engine's codes, and after it the engine's own message and codes for
// support. No raw engine text comes first.
#include "TestDatabase.h"
#include "platform/sql/DatabaseError.h"

#include <QThread>
#include <gtest/gtest.h>
#include <functional>
#include <future>

using plat::Connection;
using plat::DatabaseError;

namespace {

struct Case {
    const char* name;
    std::function<void(const TestDatabase&)> provoke;
    DatabaseError::Kind kind;
    long gdsCode;            // the first code of the status vector (a Dynamic SQL Error for a statement's)
    const char* sentence;    // how the text begins
};

void execute(const TestDatabase& db, const char* sql, const QVector<QVariant>& params = {}) {
    db.connect()->execute(QString::fromUtf8(sql), params);
}

// The holder changes the row and commits while the writer waits for it.
void changedUnderTheWriter(const TestDatabase& db) {
    auto holder = db.connect();
    auto writer = db.connect();
    const QString update = QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = ? WHERE TOP_ITEMID = '01'");
    plat::Transaction t = holder->begin();
    holder->execute(update, {QStringLiteral("甲")}, &t);
    auto waiting = std::async(std::launch::async, [&] { writer->execute(update, {QStringLiteral("乙")}); });
    QThread::msleep(400);   // the writer reaches its wait
    t.commit();
    waiting.get();
}

// The holder keeps the row past the writer's lock timeout.
void heldPastTheWait(const TestDatabase& db) {
    auto holder = db.connect();
    plat::ConnectionParams p = db.params();
    p.lockTimeoutSeconds = 1;
    Connection writer;
    writer.open(p);
    const QString update = QStringLiteral("UPDATE PROD_TOPITEM SET TOP_ITEMNAME = ? WHERE TOP_ITEMID = '01'");
    plat::Transaction t = holder->begin();
    holder->execute(update, {QStringLiteral("甲")}, &t);
    writer.execute(update, {QStringLiteral("乙")});
}

// Another attachment ends this one, as a server shut down would.
void cutOff(const TestDatabase& db) {
    auto victim = db.connect();
    const qint64 id = victim->select(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"), {}).rows[0][0].toLongLong();
    db.connect()->execute(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"), {id});
    victim->select(QStringLiteral("SELECT COUNT(*) FROM PROD_TOPITEM"), {});
}

const Case cases[] = {
    {"key violation",
     [](const TestDatabase& db) { execute(db, "INSERT INTO PROD_TOPITEM (TOP_ITEMID) VALUES (?)", {QStringLiteral("01")}); },
     DatabaseError::Kind::DuplicateKey, 335544665, "資料庫中已有相同代號的資料, 這筆資料沒有存入."},
    {"update conflict", changedUnderTheWriter, DatabaseError::Kind::UpdateConflict, 335544336,
     "這筆資料剛被另一台工作站修改, 這次的變更沒有存入資料庫."},
    {"numeric overflow of a sort order",
     [](const TestDatabase& db) {
         execute(db, "UPDATE PROD_TOPITEM SET SORT_ORD = ? WHERE TOP_ITEMID = '01'", {QStringLiteral("99999999999")});
     },
     DatabaseError::Kind::Other, 335544569, "輸入的數值超出資料庫欄位可存的範圍, 這筆資料沒有存入."},
    {"permission",
     [](const TestDatabase& db) {
         plat::ConnectionParams p = db.params();
         p.userName = QStringLiteral("CLERK");   // the embedded engine takes the name, and checks its rights
         Connection c;
         c.open(p);
         c.select(QStringLiteral("SELECT * FROM PROD_DEPART"), {});
     },
     DatabaseError::Kind::Other, 335544352, "資料庫使用者沒有這個資料表的使用權限, 這次的動作沒有完成."},
    {"text too long",
     [](const TestDatabase& db) { execute(db, "INSERT INTO PROD_TOPITEM (TOP_ITEMID) VALUES (?)", {QStringLiteral("12345678901")}); },
     DatabaseError::Kind::Truncation, 335544569, "輸入的文字超過資料庫欄位可存的長度, 這筆資料沒有存入."},
    {"lock wait ran out", heldPastTheWait, DatabaseError::Kind::LockTimeout, 335544336,
     "這筆資料正由另一台工作站使用中, 等候逾時, 這次的變更沒有存入資料庫."},
    {"lost connection", cutOff, DatabaseError::Kind::LostConnection, 335544856,
     "與資料庫的連線中斷, 這次的動作沒有完成"},
    {"database file missing",
     [](const TestDatabase& db) {
         plat::ConnectionParams p = db.params();
         p.entry = QStringLiteral("Tevrin");
         p.database = db.path() + QStringLiteral(".gone");
         Connection c;
         c.open(p);
     },
     DatabaseError::Kind::Other, 335544344, "無法連線到資料庫: 找不到或無法開啟資料庫檔案."},
    {"unknown table",
     [](const TestDatabase& db) { db.connect()->select(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), {}); },
     DatabaseError::Kind::Other, 335544569, "資料庫回報錯誤, 這次的動作沒有完成."},
};

class EngineErrorText : public ::testing::TestWithParam<Case> {};

TEST_P(EngineErrorText, ASentenceByTheCodesThenTheEnginesMessage) {
    const Case& k = GetParam();
    TestDatabase db;
    db.exec(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME) VALUES ('01', 'x')"));
    try {
        k.provoke(db);
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(int(e.kind()), int(k.kind)) << e.what();
        EXPECT_EQ(e.gdsCode(), k.gdsCode) << e.what();
        EXPECT_TRUE(e.text().startsWith(QString::fromUtf8(k.sentence))) << e.what();
        ASSERT_FALSE(e.engineText().isEmpty());
        const qsizetype engineAt = e.text().indexOf(e.engineText().trimmed());
        EXPECT_GT(engineAt, qsizetype(std::strlen(k.sentence) / 3)) << "the engine's message, after the sentence: " << e.what();
        EXPECT_TRUE(e.text().contains(QStringLiteral("SQLCODE %1, GDS %2").arg(e.sqlCode()).arg(e.gdsCode()))) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineErrorText, ::testing::ValuesIn(cases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

} // namespace
