/*
 * Cuts SQL text into tokens in one forward pass. Each call of next() picks the kind from one
 * character and its successor, runs to that token's end and leaves the position there for the next
 * call. The lexer holds only a view, so the text must outlive it.
 */
#include "SqlLexer.h"

namespace plat {

namespace {

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

} // namespace

bool SqlLexer::next(SqlToken& t) {
    const qsizetype n = text_.size();
    if (pos_ >= n) return false;
    const qsizetype i = pos_;
    const QChar c = text_[i];
    const QChar after = i + 1 < n ? text_[i + 1] : QChar();
    qsizetype j = i + 1;
    if (c.isSpace()) {
        t.kind = SqlToken::Space;
        while (j < n && text_[j].isSpace()) ++j;
    } else if (c == u'-' && after == u'-') {
        t.kind = SqlToken::Comment;
        while (j < n && text_[j] != u'\n') ++j;
    } else if (c == u'/' && after == u'*') {
        t.kind = SqlToken::Comment;
        const qsizetype end = text_.indexOf(u"*/", i + 2);
        j = end < 0 ? n : end + 2;
    } else if (c == u'\'' || c == u'"') {
        t.kind = c == u'\'' ? SqlToken::Literal : SqlToken::QuotedName;
        for (;;) {
            while (j < n && text_[j] != c) ++j;
            if (j >= n) break;
            // In 'a''b' the scan stops at the second quote, finds a third beside it, steps over
            // both and ends at the last: one token of six characters.
            ++j;   // past the closing quote, unless it is doubled
            if (j < n && text_[j] == c) {
                ++j;
                continue;
            }
            break;
        }
    } else if (isWordStart(c) || (c == u':' && isWordStart(after))) {
        t.kind = c == u':' ? SqlToken::Parameter : SqlToken::Word;
        while (j < n && isWordChar(text_[j])) ++j;
    } else if (c.isDigit()) {
        t.kind = SqlToken::Number;
        while (j < n && text_[j].isDigit()) ++j;
    } else {
        t.kind = SqlToken::Punct;
    }
    t.start = i;
    t.length = j - i;
    pos_ = j;
    return true;
}

QString SqlLexer::name(const SqlToken& t) const {
    QStringView s = text(t);
    switch (t.kind) {
    case SqlToken::Parameter: return s.mid(1).toString().toUpper();
    case SqlToken::QuotedName: {
        s = s.mid(1);
        // An unterminated name has no closing quote to drop.
        if (s.endsWith(u'"')) s.chop(1);
        QString out = s.toString();
        out.replace(QLatin1String("\"\""), QLatin1String("\""));
        return out;
    }
    default: return s.toString().toUpper();
    }
}

} // namespace plat
