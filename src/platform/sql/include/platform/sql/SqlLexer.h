#pragma once
// The one reading of SQL text for everything that looks inside a statement before the engine
// does: where string literals ('…'), quoted names ("…"), comments (-- and /* */) and :NAME
// parameters begin and end. A doubled quote stays inside its literal or name; an unterminated
// literal, name or block comment runs to the end of the text. Tokens cover the text without
// gaps, so joining their texts gives the text back.
#include <QString>
#include <QStringView>

namespace plat {

struct SqlToken {
    enum Kind {
        Space,        // a run of white space
        Comment,      // -- up to the line break (not included), or /* … */
        Word,         // a keyword or an unquoted name: a letter or '_', then letters, digits, '_', '$'
        QuotedName,   // "…"
        Literal,      // '…'
        Parameter,    // ':' directly followed by a word
        Number,       // a run of digits
        Punct,        // any other single character
    };
    Kind kind = Punct;
    qsizetype start = 0;
    qsizetype length = 0;
};

class SqlLexer {
public:
    explicit SqlLexer(QStringView text) : text_(text) {}

    bool next(SqlToken& token);   // false at the end of the text
    QStringView text(const SqlToken& t) const { return text_.mid(t.start, t.length); }
    // How the engine names it: a word or a parameter (without its ':') in upper case, a quoted
    // name as written, without its quotes and with doubled quotes single.
    QString name(const SqlToken& t) const;

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

} // namespace plat
