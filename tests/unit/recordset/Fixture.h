/*
 * Builds the chain the record-set tests work on: a connection, a SQL data set over it, a provider
 * over that and a client data set fed by the provider. The set-up wires the chain but leaves the
 * client data set closed, so a test puts its rows into the table first and opens afterwards, or
 * has openThree do both. Event handlers append to one shared list, which a test compares with the
 * order it expects. Rows can be looked up on both sides, in the client data set and in the table
 * itself.
 */
#pragma once
// CDS_PDITEM over PROD_ITEM on a fresh database, with every record event written to a log
// as "Event(State)".
#include "TestDatabase.h"
#include "platform/recordset/ClientDataSet.h"
#include "platform/recordset/Field.h"
#include "platform/recordset/Provider.h"
#include "platform/core/Errors.h"
#include "platform/sql/SqlQuery.h"

#include <gtest/gtest.h>
#include <QStringList>
#include <memory>
#include <ostream>

// GoogleTest finds PrintTo through the argument's type, so both overloads stand in the global
// namespace beside Qt's types. They make a failed comparison show readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << l.join(QStringLiteral(", ")).toStdString(); }

inline const char* stateName(plat::ClientDataSet::State s) {
    // There is no default label, so a compiler that warns about switches can point out a state
    // missing here.
    switch (s) {
    case plat::ClientDataSet::State::Inactive: return "Inactive";
    case plat::ClientDataSet::State::Browse: return "Browse";
    case plat::ClientDataSet::State::Edit: return "Edit";
    case plat::ClientDataSet::State::Insert: return "Insert";
    }
    return "?";
}

// PROD_ITEM's columns without its rows.
inline const QString kProdItemColumns = QStringLiteral("SELECT * FROM PROD_ITEM WHERE 1 = 0");

// The fields of a result as its columns describe them, a NOT NULL column required: for
// PROD_ITEM the same 34 the app fixes for CDS_PDITEM, without the app.
inline plat::FieldDefs fieldsOf(const plat::ResultSet& described) {
    plat::FieldDefs out;
    for (const plat::ColumnInfo& c : described.columns) {
        plat::FieldDef f = plat::fieldDefOf(c);
        // Set after fieldDefOf, so the column's nullability has the last word on required.
        f.required = !c.nullable;
        out.append(f);
    }
    return out;
}

inline const QString kSelectGroup =
    QStringLiteral("SELECT * FROM PROD_ITEM WHERE PD_GRPID = :GRP ORDER BY PD_ITEMID");

class RecordSetTest : public ::testing::Test {
protected:
    TestDatabase db;
    plat::Connection conn;
    std::unique_ptr<plat::SqlDataSet> src;
    std::unique_ptr<plat::Provider> dsp;
    std::unique_ptr<plat::ClientDataSet> cds;
    QStringList events;

    // Each object takes a plain pointer to the one before it, so the chain is built from the
    // connection upwards.
    void SetUp() override {
        conn.open(db.params());
        src = std::make_unique<plat::SqlDataSet>(&conn, QStringLiteral("SQL_PDITEM"));
        dsp = std::make_unique<plat::Provider>(src.get(), QStringLiteral("DSP_PDITEM"));
        cds = std::make_unique<plat::ClientDataSet>(QStringLiteral("CDS_PDITEM"));
        plat::FieldDefs fields = fieldsOf(db.query(kProdItemColumns));
        fields[0].displayLabel = QStringLiteral("分類代號");   // the code's caption, as the window shows it
        cds->setFieldDefs(fields);
        cds->setProvider(dsp.get());
        cds->setCommandText(kSelectGroup);
        // Fills :GRP in the select, so rows added under another group stay out of the client data
        // set.
        cds->setParam(QStringLiteral("GRP"), QStringLiteral("G1"));
        recordEvents();
    }

    // Takes the chain down from the top, so no object outlives the one it points to; the
    // connection closes last.
    void TearDown() override {
        cds.reset();
        dsp.reset();
        src.reset();
        conn.close();
    }

    void recordEvents() {
        // Keeps the name as a bare pointer, which is sound for the string literals passed below.
        // The state is read when the event fires: BeforeEdit in Browse is logged as
        // "BeforeEdit(Browse)".
        auto rec = [this](const char* name) {
            return [this, name](plat::ClientDataSet& ds) {
                events << QStringLiteral("%1(%2)").arg(QLatin1String(name), QLatin1String(stateName(ds.state())));
            };
        };
        cds->BeforeInsert = rec("BeforeInsert");
        // Logged without the On of the handler's name.
        cds->OnNewRecord = rec("NewRecord");
        cds->BeforeEdit = rec("BeforeEdit");
        cds->BeforePost = rec("BeforePost");
        cds->AfterPost = rec("AfterPost");
        cds->BeforeDelete = rec("BeforeDelete");
        cds->AfterDelete = rec("AfterDelete");
        cds->AfterCancel = rec("AfterCancel");
        cds->AfterOpen = rec("AfterOpen");
        cds->AfterClose = rec("AfterClose");
    }

    // A PROD_ITEM row of group grp; null name when name is empty.
    void addItem(const QString& id, const QString& name, const QString& grp = QStringLiteral("G1")) const {
        db.exec(QStringLiteral("INSERT INTO PROD_ITEM (PD_ITEMID, PD_ITEMNAME, PD_GRPID, TAX_KIND, DEF_PROFIT) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {id, name.isEmpty() ? QVariant() : QVariant(name), grp, QStringLiteral("應稅"), 0.0});
    }

    // Rows A1, A2, A3 in group G1, opened.
    void openThree() {
        addItem(QStringLiteral("A1"), QStringLiteral("一號"));
        addItem(QStringLiteral("A2"), QStringLiteral("二號"));
        addItem(QStringLiteral("A3"), QStringLiteral("三號"));
        cds->open();
        // Drops what opening logged, so a test starts from an empty list.
        events.clear();
    }

    // The item codes in the client data set's own row order, read by row number without moving the
    // current record.
    QStringList ids() const {
        QStringList out;
        const int f = cds->requireField(QStringLiteral("PD_ITEMID"));
        for (int r = 0; r < cds->recordCount(); ++r) out << plat::valueToText(cds->rowValue(r, f));
        return out;
    }

    // PD_ITEMNAME of a row in the database; "<none>" when the row is absent.
    QString dbName(const QString& id) const {
        plat::ResultSet rs = db.query(QStringLiteral("SELECT PD_ITEMNAME FROM PROD_ITEM WHERE PD_ITEMID = ?"), {id});
        // Keeps a deleted row apart from one that exists with a null name.
        if (rs.rows.isEmpty()) return QStringLiteral("<none>");
        return plat::valueToText(rs.rows[0][0]);
    }
};

// Passes only if the statement throws a PlatformError whose whole text equals the expected one;
// any other exception leaves the macro. A failure is recorded and the test goes on. A comma in
// stmt outside parentheses would split it into two macro arguments.
#define EXPECT_PLATFORM_ERROR(stmt, expected)                                \
    do {                                                                    \
        try {                                                               \
            stmt;                                                           \
            ADD_FAILURE() << "no error from " #stmt;                        \
        } catch (const plat::PlatformError& e) {                            \
            EXPECT_EQ(e.text(), QString(expected));                           \
        }                                                                   \
    } while (0)
