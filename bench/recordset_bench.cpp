// The client record set next to the raw Firebird API doing the same statements:
//   open of 10,000 PROD_ITEM rows into CDS_PDITEM     vs  the same SELECT fetched raw
//   one edit-post-apply of a single row               vs  the same UPDATE (every old value
//                                                         matched) in its own transaction
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/PdItemFields.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Provider.h"
#include "platform/sql/CodePage.h"
#include "platform/sql/SqlQuery.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 10000;
const char* const kSelect = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID";
const char* const kSelectRaw = "SELECT * FROM PROD_ITEM WHERE PD_GRPID = ? ORDER BY PD_ITEMID";

using FieldDefs = plat::FieldDefs;

// Every column has a value, so the apply's row match is one text of "=" terms.
QVector<QVariant> seedRow(int i) {
    QVector<QVariant> v;
    const FieldDefs& f = PdItemFields();
    for (int c = 0; c < f.size(); ++c) {
        switch (f[c].type) {
        case plat::FieldType::Float: v.append(double(i % 97) + c / 4.0); break;
        case plat::FieldType::Integer: v.append(qint64(99)); break;
        default: {
            // As a real row: a Chinese name and tax kind, ASCII codes, flags and dates.
            const QString& n = f[c].name;
            QString s;
            if (n == QLatin1String("PD_ITEMID")) s = QStringLiteral("I%1").arg(i, 6, 10, QLatin1Char('0'));
            else if (n == QLatin1String("PD_GRPID")) s = QStringLiteral("G1");
            else if (n == QLatin1String("PD_ITEMNAME")) s = QStringLiteral("小類名稱%1").arg(i % 1000);
            else if (n == QLatin1String("TAX_KIND")) s = QStringLiteral("應稅");
            else if (n.endsWith(QLatin1String("_DATE"))) s = QStringLiteral("2026/12/22");
            else if (f[c].size <= 1) s = QStringLiteral("N");
            else s = QStringLiteral("C%1").arg(i % 1000);
            v.append(s);
        }
        }
    }
    return v;
}

struct Fixture {
    TestDatabase db;
    Fixture() {
        const FieldDefs& f = PdItemFields();
        QString cols, marks;
        for (int c = 0; c < f.size(); ++c) {
            if (c) { cols += QLatin1Char(','); marks += QLatin1Char(','); }
            cols += QLatin1Char('"') + f[c].name + QLatin1Char('"');
            marks += QLatin1Char('?');
        }
        const QString insert = QStringLiteral("INSERT INTO PROD_ITEM (%1) VALUES (%2)").arg(cols, marks);
        plat::Connection conn;
        conn.open(db.params());
        plat::Transaction tra = conn.begin();
        for (int i = 0; i < kRows; ++i) conn.execute(insert, seedRow(i), &tra);
        tra.commit();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// ---- raw API ----------------------------------------------------------------------------

using namespace Firebird;

struct Raw {
    IMaster* master = fb_get_master_interface();
    IStatus* st = master->getStatus();
    ThrowStatusWrapper s{st};
    IAttachment* att = nullptr;
    std::vector<unsigned char> tpb;

    explicit Raw(const plat::ConnectionParams& p) {
        IUtil* util = master->getUtilInterface();
        IXpbBuilder* dpb = util->getXpbBuilder(&s, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&s, isc_dpb_user_name, p.userName.toUtf8().constData());
        if (!p.password.isEmpty()) dpb->insertString(&s, isc_dpb_password, p.password.toUtf8().constData());
        dpb->insertInt(&s, isc_dpb_sql_dialect, 3);
        dpb->insertString(&s, isc_dpb_config, "Providers=Engine12");
        IProvider* prov = master->getDispatcher();
        att = prov->attachDatabase(&s, p.database.toLocal8Bit().constData(), dpb->getBufferLength(&s),
                                   dpb->getBuffer(&s));
        prov->release();
        dpb->dispose();
        IXpbBuilder* t = util->getXpbBuilder(&s, IXpbBuilder::TPB, nullptr, 0);
        t->insertTag(&s, isc_tpb_read_committed);
        t->insertTag(&s, isc_tpb_rec_version);
        t->insertTag(&s, isc_tpb_write);
        t->insertTag(&s, isc_tpb_wait);
        t->insertInt(&s, isc_tpb_lock_timeout, 10);
        tpb.assign(t->getBuffer(&s), t->getBuffer(&s) + t->getBufferLength(&s));
        t->dispose();
    }
    ~Raw() {
        if (att) att->detach(&s);
        st->dispose();
    }
    ITransaction* begin() { return att->startTransaction(&s, unsigned(tpb.size()), tpb.data()); }
};

// Writes v into the message at parameter i as the parameter's own type.
void bind(ThrowStatusWrapper& s, IMessageMetadata* meta, unsigned char* buf, unsigned i, const QVariant& v) {
    unsigned char* p = buf + meta->getOffset(&s, i);
    *reinterpret_cast<short*>(buf + meta->getNullOffset(&s, i)) = 0;
    switch (meta->getType(&s, i) & ~1u) {
    case SQL_VARYING: {
        const QByteArray b = plat::CodePage::encode(v.toString());
        *reinterpret_cast<unsigned short*>(p) = (unsigned short)b.size();
        std::memcpy(p + 2, b.constData(), size_t(b.size()));
        break;
    }
    case SQL_DOUBLE: { double d = v.toDouble(); std::memcpy(p, &d, sizeof d); break; }
    case SQL_LONG: { int x = int(v.toLongLong()); std::memcpy(p, &x, sizeof x); break; }
    case SQL_INT64: { qint64 x = v.toLongLong(); std::memcpy(p, &x, sizeof x); break; }
    default: break;
    }
}

// ---- open -------------------------------------------------------------------------------

void BM_OpenRecordSet(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    plat::SqlDataSet src(&conn, QStringLiteral("SQL_PDITEM"));
    plat::Provider dsp(&src, QStringLiteral("DSP_PDITEM"));
    plat::ClientDataSet cds(QStringLiteral("CDS_PDITEM"));
    cds.setFieldDefs(PdItemFields());
    cds.setProvider(&dsp);
    cds.setCommandText(QString::fromLatin1(kSelect));
    cds.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
    for (auto _ : state) {
        cds.close();
        cds.open();
        if (cds.recordCount() != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenRecordSet)->Unit(benchmark::kMillisecond);

// The SQL layer alone (the record set's source), to tell its share from the record set's.
void BM_OpenPlainQuery(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    plat::SqlQuery q(&conn, QStringLiteral("SQL_PDITEM"));
    q.setSql(QString::fromLatin1(kSelect));
    q.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
    for (auto _ : state) {
        q.close();
        q.open();
        if (q.rowCount() != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenPlainQuery)->Unit(benchmark::kMillisecond);

void BM_OpenRawApi(benchmark::State& state) {
    Fixture& fx = fixture();
    Raw raw(fx.db.params());
    ITransaction* t0 = raw.begin();
    IStatement* stmt = raw.att->prepare(&raw.s, t0, 0, kSelectRaw, 3, IStatement::PREPARE_PREFETCH_METADATA);
    t0->commit(&raw.s);
    IMessageMetadata* in = stmt->getInputMetadata(&raw.s);
    IMessageMetadata* out = stmt->getOutputMetadata(&raw.s);
    std::vector<unsigned char> inBuf(in->getMessageLength(&raw.s));
    const unsigned outLen = out->getMessageLength(&raw.s);
    std::vector<unsigned char> outBuf(outLen);
    bind(raw.s, in, inBuf.data(), 0, QStringLiteral("G1"));
    for (auto _ : state) {
        std::vector<std::vector<unsigned char>> rows;
        rows.reserve(kRows);
        ITransaction* t = raw.begin();
        IResultSet* rs = stmt->openCursor(&raw.s, t, in, inBuf.data(), out, 0);
        while (rs->fetchNext(&raw.s, outBuf.data()) == IStatus::RESULT_OK) rows.emplace_back(outBuf);
        rs->close(&raw.s);
        t->commit(&raw.s);
        if (rows.size() != size_t(kRows)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    in->release();
    out->release();
    stmt->free(&raw.s);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenRawApi)->Unit(benchmark::kMillisecond);

// ---- one edit-post-apply ----------------------------------------------------------------

void BM_EditPostApply(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    plat::SqlDataSet src(&conn, QStringLiteral("SQL_PDITEM"));
    plat::Provider dsp(&src, QStringLiteral("DSP_PDITEM"));
    plat::ClientDataSet cds(QStringLiteral("CDS_PDITEM"));
    cds.setFieldDefs(PdItemFields());
    cds.setProvider(&dsp);
    cds.setCommandText(QString::fromLatin1(kSelect));
    cds.setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
    cds.open();
    cds.locate(QStringLiteral("PD_ITEMID"), QStringLiteral("I005000"));
    const QString names[2] = {QStringLiteral("甲名"), QStringLiteral("乙名")};
    int k = 0;
    for (auto _ : state) {
        cds.edit();
        cds.setAsString(QStringLiteral("PD_ITEMNAME"), names[k++ & 1]);
        cds.post();
        if (cds.applyUpdates(0) != 0) state.SkipWithError("apply refused");
    }
}
BENCHMARK(BM_EditPostApply)->Unit(benchmark::kMicrosecond);

// The same UPDATE straight through the SQL layer, to tell its share from the record set's.
void BM_UpdateConnection(benchmark::State& state) {
    Fixture& fx = fixture();
    plat::Connection conn;
    conn.open(fx.db.params());
    const FieldDefs& f = PdItemFields();
    QString sql = QStringLiteral("UPDATE \"PROD_ITEM\" SET \"PD_ITEMNAME\" = ? WHERE ");
    for (int c = 0; c < f.size(); ++c) {
        if (c) sql += QLatin1String(" AND ");
        sql += QLatin1Char('"') + f[c].name + QLatin1String("\" = ?");
    }
    QVector<QVariant> row = fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = 'I005000'")).rows.value(0);
    const QString names[2] = {QStringLiteral("戊名"), QStringLiteral("己名")};
    int k = 0;
    for (auto _ : state) {
        const QString name = names[k++ & 1];
        QVector<QVariant> params;
        params.reserve(row.size() + 1);
        params.append(name);
        params.append(row);
        plat::Transaction t = conn.begin();
        if (conn.execute(sql, params, &t) != 1) state.SkipWithError("update touched no row");
        t.commit();
        row[1] = name;
    }
}
BENCHMARK(BM_UpdateConnection)->Unit(benchmark::kMicrosecond);

void BM_UpdateRawApi(benchmark::State& state) {
    Fixture& fx = fixture();
    Raw raw(fx.db.params());
    const FieldDefs& f = PdItemFields();
    // The statement the provider generates for a changed name.
    QString sql = QStringLiteral("UPDATE \"PROD_ITEM\" SET \"PD_ITEMNAME\" = ? WHERE ");
    for (int c = 0; c < f.size(); ++c) {
        if (c) sql += QLatin1String(" AND ");
        sql += QLatin1Char('"') + f[c].name + QLatin1String("\" = ?");
    }
    const QByteArray sqlBytes = sql.toUtf8();
    ITransaction* t0 = raw.begin();
    IStatement* stmt = raw.att->prepare(&raw.s, t0, 0, sqlBytes.constData(), 3, 0);
    t0->commit(&raw.s);
    IMessageMetadata* in = stmt->getInputMetadata(&raw.s);
    std::vector<unsigned char> buf(in->getMessageLength(&raw.s));
    // Start from the row as the database holds it now.
    plat::ResultSet now = fx.db.query(QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_ITEMID = 'I005000'"));
    QVector<QVariant> row = now.rows.value(0);
    const QString names[2] = {QStringLiteral("丙名"), QStringLiteral("丁名")};
    int k = 0;
    for (auto _ : state) {
        const QString name = names[k++ & 1];
        bind(raw.s, in, buf.data(), 0, name);
        for (int c = 0; c < f.size(); ++c) bind(raw.s, in, buf.data(), unsigned(c + 1), row[c]);
        ITransaction* t = raw.begin();
        stmt->execute(&raw.s, t, in, buf.data(), nullptr, nullptr);
        const ISC_UINT64 touched = stmt->getAffectedRecords(&raw.s);
        t->commit(&raw.s);
        if (touched != 1) state.SkipWithError("update touched no row");
        row[1] = name;
    }
    in->release();
    stmt->free(&raw.s);
}
BENCHMARK(BM_UpdateRawApi)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        fixture();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const Firebird::FbException& e) {
        char text[512];
        fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        fprintf(stderr, "%s\n", text);
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
