// The machine export dialog next to the raw Firebird API running the same statements,
// over 200 and 2,000 machines of which half carry a mark of the minor category:
//   the showing (ticks: one look-up of all marks, then one per machine, each in its own
//   transaction)                                     vs  the same selects raw
//   one confirmation (read, delete, look-up and insert per ticked machine, look-up and
//   renewal per former mark, in one transaction)     vs  the same statements raw
#include "Shared.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "data/ExportStatements.h"
#include "dialogs/FrmExpMch.h"
#include "platform/sql/CodePage.h"
#include "platform/sql/SqlQuery.h"

#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <QApplication>
#include <QListWidget>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

const QString kItem = QStringLiteral("0001");

QString machineNo(int i) { return QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')); }
bool marked(int i) { return i % 2 == 0; }

struct Fixture {
    TestDatabase db;
    explicit Fixture(int machines) {
        plat::Connection conn;
        conn.open(db.params());
        plat::Transaction tra = conn.begin();
        for (int i = 0; i < machines; ++i) {
            conn.execute(QStringLiteral("INSERT INTO MCH_ITEM (MCH_NO, MCH_KIND, MCH_NAME, MCH_IP, MCH_PORT, MCH_PLACE) "
                                        "VALUES (?, ?, ?, ?, ?, ?)"),
                         {machineNo(i), QStringLiteral("POS"), QStringLiteral("收銀機%1").arg(i),
                          QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), 9100, QStringLiteral("一樓")},
                         &tra);
            if (marked(i))
                conn.execute(QStringLiteral("INSERT INTO PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME) "
                                            "VALUES (?, ?, ?, ?, ?)"),
                             {machineNo(i), kItem, QStringLiteral("INSERT"), QStringLiteral("2024/01/01"),
                              QStringLiteral("20240101-080000 000")},
                             &tra);
        }
        tra.commit();
    }
};

Fixture& fixture(int machines) {
    static std::map<int, std::unique_ptr<Fixture>> all;
    auto& f = all[machines];
    if (!f) f = std::make_unique<Fixture>(machines);
    return *f;
}

// The dialog as the button fills it: one entry per machine, in MCH_NO order.
std::unique_ptr<TFormExpMch> makeDialog(plat::Connection& conn, int machines) {
    auto d = std::make_unique<TFormExpMch>(&conn);
    for (int i = 0; i < machines; ++i)
        d->AddEntry(machineNo(i) + QStringLiteral(",收銀機%1,一樓").arg(i));
    return d;
}

int tickCount(const TFormExpMch& d) {
    int n = 0;
    for (int i = 0; i < d.CheckListBox1()->count(); ++i)
        if (d.CheckListBox1()->item(i)->checkState() == Qt::Checked) ++n;
    return n;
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
        t->insertInt(&s, isc_tpb_lock_timeout, p.lockTimeoutSeconds);
        tpb.assign(t->getBuffer(&s), t->getBuffer(&s) + t->getBufferLength(&s));
        t->dispose();
    }
    ~Raw() {
        if (att) att->detach(&s);
        st->dispose();
    }
    ITransaction* begin() { return att->startTransaction(&s, unsigned(tpb.size()), tpb.data()); }
};

// One prepared statement of the export, its named parameters bound as texts.
struct RawStatement {
    Raw& raw;
    IStatement* stmt = nullptr;
    IMessageMetadata* in = nullptr;
    IMessageMetadata* out = nullptr;
    QStringList names;
    std::vector<unsigned char> inBuf, outBuf;

    RawStatement(Raw& r, const QString& text) : raw(r) {
        const plat::ParsedSql p = plat::parseNamedParameters(text);
        names = p.names;
        ITransaction* t = raw.begin();
        stmt = raw.att->prepare(&raw.s, t, 0, p.sql.toUtf8().constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        t->commit(&raw.s);
        in = stmt->getInputMetadata(&raw.s);
        out = stmt->getOutputMetadata(&raw.s);
        inBuf.resize(in->getMessageLength(&raw.s));
        outBuf.resize(out->getMessageLength(&raw.s));
    }
    ~RawStatement() {
        in->release();
        out->release();
        stmt->free(&raw.s);
    }
    void bind(const QString& name, const QString& value) {
        const QByteArray b = plat::CodePage::encode(value);
        for (int i = 0; i < names.size(); ++i) {
            if (names[i] != name) continue;
            unsigned char* p = inBuf.data() + in->getOffset(&raw.s, unsigned(i));
            *reinterpret_cast<short*>(inBuf.data() + in->getNullOffset(&raw.s, unsigned(i))) = 0;
            *reinterpret_cast<unsigned short*>(p) = (unsigned short)b.size();
            std::memcpy(p + 2, b.constData(), size_t(b.size()));
        }
    }
    // All rows, each as the texts of the named columns (a null reads as the empty text).
    std::vector<std::vector<QString>> select(ITransaction* t, const std::vector<unsigned>& columns) {
        std::vector<std::vector<QString>> rows;
        IResultSet* rs = stmt->openCursor(&raw.s, t, in, inBuf.data(), out, 0);
        while (rs->fetchNext(&raw.s, outBuf.data()) == IStatus::RESULT_OK) {
            std::vector<QString> row;
            for (unsigned c : columns) {
                if (*reinterpret_cast<short*>(outBuf.data() + out->getNullOffset(&raw.s, c))) {
                    row.emplace_back();
                    continue;
                }
                const unsigned char* p = outBuf.data() + out->getOffset(&raw.s, c);
                const unsigned short len = *reinterpret_cast<const unsigned short*>(p);
                row.push_back(plat::CodePage::decode(QByteArray(reinterpret_cast<const char*>(p + 2), len)));
            }
            rows.push_back(std::move(row));
        }
        rs->close(&raw.s);
        return rows;
    }
    void execute(ITransaction* t) { stmt->execute(&raw.s, t, in, inBuf.data(), nullptr, nullptr); }
};

// PROD_ITEM_MCH column positions: MCH_NO, PD_ITEMID, STATE, CHG_DATE, CHG_TIME.
const std::vector<unsigned> kKeyColumns{1, 0};

// ---- the showing -------------------------------------------------------------------------

void BM_ShowDialog(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    plat::Connection conn;
    conn.open(fx.db.params());
    ExpItemId = kItem;
    auto d = makeDialog(conn, machines);
    for (auto _ : state) {
        d->FormShow();
        if (tickCount(*d) != machines / 2) state.SkipWithError("wrong ticks");
    }
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ShowDialog)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ShowRawApi(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    Raw raw(fx.db.params());
    RawStatement marks(raw, exportsql::SelectMarks);
    RawStatement mark(raw, exportsql::SelectMark);
    std::vector<char> ticks(machines);
    for (auto _ : state) {
        std::fill(ticks.begin(), ticks.end(), 1);
        ITransaction* t = raw.begin();
        marks.bind(QStringLiteral("PD_ITEMID"), kItem);
        const bool any = !marks.select(t, kKeyColumns).empty();
        t->commit(&raw.s);
        int n = 0;
        for (int i = 0; i < machines && any; ++i) {
            ITransaction* ti = raw.begin();
            mark.bind(QStringLiteral("PD_ITEMID"), kItem);
            mark.bind(QStringLiteral("MCH_NO"), machineNo(i));
            if (mark.select(ti, kKeyColumns).empty()) ticks[size_t(i)] = 0;
            ti->commit(&raw.s);
            n += ticks[size_t(i)];
        }
        if (n != machines / 2) state.SkipWithError("wrong ticks");
    }
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ShowRawApi)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// ---- one confirmation ---------------------------------------------------------------------

void BM_ConfirmDialog(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    plat::Connection conn;
    conn.open(fx.db.params());
    ExpItemId = kItem;
    auto d = makeDialog(conn, machines);
    d->FormShow();   // the stored 500 ticks: each confirmation leaves the same marks
    for (auto _ : state) d->BitBtn1Click();
    const plat::ResultSet r = conn.select(
        QStringLiteral("SELECT COUNT(*) FROM PROD_ITEM_MCH WHERE PD_ITEMID = ? AND STATE = 'UPDATE'"), {kItem});
    if (r.rows.value(0).value(0).toInt() != machines / 2) state.SkipWithError("marks not renewed");
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ConfirmDialog)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_ConfirmRawApi(benchmark::State& state) {
    const int machines = int(state.range(0));
    Fixture& fx = fixture(machines);
    Raw raw(fx.db.params());
    RawStatement marks(raw, exportsql::SelectMarks);
    RawStatement remove(raw, exportsql::DeleteMarks);
    RawStatement mark(raw, exportsql::SelectMark);
    RawStatement insert(raw, exportsql::InsertMark);
    RawStatement update(raw, exportsql::UpdateMark);
    auto renew = [&](ITransaction* t, const QString& item, const QString& no) {
        update.bind(QStringLiteral("STATE"), exportsql::StateUpdate);
        update.bind(QStringLiteral("CHG_DATE"), TodayText());
        update.bind(QStringLiteral("CHG_TIME"), ChangeTimeText());
        update.bind(QStringLiteral("PD_ITEMID"), item);
        update.bind(QStringLiteral("MCH_NO"), no);
        update.execute(t);
    };
    for (auto _ : state) {
        ITransaction* t = raw.begin();
        marks.bind(QStringLiteral("PD_ITEMID"), kItem);
        const auto before = marks.select(t, kKeyColumns);
        remove.bind(QStringLiteral("PD_ITEMID"), kItem);
        remove.execute(t);
        for (int i = 0; i < machines; ++i) {
            if (!marked(i)) continue;
            const QString no = machineNo(i);
            mark.bind(QStringLiteral("MCH_NO"), no);
            mark.bind(QStringLiteral("PD_ITEMID"), kItem);
            if (!mark.select(t, kKeyColumns).empty()) {
                renew(t, kItem, no);
                continue;
            }
            insert.bind(QStringLiteral("MCH_NO"), no);
            insert.bind(QStringLiteral("PD_ITEMID"), kItem);
            insert.bind(QStringLiteral("STATE"), exportsql::StateInsert);
            insert.bind(QStringLiteral("CHG_DATE"), TodayText());
            insert.bind(QStringLiteral("CHG_TIME"), ChangeTimeText());
            insert.execute(t);
        }
        for (const auto& row : before) {
            mark.bind(QStringLiteral("PD_ITEMID"), row[0]);
            mark.bind(QStringLiteral("MCH_NO"), row[1]);
            if (!mark.select(t, kKeyColumns).empty()) renew(t, row[0], row[1]);
        }
        t->commit(&raw.s);
        if (before.size() != size_t(machines / 2)) state.SkipWithError("wrong marks");
    }
    state.SetItemsProcessed(state.iterations() * machines);
}
BENCHMARK(BM_ConfirmRawApi)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    testenv::prepareProcess();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const plat::PlatformError& e) {
        fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    } catch (const Firebird::FbException& e) {
        char text[512];
        fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        fprintf(stderr, "%s\n", text);
        return 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
