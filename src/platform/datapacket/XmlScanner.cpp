/*
 * Pulls tokens one at a time out of XML held as bytes, either checked UTF-8 or one byte per
 * character, without building a tree. readNext() advances pos_ and keeps the open elements in
 * open_, so nesting is checked as it goes. Names and simple values stay views into the text; a
 * value with references or control characters gets a string of its own in cooked_. A caller can
 * offer a TagReader to receive a simple tag directly, and a tag that is given back is read again
 * from its '<' by readStartTag().
 */
#include "XmlScanner.h"

#include <QSet>

#include <utility>

namespace plat::packet {

// In UTF-8 text, call this only on a byte of 0x80 or more: an ASCII byte would be given length 2.
char32_t XmlScanner::charAt(qsizetype i, int& length) const {
    const uchar lead = byte(i);
    if (!utf8_) {
        length = 1;
        return lead;
    }
    // The text was checked to be UTF-8 before.
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The mask keeps the lead's payload bits. For E2 82 AC the length is 3 and the mask 0x0F,
    // giving 2, then 0x82, then 0x20AC.
    char32_t c = lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < size(); ++k) c = (c << 6) | (byte(i + k) & 0x3F);
    return c;
}

bool XmlScanner::scanName() {
    const qsizetype start = pos_;
    while (pos_ < size()) {
        const uchar c = byte(pos_);
        if (c >= 0x80) {
            int length = 1;
            // Beyond ASCII, any character but a space counts as part of a name; a no-break space
            // ends it.
            if (QChar::isSpace(charAt(pos_, length))) break;
            pos_ += length;
            continue;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool later = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // Digits, '-' and '.' may continue a name but not begin it: "a1" is a name, "1a" is none.
        // On failure pos_ has not moved.
        if (!letter && !(later && pos_ > start)) break;
        ++pos_;
    }
    return pos_ > start;
}

QByteArrayView XmlScanner::readName() {
    const qsizetype start = pos_;
    if (!scanName()) malformed(QStringLiteral("a name was expected"));
    return view(start, pos_);
}

// At '<' of a start tag. Whatever the general path would refuse or resolve is handed back
// to it, so that this path raises nothing.
bool XmlScanner::readPlainTag(TagReader& reader) {
    const qsizetype start = pos_;
    // Only pos_ needs restoring, because the scanner's other members are left untouched until the
    // reader has accepted the whole tag. The reader must discard what it was given so far.
    const auto back = [&] {
        pos_ = start;
        return false;
    };
    ++pos_;
    if (!scanName()) return back();
    const QByteArrayView element = view(start + 1, pos_);
    if (!reader.begin(element)) return back();
    bool empty = false;
    for (;;) {
        const qsizetype before = pos_;
        skipSpace();
        if (pos_ >= size()) return back();
        if (passTagEnd(empty)) break;
        const qsizetype nameAt = pos_;
        // No blank before the name, as in a="1"b="2", is an error for the general path to raise.
        if (pos_ == before || !scanName()) return back();
        const QByteArrayView name = view(nameAt, pos_);
        skipSpace();
        if (pos_ >= size() || byte(pos_) != '=') return back();
        ++pos_;
        skipSpace();
        if (pos_ >= size() || (byte(pos_) != '"' && byte(pos_) != '\'')) return back();
        const uchar quote = byte(pos_++);
        const qsizetype valueAt = pos_;
        while (pos_ < size()) {
            const uchar c = byte(pos_);
            // The run stops at whatever must be resolved, replaced or refused, tabs and line ends
            // included. Only a value that reaches its closing quote in one run is passed on.
            if (c == quote || c == '&' || c == '<' || c < 0x20 || nonCharacterAt(pos_)) break;
            ++pos_;
        }
        if (pos_ >= size() || byte(pos_) != quote) return back();
        const QByteArrayView value = view(valueAt, pos_);
        ++pos_;
        // Names are not compared for repeats on this path; the reader has to decline them.
        if (!reader.attribute(name, value)) return back();
    }
    reader.end();
    name_ = element;
    // After a tag read this way attributes() is empty, since the reader has had them all.
    clearAttributes();
    closeAtOnce_ = empty;
    open_.append(name_);
    return true;
}

// At '&': appends the character the reference stands for.
void XmlScanner::readReference(QString& out) {
    // The ';' within 16 characters, counted as UTF-16 code units.
    qsizetype semicolon = -1;
    for (qsizetype i = pos_, units = 0; i < size(); ++i) {
        const uchar b = byte(i);
        // UTF-8 continuation bytes add nothing and a four-byte lead counts 2, like its surrogate
        // pair. The '&' and ';' count too, which leaves 14 units between them.
        if (!utf8_ || b < 0x80 || (b & 0xC0) == 0xC0) units += utf8_ && b >= 0xF0 ? 2 : 1;
        if (units > 16) break;
        if (b == ';') {
            semicolon = i;
            break;
        }
    }
    if (semicolon < 0) malformed(QStringLiteral("a reference is not closed"));
    const QString text = decode(view(pos_ + 1, semicolon));
    const QStringView ref(text);
    pos_ = semicolon + 1;
    if (ref == u"lt") out += u'<';
    else if (ref == u"gt") out += u'>';
    else if (ref == u"amp") out += u'&';
    else if (ref == u"quot") out += u'"';
    else if (ref == u"apos") out += u'\'';
    else if (ref.startsWith(u'#')) {
        bool ok = false;
        // &#x20AC; and &#8364; both give U+20AC. Only a lower-case x marks hexadecimal.
        const uint code = ref.startsWith(u"#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
        // Leaves out NUL, most control characters, the surrogates, U+FFFE and U+FFFF.
        const bool isChar = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                            (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        if (!ok || !isChar)
            malformed(QStringLiteral("invalid character reference &%1;").arg(ref));
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
    } else {
        // Document type declarations are refused, so no entity beyond the five above can have been
        // declared.
        fail(source_, QStringLiteral("the entity &%1; is not allowed (line %2)").arg(ref).arg(lineNumber()));
    }
}

void XmlScanner::readStartTag(QByteArrayView defer) {
    ++pos_;  // '<'
    name_ = readName();
    clearAttributes();
    for (;;) {
        const qsizetype before = pos_;
        skipSpace();
        if (pos_ >= size()) malformed(QStringLiteral("premature end of document"));
        if (passTagEnd(closeAtOnce_)) break;
        if (pos_ == before) malformed(QStringLiteral("blank space was expected before an attribute"));
        const QByteArrayView name = readName();
        skipSpace();
        if (pos_ >= size() || byte(pos_) != '=') malformed(QStringLiteral("'=' was expected after %1").arg(decode(name)));
        ++pos_;
        skipSpace();
        if (pos_ >= size() || (byte(pos_) != '"' && byte(pos_) != '\''))
            malformed(QStringLiteral("a quoted value was expected for %1").arg(decode(name)));
        const uchar quote = byte(pos_++);
        const qsizetype start = pos_;
        // Stays null while the value is one plain run. In x&amp;y the '&' creates the string with
        // "x", the reference adds '&', and the next run adds "y".
        QString* cooked = nullptr;
        for (;;) {
            // Plain runs are taken whole.
            qsizetype run = pos_;
            while (run < size()) {
                const uchar c = byte(run);
                if (c == quote || c == '&' || c == '<' || c < 0x20 || nonCharacterAt(run)) break;
                ++run;
            }
            if (cooked) *cooked += decode(view(pos_, run));
            pos_ = run;
            if (pos_ >= size()) malformed(QStringLiteral("premature end of document"));
            const uchar c = byte(pos_);
            if (c == quote) {
                ++pos_;
                break;
            }
            if (c == '<') malformed(QStringLiteral("unexpected '<' in the value of %1").arg(decode(name)));
            // The pointer is good until cooked_ grows again, which cannot happen before this value
            // is finished.
            if (!cooked) cooked = &cooked_.emplace_back(decode(view(start, pos_)));
            if (c == '&') {
                readReference(*cooked);
                continue;
            }
            checkChar();
            // Literal line ends and tabs read as blanks; a CR LF pair as one.
            if (c == '\r' && pos_ + 1 < size() && byte(pos_ + 1) == '\n') ++pos_;
            *cooked += u' ';
            ++pos_;
        }
        // The last member is the length of a plain value, without its closing quote, or a negative
        // index: -1 for the first cooked string, -2 for the second.
        attributes_.append({name.data(), name.size(), text_.data() + start,
                            cooked ? -1 - (cooked_.size() - 1) : pos_ - 1 - start});
        if (cooked) cookedBytes_ += 32 + 2 * cooked->capacity();
        // Charging within the tag lets the budget stop a tag with a huge number of attributes
        // before it has been read to its end.
        if (attributes_.size() % 1024 == 0) account();
    }
    open_.append(name_);
    account();
    // The check is left to the caller only for the element it named and only above eight
    // attributes; up to eight it is done here regardless.
    if (attributes_.size() <= 8 || defer.isNull() || name_ != defer) checkDuplicates();
}

void XmlScanner::account() {
    if (!budget_) return;
    // charged_ is what the budget currently holds for these arrays, so only the difference is
    // taken or given back.
    const qint64 now = attributes_.capacity() * kAttributeBytes +
                       cooked_.capacity() * qint64(sizeof(QString)) + cookedBytes_ +
                       open_.capacity() * qint64(sizeof(QByteArrayView));
    if (now > charged_) budget_->take(now - charged_);
    else budget_->give(charged_ - now);
    charged_ = now;
}

// Attribute names are unique: by a set once there are more than a few.
void XmlScanner::checkDuplicates() const {
    if (attributes_.size() > 8) {
        QSet<QByteArrayView> names;
        names.reserve(attributes_.size());
        for (const Attribute& a : attributes_) {
            if (names.contains(a.name())) malformed(QStringLiteral("the attribute %1 occurs twice").arg(decode(a.name())));
            names.insert(a.name());
        }
    } else {
        for (qsizetype i = 0; i < attributes_.size(); ++i)
            for (qsizetype j = 0; j < i; ++j)
                if (attributes_[i].name() == attributes_[j].name())
                    malformed(QStringLiteral("the attribute %1 occurs twice").arg(decode(attributes_[i].name())));
    }
}

XmlScanner::Token XmlScanner::readNext() {
    // Both offers are cleared at once, so they hold for this call alone, even when it returns no
    // start tag.
    const QByteArrayView defer = std::exchange(deferFor_, QByteArrayView());
    TagReader* const tagReader = std::exchange(tagReader_, nullptr);
    // An empty tag yields its end on the call after its start, so callers see <a/> exactly as
    // <a></a>.
    if (closeAtOnce_) {
        closeAtOnce_ = false;
        name_ = open_.takeLast();
        return EndElement;
    }
    for (;;) {
        if (pos_ >= size()) {
            if (!open_.isEmpty()) malformed(QStringLiteral("premature end of document"));
            return EndDocument;
        }
        if (byte(pos_) == '<') {
            // The longer openings must be tried before the bare "<!", which would otherwise claim
            // comments and CDATA sections.
            if (at("<!--")) {
                skipPast("-->", "a comment");
            } else if (at("<?")) {
                skipPast("?>", "a processing instruction");
            } else if (at("<![CDATA[")) {
                // 9 is the length of "<![CDATA[" and 3 that of "]]>", which skipPast() has left
                // behind pos_. The content is returned as text even if it is blank.
                const qsizetype start = pos_ + 9;
                skipPast("]]>", "a CDATA section");
                chars_ = decode(view(start, pos_ - 3));
                return Text;
            } else if (at("<!DOCTYPE")) {
                fail(source_, QStringLiteral("a document type declaration is not allowed (line %1)").arg(lineNumber()));
            } else if (at("</")) {
                pos_ += 2;
                name_ = readName();
                skipSpace();
                if (pos_ >= size() || byte(pos_) != '>') malformed(QStringLiteral("'>' was expected"));
                ++pos_;
                if (open_.isEmpty() || open_.last() != name_)
                    malformed(QStringLiteral("the end tag %1 does not match the open element").arg(decode(name_)));
                open_.removeLast();
                return EndElement;
            } else if (at("<!")) {
                malformed(QStringLiteral("unexpected markup"));
            } else {
                if (!tagReader || !readPlainTag(*tagReader)) readStartTag(defer);
                return StartElement;
            }
            continue;
        }
        // Character data up to the next markup: only blank space is kept quiet.
        chars_.clear();
        bool blank = true;
        while (pos_ < size() && byte(pos_) != '<') {
            if (byte(pos_) == '&') {
                readReference(chars_);
                // A reference counts as content even if it stands for a blank.
                blank = false;
                continue;
            }
            const qsizetype start = pos_;
            for (; pos_ < size() && byte(pos_) != '<' && byte(pos_) != '&'; ++pos_) {
                checkChar();
                blank = blank && isSpace(byte(pos_));
            }
            chars_ += decode(view(start, pos_));
        }
        if (!blank) return Text;
    }
}

// To be called right after a StartElement, which is the 1 that depth begins with; it uses up the
// matching end tag. Skipped content still passes through readNext(), so malformed markup inside it
// is refused.
void XmlScanner::skipCurrentElement() {
    for (int depth = 1; depth > 0;) {
        switch (readNext()) {
        case StartElement: ++depth; break;
        case EndElement: --depth; break;
        case Text: break;
        case EndDocument: malformed(QStringLiteral("premature end of document"));
        }
    }
}

} // namespace plat::packet
