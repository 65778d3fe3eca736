/*
 * Turns a Firebird exception, or a failure the engine never reported, into a DatabaseError that
 * carries a sentence for the user, a technical part for support, the codes and a kind. For an
 * exception, decode reads the message, the codes and the SQLCODE out of the status vector, and
 * classify reduces the codes to a kind. The sentence then comes from the kind or from a table
 * searched by code, and detail appends the engine's message. A failed connect has a table of its
 * own. The functions that take no exception fill in the codes and the kind themselves. Nothing is
 * kept between calls.
 */
#include "Firebird.h"

#include "platform/core/CodePage.h"

#include <iberror.h>

#include <algorithm>
#include <vector>

using namespace Firebird;

namespace plat::fb {

namespace {

bool hasCode(const std::vector<long>& codes, long code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Looks at the whole list, not just its first code, since the telling code often follows a general
// one. The first test that matches decides: isc_deadlock together with isc_lock_timeout gives
// LockTimeout, isc_deadlock alone gives UpdateConflict.
DatabaseError::Kind classify(const std::vector<long>& codes) {
    using K = DatabaseError::Kind;
    // Order matters: a lock timeout also carries the update-conflict codes.
    if (hasCode(codes, isc_lock_timeout)) return K::LockTimeout;
    for (long c : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                   isc_lost_db_connection, isc_att_shutdown, isc_shutdown, isc_bad_db_handle,
                   isc_net_connect_err, isc_net_lookup_err})
        if (hasCode(codes, c)) return K::LostConnection;
    if (hasCode(codes, isc_update_conflict) || hasCode(codes, isc_deadlock) || hasCode(codes, isc_lock_conflict))
        return K::UpdateConflict;
    if (hasCode(codes, isc_unique_key_violation) || hasCode(codes, isc_no_dup)) return K::DuplicateKey;
    // The engine reports a text that is too long under isc_arith_except with isc_string_truncation
    // behind it. Catching it here keeps it from reaching the isc_arith_except row of Sentences,
    // which speaks of a number out of range.
    if (hasCode(codes, isc_string_truncation) || hasCode(codes, isc_trunc_limits)) return K::Truncation;
    // An empty list ends here too.
    return K::Other;
}

// What a user reads first: what was not done, why, what to do. Chosen by the codes, so a
// client library in another language or a reworded engine message changes nothing.
struct Sentence {
    // The text points at a string literal, so the tables own nothing and can be constexpr.
    long code;
    const char16_t* text;
};

constexpr const char16_t* LockTimeoutText =
    u"這筆資料正由另一台工作站使用中, 等候逾時, 這次的變更沒有存入資料庫. 請稍候再試一次.";
constexpr const char16_t* UpdateConflictText =
    u"這筆資料剛被另一台工作站修改, 這次的變更沒有存入資料庫. 請重新選取該分類, 看過最新的資料後再修改一次.";
constexpr const char16_t* DuplicateKeyText =
    u"資料庫中已有相同代號的資料, 這筆資料沒有存入. 請改用其他代號, 或修改原有的那筆資料.";
constexpr const char16_t* TruncationText =
    u"輸入的文字超過資料庫欄位可存的長度, 這筆資料沒有存入. 請縮短文字後再存一次.";
constexpr const char16_t* LostConnectionText =
    u"與資料庫的連線中斷, 這次的動作沒有完成, 尚未存入的變更沒有存入資料庫. "
    u"請檢查網路與資料庫伺服器; 下一個動作會自動重新連線.";
constexpr const char16_t* OtherText = u"資料庫回報錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.";

// Searched in this order over all the codes of the status vector; the kinds come first.
constexpr Sentence Sentences[] = {
    {isc_cancelled, u"資料庫處理太久, 這次的動作已被取消, 沒有存入任何變更. 請稍後再試一次."},
    {isc_no_priv, u"資料庫使用者沒有這個資料表的使用權限, 這次的動作沒有完成. 請系統管理員在資料庫中授與權限."},
    {isc_numeric_out_of_range, u"輸入的數值超出資料庫欄位可存的範圍, 這筆資料沒有存入. 請輸入較小的數值."},
    {isc_arith_except, u"輸入的數值超出資料庫欄位可存的範圍, 這筆資料沒有存入. 請輸入較小的數值."},
    {isc_convert_error, u"輸入的內容不是資料庫欄位可存的數值或日期, 這筆資料沒有存入. 請改正後再存一次."},
    {isc_foreign_key, u"這筆資料所屬或使用它的資料已不存在或仍在使用, 這次的動作沒有完成. 請重新選取分類後再試一次."},
    {isc_read_only_database, u"資料庫目前只能讀取, 這次的變更沒有存入. 請系統管理員檢查資料庫."},
};

// The order of the rows decides, not the order of the codes in the status vector: with both
// isc_login and isc_io_error present, the user reads about the name or password.
constexpr Sentence ConnectSentences[] = {
    {isc_login, u"無法連線到資料庫: 資料庫拒絕了連線設定中的使用者名稱或密碼. 請系統管理員檢查連線設定."},
    {isc_no_priv, u"無法連線到資料庫: 連線設定中的使用者沒有使用這個資料庫的權限. 請系統管理員檢查連線設定與資料庫權限."},
    {isc_io_error, u"無法連線到資料庫: 找不到或無法開啟資料庫檔案. 請系統管理員檢查連線設定中的資料庫位置."},
    {isc_network_error, u"無法連線到資料庫: 資料庫伺服器沒有回應或無法連上. 請檢查網路與資料庫伺服器是否已開啟, 再試一次."},
    {isc_net_connect_err, u"無法連線到資料庫: 資料庫伺服器沒有回應或無法連上. 請檢查網路與資料庫伺服器是否已開啟, 再試一次."},
    {isc_net_lookup_err, u"無法連線到資料庫: 找不到連線設定中的伺服器名稱. 請系統管理員檢查連線設定中的資料庫位置."},
    {isc_unavailable, u"無法連線到資料庫: 這台電腦上沒有可用的資料庫引擎或伺服器. 請系統管理員檢查安裝."},
};
constexpr const char16_t* ConnectOtherText = u"無法連線到資料庫, 這次的動作沒有完成. 請系統管理員檢查連線設定與資料庫.";

// Five kinds have a fixed sentence, whatever else the codes say. Other alone goes on to the table,
// and to OtherText when no row matches.
QString sentenceOf(DatabaseError::Kind kind, const std::vector<long>& codes) {
    using K = DatabaseError::Kind;
    switch (kind) {
    case K::LockTimeout: return QString::fromUtf16(LockTimeoutText);
    case K::UpdateConflict: return QString::fromUtf16(UpdateConflictText);
    case K::DuplicateKey: return QString::fromUtf16(DuplicateKeyText);
    case K::Truncation: return QString::fromUtf16(TruncationText);
    case K::LostConnection: return QString::fromUtf16(LostConnectionText);
    case K::Other: break;
    }
    for (const Sentence& s : Sentences)
        if (hasCode(codes, s.code)) return QString::fromUtf16(s.text);
    return QString::fromUtf16(OtherText);
}

// For support: the engine's own message, then its codes.
QString detail(const QString& engineText, long sqlCode, long gdsCode) {
    return QStringLiteral("\n\n技術資訊: %1\n(SQLCODE %2, GDS %3)").arg(engineText.trimmed()).arg(sqlCode).arg(gdsCode);
}

// What one status vector holds. The codes keep the engine's order, so the first is the primary
// one, reported as the GDS code; 0 stands for an empty list.
struct Decoded {
    QString engineText;
    std::vector<long> codes;
    long sqlCode = 0;
    long gdsCode() const { return codes.empty() ? 0 : codes.front(); }
};

// The engine never echoes a password, and masking one in the text would give it away (a
// password "e" starred out of every word).
Decoded decode(const FbException& e, qint64* concurrentTransaction) {
    // The status belongs to the exception: it is read here and not disposed.
    IStatus* st = e.getStatus();
    char buf[4096];
    util()->formatStatus(buf, sizeof buf, st);
    Decoded d;
    d.engineText = CodePage::decode(QByteArray(buf));
    const intptr_t* v = st->getErrors();
    // The vector is a run of tag and value pairs closed by isc_arg_end. For example, gds
    // isc_deadlock, gds isc_concurrent_transaction, number 42, end: the first two pairs fill
    // codes, and the third, met while isc_concurrent_transaction is the last code, stores 42.
    while (v && *v != isc_arg_end) {
        const intptr_t arg = *v++;
        if (arg == isc_arg_gds) {
            d.codes.push_back(long(*v++));
        } else if (arg == isc_arg_cstring) {
            // This argument has two values, a length and a pointer. Stepping over just one would
            // read the pointer as the next tag.
            v += 2;
        } else {
            // The engine gives the number of the other transaction as a number or a text.
            if (concurrentTransaction && !d.codes.empty() && d.codes.back() == isc_concurrent_transaction) {
                // Written only when such an argument turns up; otherwise the caller's value stays.
                // A text that is no number gives 0.
                if (arg == isc_arg_number) *concurrentTransaction = qint64(*v);
                else if (arg == isc_arg_string && *v)
                    *concurrentTransaction = QByteArray(reinterpret_cast<const char*>(*v)).toLongLong();
            }
            ++v;
        }
    }
    d.sqlCode = long(isc_sqlcode(reinterpret_cast<const ISC_STATUS*>(st->getErrors())));
    return d;
}

} // namespace

DatabaseError toError(const FbException& e, const QString& prefix, qint64* concurrentTransaction) {
    Decoded d = decode(e, concurrentTransaction);
    const DatabaseError::Kind kind = classify(d.codes);
    // The tools (the database's creation) print to a console for whoever set it up.
    if (!prefix.isEmpty()) {
        // The prefix goes into the engine text itself, so the shown text and engineText() are the
        // same here. The codes still travel as fields, and the kind is set as without a prefix.
        d.engineText = prefix + d.engineText;
        return DatabaseError(d.engineText, d.sqlCode, d.gdsCode(), kind, d.engineText);
    }
    return DatabaseError(sentenceOf(kind, d.codes) + detail(d.engineText, d.sqlCode, d.gdsCode()), d.sqlCode,
                         d.gdsCode(), kind, d.engineText);
}

// The sentence is picked from the codes by ConnectSentences, not by the kind, so two failures of
// one kind can read differently. The entry and database go in front of the engine's message, in
// the technical part only.
DatabaseError connectError(const FbException& e, const QString& what) {
    const Decoded d = decode(e, nullptr);
    QString sentence = QString::fromUtf16(ConnectOtherText);
    for (const Sentence& s : ConnectSentences)
        if (hasCode(d.codes, s.code)) {
            sentence = QString::fromUtf16(s.text);
            break;
        }
    // A connect that fails is no lost connection: nothing of this attachment was under way.
    const DatabaseError::Kind kind = classify(d.codes);
    const QString engine = QStringLiteral("%1: %2").arg(what, d.engineText);
    return DatabaseError(sentence + detail(engine, d.sqlCode, d.gdsCode()), d.sqlCode, d.gdsCode(), kind, engine);
}

DatabaseError asKind(const DatabaseError& e, DatabaseError::Kind kind) {
    // Only the primary code survives in a DatabaseError, so the list has one element; it matters
    // just for Other, where the table is searched. Turning UpdateConflict into LockTimeout changes
    // the sentence and the kind, while the SQLCODE, GDS code and engine text stay as reported.
    return DatabaseError(sentenceOf(kind, {e.gdsCode()}) + detail(e.engineText(), e.sqlCode(), e.gdsCode()),
                         e.sqlCode(), e.gdsCode(), kind, e.engineText());
}

// There is no status vector to decode, so the error is given -902 and isc_network_error, the code
// classify also maps to LostConnection. Callers that test the kind or the code see it like a
// network error from the engine.
DatabaseError noAnswer(int seconds) {
    const QString engine = QStringLiteral("StatementTimeout=%1 s: the call was cancelled and the connection closed").arg(seconds);
    return DatabaseError(QStringLiteral("資料庫伺服器在 %1 秒內沒有回應, 已中斷與它的連線, 這次的動作沒有完成, "
                                        "尚未存入的變更沒有存入資料庫. 請檢查網路與資料庫伺服器; 下一個動作會自動重新連線.")
                                 .arg(seconds) +
                             detail(engine, -902, isc_network_error),
                         -902, isc_network_error, DatabaseError::Kind::LostConnection, engine);
}

DatabaseError connectNoAnswer(const QString& what, int seconds) {
    const QString engine =
        QStringLiteral("%1: the database server did not answer within %2 seconds (ConnectTimeout)").arg(what).arg(seconds);
    // The seconds are filled into the sentence before detail is appended, so the technical part is
    // not searched for place markers again.
    return DatabaseError(QStringLiteral("無法連線到資料庫: 資料庫伺服器在 %1 秒內沒有回應. "
                                        "請檢查網路與資料庫伺服器是否開著, 再試一次.")
                                 .arg(seconds) +
                             detail(engine, -902, isc_network_error),
                         -902, isc_network_error, DatabaseError::Kind::LostConnection, engine);
}

// Differs from LostConnectionText in telling the user that the whole transaction is gone, earlier
// changes included, and has to be done again.
DatabaseError lostTransaction() {
    const QString engine = QStringLiteral("the connection was lost, and the transaction with it");
    return DatabaseError(QStringLiteral("與資料庫的連線中斷, 這次交易中的變更已全部取消, 沒有存入資料庫. "
                                        "請檢查網路與資料庫伺服器, 再做一次; 下一個動作會自動重新連線.") +
                             detail(engine, -902, isc_network_error),
                         -902, isc_network_error, DatabaseError::Kind::LostConnection, engine);
}

} // namespace plat::fb
