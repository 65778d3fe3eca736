// Every statement text against the schema description: each table it names is described, each
// column it names is a described column of its tables (of the aliased one where qualified),
// and each parameter is such a column or a named parameter, so a statement cannot drift from
// the description.
#include "data/CategoryStatements.h"
#include "data/Columns.h"
#include "data/ExportStatements.h"
#include "data/FormStatements.h"
#include "data/GridStatements.h"
#include "data/Schema.h"
#include "platform/sql/SqlLexer.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <iterator>

namespace {

// Words that are never taken for a column or an alias. In "FROM PROD_ITEM WHERE", the word after
// the table is not an alias only because WHERE is listed here. A statement that uses a further SQL
// word needs it added, or the word is reported as an unknown column.
const QSet<QString>& keywords() {
    static const QSet<QString> k = {
        QStringLiteral("SELECT"), QStringLiteral("FROM"),   QStringLiteral("WHERE"),     QStringLiteral("ORDER"),
        QStringLiteral("BY"),     QStringLiteral("DESC"),   QStringLiteral("ASC"),       QStringLiteral("DISTINCT"),
        QStringLiteral("JOIN"),   QStringLiteral("ON"),     QStringLiteral("AS"),        QStringLiteral("AND"),
        QStringLiteral("OR"),     QStringLiteral("IN"),     QStringLiteral("INSERT"),    QStringLiteral("INTO"),
        QStringLiteral("VALUES"), QStringLiteral("UPDATE"), QStringLiteral("SET"),       QStringLiteral("DELETE"),
        QStringLiteral("WITH"),   QStringLiteral("LOCK"),   QStringLiteral("FIRST"),     QStringLiteral("IS"),
        QStringLiteral("NULL"),   QStringLiteral("NOT"),    QStringLiteral("UNION"),     QStringLiteral("ALL"),
        QStringLiteral("RECURSIVE"), QStringLiteral("FOR"), QStringLiteral("TRAILING"),  QStringLiteral("VARCHAR"),
    };
    return k;
}

// Kept apart from the keywords because a name here also marks the parenthesis after it as a
// function's argument list, in which FROM names no table.
const QSet<QString>& functions() {
    static const QSet<QString> f = {
        QStringLiteral("IIF"),  QStringLiteral("POSITION"),  QStringLiteral("LEFT"),       QStringLiteral("COUNT"),
        QStringLiteral("CAST"), QStringLiteral("SUBSTRING"), QStringLiteral("ASCII_CHAR"), QStringLiteral("TRIM"),
    };
    return f;
}

// The engine's own one-row table.
bool systemTable(const QString& name) { return name == QLatin1String("RDB$DATABASE"); }

// A lexer token with its own copies of name and text, so the list can be searched forwards and
// backwards after the lexer has gone.
struct Tok {
    plat::SqlToken::Kind kind;
    QString name;   // as the engine names it
    QString text;
    bool is(const char* punct) const { return kind == plat::SqlToken::Punct && text == QLatin1String(punct); }
    bool word() const { return kind == plat::SqlToken::Word; }
    // A quoted name is not of the Word kind, so one spelled like a keyword still counts as a name.
    bool keyword() const { return word() && keywords().contains(name); }
};

// Spaces and comments are dropped so that the token at i + 1 or i - 1 is the real neighbour; all
// the look-ahead in undescribed() rests on this.
QVector<Tok> tokens(const QString& sql) {
    QVector<Tok> out;
    plat::SqlLexer lexer(sql);
    plat::SqlToken t;
    while (lexer.next(t))
        if (t.kind != plat::SqlToken::Space && t.kind != plat::SqlToken::Comment)
            out.append({t.kind, lexer.name(t), lexer.text(t).toString()});
    return out;
}

// An unquoted name is put in upper case and a quoted one keeps its spelling, to agree with the
// form of Tok::name.
QSet<QString> columnsOf(const appdata::TableDef& t) {
    QSet<QString> out;
    for (const appdata::ColumnDef& c : t.columns) out.insert(c.quoted ? c.name : c.name.toUpper());
    return out;
}

// What of a statement the description does not have: unknown tables, columns and parameters.
QStringList undescribed(const QString& sql) {
    // Two passes are needed because a select list names its columns before FROM names their
    // tables. The first collects tables, aliases and local names; the second checks the remaining
    // names against them.
    const QVector<Tok> toks = tokens(sql);
    QStringList problems;
    // Positions, not words: the same word may be an alias in one place and a column to be checked
    // in another.
    QSet<int> names;                    // tokens that name a table, an alias or a local name
    QSet<QString> locals;               // output aliases, table expressions and their columns
    QHash<QString, QString> aliasOf;    // alias -> table; empty for a derived table
    QVector<const appdata::TableDef*> tables;

    // Where a FROM belongs to a function (SUBSTRING(x FROM 2)) it opens no table.
    QVector<bool> inFunction;
    for (int i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (t.is("(")) {
            // One entry for each open parenthesis, true when a function name stands before it. A
            // subquery inside a function's arguments pushes false, so its own FROM opens a table
            // again.
            inFunction.append(i > 0 && toks[i - 1].word() && functions().contains(toks[i - 1].name));
            continue;
        }
        if (t.is(")")) {
            if (!inFunction.isEmpty()) inFunction.removeLast();
            // A derived table's alias.
            if (i + 1 < toks.size() && toks[i + 1].word() && !toks[i + 1].keyword()) {
                // The empty table name makes described() look for this alias's columns in all the
                // tables of the statement.
                aliasOf.insert(toks[i + 1].name, QString());
                names.insert(i + 1);
            }
            continue;
        }
        if (!t.word()) continue;
        // In WITH RECURSIVE name (...) AS (...), a parenthesis follows AS, so nothing is recorded
        // there; the branch below takes the name.
        if (t.name == QLatin1String("AS") && i + 1 < toks.size() && toks[i + 1].word()) {
            locals.insert(toks[i + 1].name);
            names.insert(i + 1);
        } else if (t.name == QLatin1String("RECURSIVE") && i + 1 < toks.size()) {
            // WITH RECURSIVE name (column, ...)
            locals.insert(toks[i + 1].name);
            names.insert(i + 1);
            // The column list is read ahead with j and leaves i alone, so the main loop still
            // meets both parentheses and its stack stays balanced.
            int j = i + 2;
            if (j < toks.size() && toks[j].is("("))
                for (++j; j < toks.size() && !toks[j].is(")"); ++j)
                    if (toks[j].word()) {
                        locals.insert(toks[j].name);
                        names.insert(j);
                    }
        } else if ((t.name == QLatin1String("FROM") || t.name == QLatin1String("JOIN") ||
                    t.name == QLatin1String("INTO") || t.name == QLatin1String("UPDATE")) &&
                   !(!inFunction.isEmpty() && inFunction.last()) && i + 1 < toks.size() && toks[i + 1].word()) {
            const QString table = toks[i + 1].name;
            names.insert(i + 1);
            // A recursive table's name is already in locals here, since its WITH clause comes
            // before any FROM that uses it.
            if (!locals.contains(table) && !systemTable(table)) {
                const appdata::TableDef* def = appdata::schemaTable(table);
                if (def) tables.append(def);
                else problems << table;
            }
            // In "PROD_HIITEM H JOIN", H is the alias; in "PROD_ITEM_MCH (MCH_NO", the next token
            // is no word and no alias is recorded.
            if (i + 2 < toks.size() && toks[i + 2].word() && !toks[i + 2].keyword()) {
                aliasOf.insert(toks[i + 2].name, table);
                names.insert(i + 2);
            }
        }
    }

    // A column qualified by a table's alias must belong to that very table. Without a qualifier,
    // or with a derived table's alias, a match in any table of the statement is enough.
    const auto described = [&](const QString& column, const QString& qualifier) {
        if (!qualifier.isEmpty() && aliasOf.contains(qualifier) && !aliasOf.value(qualifier).isEmpty()) {
            const appdata::TableDef* def = appdata::schemaTable(aliasOf.value(qualifier));
            return def && columnsOf(*def).contains(column);
        }
        for (const appdata::TableDef* def : tables)
            if (columnsOf(*def).contains(column)) return true;
        return false;
    };
    // Parameters that carry a value other than a column's; any parameter not listed must have the
    // name of a column of the statement's tables.
    const QSet<QString> params = {appdata::param::FormName, appdata::param::FormCaption, appdata::param::MasterTable,
                                  appdata::param::Codes,    appdata::param::Ticked,      appdata::param::Kept,
                                  appdata::param::StateKept, appdata::param::StateNew};

    for (int i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (t.kind == plat::SqlToken::Parameter) {
            if (!params.contains(t.name) && !described(t.name, QString())) problems << QLatin1Char(':') + t.name;
            continue;
        }
        const bool name = (t.word() && !t.keyword() && !functions().contains(t.name)) ||
                          t.kind == plat::SqlToken::QuotedName;
        // Local names pass whatever their qualifier, because the schema has no entry for an output
        // alias or a recursive table's column.
        if (!name || names.contains(i) || locals.contains(t.name)) continue;
        if (i + 1 < toks.size() && toks[i + 1].is(".")) continue;   // a qualifier
        // For H.PD_ITEMID the tokens are H, the point and PD_ITEMID, so the qualifier stands two
        // places back.
        const QString qualifier = i >= 2 && toks[i - 1].is(".") ? toks[i - 2].name : QString();
        if (!described(t.name, qualifier)) problems << (qualifier.isEmpty() ? t.name : qualifier + u'.' + t.name);
    }
    return problems;
}

std::string joined(const QStringList& l) { return l.join(u' ').toStdString(); }

// The text is held by reference, so an entry must name a text that outlives the table.
struct Statement {
    const char* name;
    const QString& text;
};

// The list is kept by hand: a statement is checked only once it has an entry here.
const Statement Statements[] = {
    {"Departments", catsql::Departments},
    {"TopItems", catsql::TopItems},
    {"TopItemsOfDepartment", catsql::TopItemsOfDepartment},
    {"HiItemsOfTopItems", catsql::HiItemsOfTopItems},
    {"HiItemsOfTopItemsOfDepartment", catsql::HiItemsOfTopItemsOfDepartment},
    {"ItemsOfHiItem", catsql::ItemsOfHiItem},
    {"TopItemById", catsql::TopItemById},
    {"HiItemById", catsql::HiItemById},
    {"InsertTopItem", catsql::InsertTopItem},
    {"InsertHiItem", catsql::InsertHiItem},
    {"LockTopItem", catsql::LockTopItem},
    {"LockHiItem", catsql::LockHiItem},
    {"FirstHiItemOfTopItem", catsql::FirstHiItemOfTopItem},
    {"FirstItemOfHiItem", catsql::FirstItemOfHiItem},
    {"CountProductsOfItem", catsql::CountProductsOfItem},
    {"DeleteTopItem", catsql::DeleteTopItem},
    {"DeleteHiItem", catsql::DeleteHiItem},
    {"AllTopItems", catsql::AllTopItems},
    {"AllHiItems", catsql::AllHiItems},
    {"SelectMachines", exportsql::SelectMachines},
    {"SelectMarks", exportsql::SelectMarks},
    {"SelectMark", exportsql::SelectMark},
    {"LockItem", exportsql::LockItem},
    {"DeleteMarks", exportsql::DeleteMarks},
    {"InsertMark", exportsql::InsertMark},
    {"UpdateMark", exportsql::UpdateMark},
    {"InsertMarks", exportsql::InsertMarks},
    {"RegisteredForm", formsql::RegisteredForm},
    {"DeletePowerSet", formsql::DeletePowerSet},
    {"DeleteOrgPowerSet", formsql::DeleteOrgPowerSet},
    {"RegisterForm", formsql::RegisterForm},
    {"PubParam", formsql::PubParam},
    {"DefaultSortOrders[0]", formsql::DefaultSortOrders[0]},
    {"DefaultSortOrders[1]", formsql::DefaultSortOrders[1]},
    {"DefaultSortOrders[2]", formsql::DefaultSortOrders[2]},
    {"LockItemsOfList", gridsql::LockItemsOfList},
    {"SetTaxKindOfList", gridsql::SetTaxKindOfList},
};
// A fourth sort order stops the build until it gets its own entry above and this number is raised.
static_assert(std::size(formsql::DefaultSortOrders) == 3, "each sort-order text is listed above");

} // namespace

TEST(Statements, NameOnlyDescribedTablesColumnsAndParameters) {
    for (const Statement& s : Statements) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(joined(undescribed(s.text)), "");
    }
}

// Each text has one fault, and the result must equal the expected word exactly, so a false report
// on a correct name fails the case too. In the last one TAX_KIND, PD_ITEMID and :CODES pass, "from
// 2" inside substring opens no table, and only PD_GRPNAME is left over.
TEST(Statements, TheCheckFindsWhatTheDescriptionLacks) {
    const struct {
        const char* sql;
        const char* found;
    } cases[] = {
        {"select * from PROD_ITEM where PD_ITEMDI = :PD_ITEMID", "PD_ITEMDI"},
        {"select TOP_ITEMID from PROD_ITEM", "TOP_ITEMID"},   // a column of another table
        {"SELECT H.PD_ITEMID FROM PROD_HIITEM H JOIN PROD_ITEM I ON I.PD_GRPID = H.PD_GRPID", "H.PD_ITEMID"},
        {"select * from PROD_ITEMS", "PROD_ITEMS"},
        {"delete from PROD_ITEM_MCH where PD_ITEMID = :PD_ITEM", ":PD_ITEM"},
        {"insert into PROD_ITEM_MCH (MCH_NO, PD_ITEMID, STATUS) values (:MCH_NO, :PD_ITEMID, :STATE)", "STATUS"},
        {"update PROD_ITEM set TAX_KIND = :TAX_KIND where position(ascii_char(1) || PD_ITEMID in :CODES) > 0 "
         "and substring(PD_GRPNAME from 2) = ''",
         "PD_GRPNAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(joined(undescribed(QString::fromLatin1(c.sql))), c.found);
    }
}
