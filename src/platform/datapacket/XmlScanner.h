#pragma once
// The XML that the packet's encoding needs, scanned in place. Internal to platform/datapacket.
#include "MemoryBudget.h"

#include <QByteArrayView>
#include <QString>
#include <QVector>

#include <algorithm>
#include <string_view>

namespace plat::packet {

// Names are short: a loop beats a call to memcmp, which a row of many columns makes once
// per attribute.
inline bool sameName(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline bool named(QByteArrayView name, const char* literal) { return sameName(name, QByteArrayView(literal)); }

// The XML the packet needs: elements, attributes, comments, processing instructions, CDATA,
// the five predefined entities and character references; no document type declaration.
// Qt's stream reader checks each attribute of an element against all before it, which takes
// minutes for a row of tens of thousands of columns; here an element costs time in
// proportion to its length. It reads the file's own bytes, UTF-8 or one byte a character,
// and decodes only what is asked for: a file of numbers is never copied into UTF-16.
class XmlScanner {
public:
    // Kept small: a row of many columns is one element of as many attributes.
    struct Attribute {
        const char* nameAt;
        qsizetype nameLength;
        const char* valueAt;   // the value's bytes, when they are the value as written
        qsizetype valueLength;  // else -1 - the index of the value resolved in cooked_
        QByteArrayView name() const { return QByteArrayView(nameAt, nameLength); }
        bool plain() const { return valueLength >= 0; }
        QByteArrayView raw() const { return QByteArrayView(valueAt, valueLength); }
    };
    enum Token { StartElement, EndElement, Text, EndDocument };

    XmlScanner(const QString& source) : source_(source) {}
    // text stays the caller's and lives as long as the scanner reads it.
    // The tags' attributes and the open elements are charged to it while they are held.
    void setBudget(MemoryBudget* budget) { budget_ = budget; }
    void setText(QByteArrayView text, bool utf8) {
        text_ = std::string_view(text.data(), size_t(text.size()));
        utf8_ = utf8;
    }
    // Elements of this name with many attributes leave the duplicate check to the caller,
    // which may know their names are distinct without a set.
    // Holds for the next token only.
    void deferDuplicateCheck(const char* element) { deferFor_ = QByteArrayView(element); }
    void checkDuplicates() const;

    // Takes a start tag whose attribute values are all as written, one attribute at a time,
    // with no copy of them; any refusal leaves the tag to the general path, which reads it
    // from its start again.
    struct TagReader {
        virtual ~TagReader() = default;
        virtual bool begin(QByteArrayView element) = 0;
        virtual bool attribute(QByteArrayView name, QByteArrayView value) = 0;
        virtual void end() = 0;  // the tag was taken
    };
    // Holds for the next token only.
    void offerTagTo(TagReader* reader) { tagReader_ = reader; }

    Token readNext();
    void skipCurrentElement();
    QByteArrayView name() const { return name_; }
    QStringView text() const { return chars_; }
    const QVector<Attribute>& attributes() const { return attributes_; }
    bool hasAttribute(const char* name) const { return find(name) != nullptr; }
    QString value(const char* name) const {  // empty when the element has no such attribute
        const Attribute* a = find(name);
        return a ? valueOf(*a) : QString();
    }
    QString valueOf(const Attribute& a) const { return a.plain() ? decode(a.raw()) : cooked_[-1 - a.valueLength]; }
    QString decode(QByteArrayView bytes) const {
        return utf8_ ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    // A decoded name in the text's bytes, to match names without decoding them.
    QByteArray encode(const QString& name) const { return utf8_ ? name.toUtf8() : name.toLatin1(); }
    qint64 lineNumber() const {
        return std::count(text_.begin(), text_.begin() + qsizetype(std::min(size_t(pos_), text_.size())), '\n') + 1;
    }

private:
    [[noreturn]] void malformed(const QString& what) const {
        fail(source_, QStringLiteral("malformed XML: %1 (line %2)").arg(what).arg(lineNumber()));
    }
    qsizetype size() const { return qsizetype(text_.size()); }
    uchar byte(qsizetype i) const { return uchar(text_[size_t(i)]); }
    bool at(std::string_view s) const { return text_.compare(size_t(pos_), s.size(), s) == 0; }
    QByteArrayView view(qsizetype from, qsizetype to) const { return QByteArrayView(text_.data() + from, to - from); }
    void skipPast(std::string_view end, const char* what) {
        const size_t found = text_.find(end, size_t(pos_));
        if (found == std::string_view::npos) malformed(QStringLiteral("%1 is not closed").arg(QLatin1String(what)));
        pos_ = qsizetype(found + end.size());
    }
    static bool isSpace(uchar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace() {
        while (pos_ < size() && isSpace(byte(pos_))) ++pos_;
    }
    // The character at i, which is not ASCII, and its length in bytes.
    char32_t charAt(qsizetype i, int& length) const;
    // U+FFFE or U+FFFF at i, which XML does not allow.
    bool nonCharacterAt(qsizetype i) const {
        return utf8_ && byte(i) == 0xEF && i + 2 < size() && byte(i + 1) == 0xBF && (byte(i + 2) & 0xFE) == 0xBE;
    }
    // Raises for a character XML does not allow at pos_.
    void checkChar() const {
        const uchar c = byte(pos_);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            malformed(QStringLiteral("the character U+%1 is not allowed").arg(int(c), 4, 16, QLatin1Char('0')));
        if (nonCharacterAt(pos_))
            malformed(QStringLiteral("the character U+%1 is not allowed").arg(0xFFFE | (byte(pos_ + 2) & 1), 4, 16, QLatin1Char('0')));
    }
    // At the end of a start tag: past it, and whether it was <name/>.
    bool passTagEnd(bool& empty) {
        empty = byte(pos_) == '/' && at("/>");
        if (!empty && byte(pos_) != '>') return false;
        pos_ += empty ? 2 : 1;
        return true;
    }
    bool scanName();  // false where no name stands
    QByteArrayView readName();
    bool readPlainTag(TagReader& reader);
    void readReference(QString& out);
    void readStartTag(QByteArrayView defer);
    // Charges what the element's attributes and the open elements now hold.
    void account();
    void clearAttributes() {
        attributes_.clear();
        cooked_.clear();
        cookedBytes_ = 0;
    }
    const Attribute* find(const char* name) const {
        for (const Attribute& a : attributes_)
            if (named(a.name(), name)) return &a;
        return nullptr;
    }

    QString source_;
    std::string_view text_;
    bool utf8_ = true;
    qsizetype pos_ = 0;
    QByteArrayView name_;
    QString chars_;
    QVector<Attribute> attributes_;
    QVector<QString> cooked_;
    QVector<QByteArrayView> open_;
    QByteArrayView deferFor_;
    TagReader* tagReader_ = nullptr;
    bool closeAtOnce_ = false;  // the start tag was <name/>
    MemoryBudget* budget_ = nullptr;
    qint64 charged_ = 0;
    qint64 cookedBytes_ = 0;  // the resolved values' texts
    // An attribute held, with the caller's look-ups over a tag of many (a set, a column each).
    static constexpr qint64 kAttributeBytes = 96;
};

} // namespace plat::packet
