// The SQL text lexer: where literals, quoted names, comments and parameters end, and what
// the readers built on it (named parameters, the table of a SELECT, the script splitter) make
// of the texts on which their earlier scanners disagreed.
#include "TestDatabase.h"
#include "TestEnv.h"
#include "platform/sql/CreateDatabase.h"
#include "platform/sql/SqlLexer.h"

#include <QFile>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using plat::SqlLexer;
using plat::SqlToken;

namespace {

using Tokens = std::vector<std::pair<SqlToken::Kind, QString>>;

// Every token but white space, with its text; the texts of all tokens must give the input back.
Tokens lex(const QString& text) {
    Tokens out;
    QString joined;
    SqlLexer lexer(text);
    SqlToken t;
    while (lexer.next(t)) {
        joined += lexer.text(t);
        if (t.kind != SqlToken::Space) out.emplace_back(t.kind, lexer.text(t).toString());
    }
    EXPECT_EQ(joined, text) << "tokens leave a gap or overlap";
    return out;
}

} // namespace

TEST(SqlLexer, TokenEndsTable) {
    using K = SqlToken;
    struct Case {
        const char* text;
        Tokens tokens;
    };
    const Case cases[] = {
        {"SELECT A, b_2 FROM T", {{K::Word, "SELECT"}, {K::Word, "A"}, {K::Punct, ","}, {K::Word, "b_2"},
                                  {K::Word, "FROM"}, {K::Word, "T"}}},
        // A doubled quote stays inside; the quote that follows it closes.
        {"'it''s :X' :Y", {{K::Literal, "'it''s :X'"}, {K::Parameter, ":Y"}}},
        {"\"A\"\"B\".C", {{K::QuotedName, "\"A\"\"B\""}, {K::Punct, "."}, {K::Word, "C"}}},
        {"'a''' ';'", {{K::Literal, "'a'''"}, {K::Literal, "';'"}}},
        {"'' \"\"", {{K::Literal, "''"}, {K::QuotedName, "\"\""}}},
        // One kind of quote inside the other is plain text.
        {"'say \"hi\"' \"it's\"", {{K::Literal, "'say \"hi\"'"}, {K::QuotedName, "\"it's\""}}},
        // Parameters, comments and quotes inside a comment are part of it.
        {"-- :C; 'x\nA", {{K::Comment, "-- :C; 'x"}, {K::Word, "A"}}},
        {"/* :C \"x */B", {{K::Comment, "/* :C \"x */"}, {K::Word, "B"}}},
        {"/*/ x */y", {{K::Comment, "/*/ x */"}, {K::Word, "y"}}},
        {"'--'--x", {{K::Literal, "'--'"}, {K::Comment, "--x"}}},
        {"a-b/c", {{K::Word, "a"}, {K::Punct, "-"}, {K::Word, "b"}, {K::Punct, "/"}, {K::Word, "c"}}},
        // Unterminated: to the end of the text.
        {"A = 'abc", {{K::Word, "A"}, {K::Punct, "="}, {K::Literal, "'abc"}}},
        {"\"ab\"\"", {{K::QuotedName, "\"ab\"\""}}},
        {"x /* open", {{K::Word, "x"}, {K::Comment, "/* open"}}},
        // A parameter is ':' directly before a word.
        {": A :1 a::B", {{K::Punct, ":"}, {K::Word, "A"}, {K::Punct, ":"}, {K::Number, "1"}, {K::Word, "a"},
                         {K::Punct, ":"}, {K::Parameter, ":B"}}},
        {"(:P1,:_q$)", {{K::Punct, "("}, {K::Parameter, ":P1"}, {K::Punct, ","}, {K::Parameter, ":_q$"},
                        {K::Punct, ")"}}},
        {"A$1_x 12ab 3.5", {{K::Word, "A$1_x"}, {K::Number, "12"}, {K::Word, "ab"}, {K::Number, "3"},
                            {K::Punct, "."}, {K::Number, "5"}}},
        {"名稱 = '機台'", {{K::Word, "名稱"}, {K::Punct, "="}, {K::Literal, "'機台'"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lex(QString::fromUtf8(c.text)), c.tokens);
    }
}

TEST(SqlLexer, NamesAsTheEngineReadsThem) {
    struct Case {
        const char* text;
        SqlToken::Kind kind;
        const char* name;
    };
    const Case cases[] = {
        {"prod_item", SqlToken::Word, "PROD_ITEM"},
        {":b_2", SqlToken::Parameter, "B_2"},
        {"\"Mixed Case\"", SqlToken::QuotedName, "Mixed Case"},
        {"\"say \"\"hi\"\"\"", SqlToken::QuotedName, "say \"hi\""},
        {"\"\"", SqlToken::QuotedName, ""},
        {"\"open", SqlToken::QuotedName, "open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        SqlLexer lexer(text);
        SqlToken t;
        ASSERT_TRUE(lexer.next(t));
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(lexer.name(t), QString::fromUtf8(c.name));
        EXPECT_FALSE(lexer.next(t));
    }
}

// The script splitter: a ';' or a quote inside a literal, a quoted name or a comment does not
// end a statement, and the literals arrive in the database as written.
TEST(SqlLexer, ScriptSplitsOnlyAtSemicolonsOutsideQuotesAndComments) {
    const TestDatabase base;
    plat::ConnectionParams p = base.params();
    p.database = testenv::scratchDir() + QStringLiteral("/lexer-script.fdb");
    QFile::remove(p.database);
    plat::createDatabase(p, QString::fromUtf8("CREATE TABLE \"T;1\" (S VARCHAR(20), N INTEGER);\n"
                                              "-- a note; it's not a statement\n"
                                              "COMMIT WORK;\n"
                                              "INSERT INTO \"T;1\" VALUES ('a;b''c', 1); /* ; ' */\n"
                                              "INSERT INTO \"T;1\" VALUES ('-- x', 2)\n"),
                         false);
    plat::Connection c;
    c.open(p);
    const plat::ResultSet rs = c.select(QStringLiteral("SELECT S FROM \"T;1\" ORDER BY N"), {});
    c.close();
    QFile::remove(p.database);
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_EQ(rs.rows[0][0].toString(), QStringLiteral("a;b'c"));
    EXPECT_EQ(rs.rows[1][0].toString(), QStringLiteral("-- x"));
}
