/*
 * Turns a DATAPACKET document into typed fields and rows. read() settles the encoding, gives the
 * scanner either the original bytes or a UTF-8 conversion, and then walks the elements with
 * next(), whose false means that the current element has closed. readFields() has to come before
 * readRows(), because rows are matched against the names and types it collects, while readParams()
 * may add to the change log before or after the rows. Records and statuses grow side by side in
 * file order, and once the document has ended CurrentRows combines them with the change log into
 * the packet's rows. What is held on the way is charged to budget_.
 */
#include "XmlPacketReader.h"

#include "CurrentRows.h"

#include "platform/core/CodePage.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTime>
#include <QVarLengthArray>

#include <algorithm>
#include <optional>

namespace plat::packet {
namespace {

// Whether v is within the column's integer type.
bool fitsInteger(const PacketField& f, qint64 v) {
    // One byte gives 8 bits: 0 to 255 unsigned, -128 to 127 signed. 64 bits are settled before any
    // shift, since shifting a qint64 by 64 is undefined; an unsigned column still refuses
    // negatives.
    const int bits = 8 * f.byteSize;
    return f.unsignedInt ? v >= 0 && (bits >= 64 || v < (qint64(1) << bits))
                         : bits >= 64 || (v >= -(qint64(1) << (bits - 1)) && v < (qint64(1) << (bits - 1)));
}


// Whether bytes are UTF-8, checked a piece at a time so that no copy of the whole is made;
// how many of them to read: a sequence cut off by the end is left out, as a decoder of the
// whole would leave it.
std::optional<qsizetype> utf8Length(QByteArrayView bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    constexpr qsizetype piece = 1 << 16;
    // Sized once for the largest piece and overwritten by each; the characters themselves are not
    // wanted, only the decoder's verdict.
    QVarLengthArray<QChar, 1024> out(utf8.requiredSpace(piece));
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        // The decoder keeps its state between calls, so a character that straddles two 65536-byte
        // pieces is no error.
        utf8.appendToBuffer(out.data(), bytes.sliced(at, std::min(piece, bytes.size() - at)));
        if (utf8.hasError()) return std::nullopt;
    }
    // An unfinished sequence at the very end raises no decoder error, so it is looked for by hand.
    // At most three bytes need a look, as a four-byte sequence lacking its last byte has three.
    // Text ending in E2 82: 82 is a continuation byte, E2 announces 3 bytes but only 2 are there,
    // so the end moves back by 2.
    qsizetype end = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= end; ++back) {
        const uchar b = uchar(bytes[end - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte
        if (b < 0x80) break;
        const qsizetype length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (length > back) end -= back;
        break;
    }
    return end;
}

// A whole number as the writer prints it: an optional '-' and at most 18 digits. Anything
// else goes the slow way, through the text.
bool plainInteger(QByteArrayView raw, qint64& out) {
    // Eighteen digits stay below 10^18, well inside qint64, so the sum below cannot overflow and
    // needs no check. An empty value or a lone '-' has no digits and is refused here.
    qsizetype i = raw.startsWith('-') ? 1 : 0;
    const qsizetype digits = raw.size() - i;
    if (digits < 1 || digits > 18) return false;
    qint64 v = 0;
    for (; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = raw.startsWith('-') ? -v : v;
    return true;
}

} // namespace

// Steps to the start tag of the next child. The caller must use up each child, by a nested loop or
// by skipCurrentElement(), before it calls again; otherwise the child's end tag would be taken for
// the parent's.
bool XmlPacketReader::next() {
    switch (xml_.readNext()) {
    case XmlScanner::StartElement: return true;
    case XmlScanner::EndElement: return false;
    // error() does not return, so this case cannot run on into the next one.
    case XmlScanner::Text: error(QStringLiteral("unexpected text \"%1\"").arg(xml_.text().left(40)));
    case XmlScanner::EndDocument: break;
    }
    error(QStringLiteral("the document ends early"));
}

void XmlPacketReader::addRecord(int status, PacketRow row) {
    // The arrays are charged by capacity, measured before and after the appends: an append that
    // fits costs nothing here, one that reallocates costs the whole growth.
    const qint64 before = records_.capacity() * qint64(sizeof(PacketRow)) + statuses_.capacity();
    // Measured before the move on the next line, after which the row no longer owns its cells.
    budget_.take(row.heldBytes());
    records_.append(std::move(row));
    // The narrowing loses nothing: the callers pass 0 or a status already checked to be at most
    // 255.
    statuses_.append(quint8(status));
    budget_.take(records_.capacity() * qint64(sizeof(PacketRow)) + statuses_.capacity() - before);
}

QString XmlPacketReader::text8(const QString& raw) const {
    // Without an encoding declaration the characters up to U+00FF are bytes of the code page.
    if (!undeclared_) return raw;
    // A reference such as &#8364; can bring in a character that is no byte of the text. toLatin1()
    // would lose it, so the whole string is then left as it stands.
    for (QChar c : raw)
        if (c.unicode() > 0xFF) return raw;
    return decodeText(raw.toLatin1(), codePage_, source_);
}

// One reader serves one document: the columns, change log and names gathered in the members are
// not reset.
DataPacket XmlPacketReader::read() {
    qsizetype start = 0;
    bool bom = bytes_.startsWith("\xEF\xBB\xBF");
    if (bom) start = 3;
    while (start < bytes_.size() && isXmlSpace(bytes_[start])) ++start;
    QString declaredEncoding;
    // The encoding is not known yet, so the declaration is searched as Latin-1, which accepts any
    // byte. It stays part of the body, where the scanner passes over it as a processing
    // instruction.
    if (bytes_.mid(start, 5) == "<?xml") {
        const qsizetype end = bytes_.indexOf("?>", start);
        if (end < 0) fail(source_, QStringLiteral("the XML declaration is not closed"));
        static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([^\"']*)[\"']"));
        const auto m = re.match(QString::fromLatin1(bytes_.mid(start, end - start)));
        if (m.hasMatch()) declaredEncoding = m.captured(1).toLower();
    }
    QByteArrayView body = QByteArrayView(bytes_).sliced(start);
    // A byte order mark outranks the declaration: a marked file that declares windows-1252 is
    // still read as UTF-8.
    if (bom || declaredEncoding == QLatin1String("utf-8") || declaredEncoding == QLatin1String("utf8")) {
        // The scanner takes lead bytes at their word when it decodes, so the whole body has to be
        // checked before it gets there.
        const std::optional<qsizetype> length = utf8Length(body);
        if (!length) fail(source_, QStringLiteral("malformed XML: the text is not valid UTF-8"));
        body.truncate(*length);
        if (body.startsWith("\xEF\xBB\xBF")) body = body.sliced(3);  // a decoder drops a mark it starts on
        xml_.setText(body, true);
    } else if (declaredEncoding.isEmpty()) {
        // The scanner now treats each byte as one character up to U+00FF. The code page comes in
        // later, in text8(), and only for texts that need it.
        undeclared_ = true;
        xml_.setText(body, false);
    } else {
        // The digits are the code page number: windows-1250 gives 1250, cp1252 gives 1252.
        static const QRegularExpression cp(QStringLiteral("^(?:windows-|cp|ms)(\\d+)$"));
        const auto m = cp.match(declaredEncoding);
        // The copy, its text in UTF-16 and that in UTF-8 at once; then the UTF-8 alone.
        const qint64 converting = 5 * body.size();
        budget_.take(converting);
        const QByteArray bytes = body.toByteArray();
        QString text;
        if (m.hasMatch()) text = decodeText(bytes, m.captured(1).toInt(), source_);
        else if (declaredEncoding == QLatin1String("big5")) text = CodePage::decode(bytes, CodePage::Big5);
        else if (declaredEncoding == QLatin1String("iso-8859-1") || declaredEncoding == QLatin1String("latin1") ||
                 declaredEncoding == QLatin1String("us-ascii"))
            text = QString::fromLatin1(bytes);
        else fail(source_, QStringLiteral("unsupported encoding \"%1\"").arg(declaredEncoding));
        // Kept in a member because the scanner goes on reading these bytes, and taking views of
        // them, long after this block ends.
        converted_ = text.toUtf8();
        // The temporary peak is handed back before the lasting size is taken, so the two are not
        // counted together.
        budget_.give(converting);
        budget_.take(converted_.size());
        xml_.setText(converted_, true);
    }
    // This takes the root's start tag, so the loop below ends at the root's own end tag.
    if (!next() || !named(xml_.name(), "DATAPACKET"))
        error(QStringLiteral("the root element is not DATAPACKET"));
    DataPacket packet;
    bool haveFields = false;
    while (next()) {
        if (named(xml_.name(), "METADATA")) {
            while (next()) {
                if (named(xml_.name(), "FIELDS")) {
                    // haveFields lives outside both loops, so this also catches a second FIELDS in
                    // another METADATA. Reading it would restart attrNameStart_ while the earlier
                    // columns remained, and positions would no longer match columns.
                    if (haveFields) error(QStringLiteral("a second FIELDS element"));
                    readFields(packet);
                    haveFields = true;
                } else if (named(xml_.name(), "PARAMS")) {
                    readParams();
                } else {
                    xml_.skipCurrentElement();
                }
            }
        } else if (named(xml_.name(), "ROWDATA")) {
            // Several ROWDATA elements are accepted; their records are appended one after the
            // other.
            if (!haveFields) error(QStringLiteral("ROWDATA before METADATA/FIELDS"));
            readRows(packet);
        } else {
            xml_.skipCurrentElement();
        }
    }
    if (!haveFields) error(QStringLiteral("no METADATA/FIELDS element"));
    // Nothing but comments and white space may follow the root.
    for (XmlScanner::Token t; (t = xml_.readNext()) != XmlScanner::EndDocument;)
        if (t == XmlScanner::StartElement || t == XmlScanner::Text)
            error(QStringLiteral("content after the DATAPACKET element"));
    // This waits for the end of the document because PARAMS may follow ROWDATA. The record count
    // is read here, before the next line moves the records away.
    CurrentRows current(changeLog_, records_.size(), source_, budget_);
    packet.rows = current.walk(std::move(records_), statuses_);
    return packet;
}

// Fills packet.fields, columns_ and the name table in step, so that one index means the same
// column in all three.
void XmlPacketReader::readFields(DataPacket& packet) {
    QSet<QString> attrs;
    // The leading 0 lets column f run from entry f to entry f + 1. The names ID and NAME give the
    // bytes "IDNAME" and the starts 0, 2, 6.
    attrNameStart_ = {0};
    while (next()) {
        if (!named(xml_.name(), "FIELD")) { xml_.skipCurrentElement(); continue; }
        const XmlScanner& a = xml_;
        PacketField f;
        XmlColumn c;
        const QString attr = a.value("attrname");
        if (attr.isEmpty()) error(QStringLiteral("a FIELD without attrname"));
        // Rows refer to the column by attrname; fieldname, where present, is the name it gets in
        // the packet.
        f.name = a.hasAttribute("fieldname") ? text8(a.value("fieldname")) : text8(attr);
        const QString fieldType = a.value("fieldtype");
        const QString t = fieldType.toLower();
        f.subtype = a.value("SUBTYPE");
        f.required = a.value("required").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        f.readOnly = a.value("readonly").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        bool ok = true;
        if (a.hasAttribute("WIDTH")) {
            f.width = a.value("WIDTH").toInt(&ok);
            if (!ok || f.width < 0) error(QStringLiteral("column %1: WIDTH is no width").arg(f.name));
        }
        if (a.hasAttribute("DECIMALS")) {
            f.decimals = a.value("DECIMALS").toInt(&ok);
            if (!ok || f.decimals < 0 || f.decimals > 18)
                error(QStringLiteral("column %1: DECIMALS is no count").arg(f.name));
        }
        // A match also records the literal in c.type, which value() puts into its message for an
        // integer out of range. The pointer stays good because each caller passes a string
        // literal.
        auto is = [&](const char* name) {
            if (t != QLatin1String(name)) return false;
            c.type = name;
            return true;
        };
        auto integer = [&](int size, bool isUnsigned) {
            f.type = FieldType::Integer;
            f.byteSize = size;
            f.unsignedInt = isUnsigned;
        };
        if (is("string") || is("string.uni")) {
            f.type = FieldType::String;
            f.wide = t == QLatin1String("string.uni");
            // WIDTH 20 gives 1, WIDTH 300 gives 2, and so does WIDTH 0.
            f.byteSize = f.width > 0 && f.width < 256 ? 1 : 2;
        } else if (is("i1")) integer(1, false);
        else if (is("i2")) integer(2, false);
        else if (is("i4")) integer(4, false);
        else if (is("i8")) integer(8, false);
        else if (is("ui1")) integer(1, true);
        else if (is("ui2")) integer(2, true);
        else if (is("ui4")) integer(4, true);
        else if (is("boolean")) { f.type = FieldType::Boolean; f.byteSize = 2; }
        else if (is("r8")) { f.type = FieldType::Float; f.byteSize = 8; }
        else if (is("fixed") || is("fixedfmt")) { f.type = FieldType::Decimal; f.byteSize = 8; }
        else if (is("date")) { f.type = FieldType::Date; f.byteSize = 4; }
        else if (is("time")) { f.type = FieldType::Time; f.byteSize = 4; }
        else if (is("datetime")) { f.type = FieldType::DateTime; f.byteSize = 8; }
        else if (is("bin.hex")) {
            // The subtype decides how values are read later: a Memo as text through text8(), a
            // Blob as base64.
            f.type = f.subtype.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0 ? FieldType::Memo : FieldType::Blob;
            f.byteSize = 4;
        } else
            error(QStringLiteral("unsupported field type %1 in column %2").arg(fieldType).arg(f.name));
        // Rows find columns by attrname, so a repeated one would leave two columns competing for
        // the same attribute.
        if (attrs.contains(attr)) error(QStringLiteral("the attrname %1 occurs twice").arg(attr));
        attrs.insert(attr);
        // Tested before the append, so exactly kMaxColumns columns still pass.
        if (packet.fields.size() == PacketRow::kMaxColumns)
            error(QStringLiteral("more than %1 columns").arg(PacketRow::kMaxColumns));
        // Stored in the text's own encoding, so that names in rows can be compared byte for byte
        // without decoding. An É takes two bytes here in UTF-8 text, one in undeclared text.
        attrNames_ += xml_.encode(attr);
        attrNameStart_.append(attrNames_.size());
        budget_.take(kFieldBytes + 6 * attr.size());
        packet.fields.append(f);
        columns_.append(c);
        // Comes last because a is the scanner itself: moving on replaces the attributes read
        // above.
        xml_.skipCurrentElement();
    }
    checkNames(packet.fields, source_);
}

void XmlPacketReader::readParams() {
    const XmlScanner& a = xml_;
    if (a.hasAttribute("CHANGE_LOG")) {
        const QString log = a.value("CHANGE_LOG");
        // The decoded copy costs two bytes per UTF-16 unit while it is being split; the charge is
        // returned after the loop.
        budget_.take(2 * log.size());
        const QStringView text(log);
        for (qsizetype i = 0; i < text.size();) {
            while (i < text.size() && text[i].isSpace()) ++i;
            qsizetype end = i;
            while (end < text.size() && !text[end].isSpace()) ++end;
            // Only blanks were left, or nothing at all, so an empty or blank log adds no numbers.
            if (end == i) break;
            const QStringView part = text.mid(i, end - i);
            bool ok = false;
            // Signs of negative numbers, fractions and values above 4294967295 all fail here.
            const uint v = part.toUInt(&ok);
            if (!ok) error(QStringLiteral("CHANGE_LOG holds \"%1\", which is no record number").arg(part.left(20)));
            // The array is full, so the next append enlarges it. The growth is charged beforehand
            // as a doubling with a floor of 64 entries: 256 bytes at capacity 0, 512 at capacity
            // 128.
            if (changeLog_.size() == changeLog_.capacity())
                budget_.take(std::max<qint64>(changeLog_.capacity(), 64) * qint64(sizeof(quint32)));
            changeLog_.append(v);
            i = end;
        }
        budget_.give(2 * log.size());
    }
    xml_.skipCurrentElement();
}


void XmlPacketReader::readRows(const DataPacket& packet) {
    const int n = int(packet.fields.size());
    const auto attrName = [&](int f) {
        return QByteArrayView(attrNames_.constData() + attrNameStart_[f], attrNameStart_[f + 1] - attrNameStart_[f]);
    };
    // Writers put a row's attributes in column order: each is first tried as the column after
    // the one before, which reads a row in one pass over the column names; a hash finds the
    // rest, whatever the number of columns.
    QHash<QByteArrayView, int> columnOf;
    columnOf.reserve(n);
    // The keys are views into attrNames_, which must not change while this table is in use. It
    // does not, since a second FIELDS is refused.
    for (int f = 0; f < n; ++f) columnOf.insert(attrName(f), f);
    const auto columnNamed = [&](QByteArrayView name, int after) {
        // With columns A, B, C and a row holding A and C, A is met at once as column 0; C is tried
        // against B, misses, and comes from the hash as 2.
        if (after + 1 < n && sameName(attrName(after + 1), name)) return after + 1;
        const auto it = columnOf.constFind(name);
        return it == columnOf.constEnd() ? -1 : *it;
    };

    // A row of whole numbers and texts that need no decoding, in rising columns, read as it
    // is scanned: its names are distinct, none is RowState, and no value can be refused.
    // Anything else goes the general way below.
    struct PlainRow : XmlScanner::TagReader {
        const DataPacket& packet;
        const decltype(columnNamed)& columnOf;
        const XmlScanner& xml;
        bool undeclared;
        PacketRow row;
        int last = -1;
        qsizetype previous = 0;  // the values of the row before: rows tend to be alike
        // Set only by end(). A tag given back halfway leaves it false, and the half-filled row is
        // ignored.
        bool taken = false;
        PlainRow(const DataPacket& p, const decltype(columnNamed)& c, const XmlScanner& x, bool u)
            : packet(p), columnOf(c), xml(x), undeclared(u) {}
        bool begin(QByteArrayView element) override {
            if (!named(element, "ROW")) return false;
            // Starts afresh, because the tag before may have been given back with cells already in
            // the row.
            row = PacketRow();
            row.setWidth(int(packet.fields.size()));
            row.reserve(previous);
            last = -1;
            return true;
        }
        bool attribute(QByteArrayView name, QByteArrayView value) override {
            const int f = columnOf(name, last);
            // An unknown name is -1 and last is never below that, so this one comparison refuses
            // strays, repeats and columns out of order. RowState is refused even where a column
            // bears that name.
            if (f <= last || named(name, "RowState")) return false;
            last = f;
            const PacketField& field = packet.fields[f];
            if (field.type == FieldType::Integer) {
                qint64 v = 0;
                // A null is a cell left out, so there is nothing to append.
                if (value.isEmpty()) return true;  // null
                // Refusing raises nothing by itself. A 300 in an i1 column sends the row to the
                // general way, which reads it again and reports the error with row and column.
                if (!plainInteger(value, v) || !fitsInteger(field, v)) return false;
                row.appendInteger(f, v);
                return true;
            }
            // Undeclared text in an ordinary string column needs the code page, which text8()
            // applies; a string.uni column takes its characters as they are.
            if (field.type != FieldType::String || (undeclared && !field.wide)) return false;
            const QVariant text(xml.decode(value));
            if (!isNull(text)) row.append(f, text);
            return true;
        }
        void end() override {
            row.squeeze();
            previous = row.cellCount();
            taken = true;
        }
    } plain(packet, columnNamed, xml_, undeclared_);

    QVector<std::pair<int, int>> present;  // column, attribute
    QVector<int> strays;                   // attributes that name no column
    // The scanner drops both offers after a single readNext(), so they are renewed for every turn.
    // They come before next() in the comma expression because that call uses them.
    while (xml_.deferDuplicateCheck("ROW"), xml_.offerTagTo(&plain), next()) {
        if (!named(xml_.name(), "ROW")) { xml_.skipCurrentElement(); continue; }
        // Resetting the flag in the same step keeps a later row, read the general way, from being
        // mistaken for a plain one.
        if (std::exchange(plain.taken, false)) {
            // Status 0 is right here, since a row that names RowState is never taken as plain.
            addRecord(0, std::move(plain.row));
            xml_.skipCurrentElement();
            continue;
        }
        const qint64 row = records_.size() + 1;
        const QVector<XmlScanner::Attribute>& attributes = xml_.attributes();
        present.clear();
        strays.clear();
        bool rising = true;
        int last = -1;
        for (int i = 0; i < int(attributes.size()); ++i) {
            const int f = columnNamed(attributes[i].name(), last);
            if (f < 0) {
                // last is left alone, so a stray between two neighbouring columns does not spoil
                // the guess for the next one.
                strays.append(i);
                continue;
            }
            rising = rising && f > last;
            last = f;
            present.append({f, i});
        }
        // Names in rising columns are distinct, and none of them is a stray's: only the strays
        // are left to compare, unless the columns came out of order.
        if (attributes.size() > 8) {
            if (!rising || strays.size() > 8) {
                xml_.checkDuplicates();
            } else {
                for (qsizetype i = 0; i < strays.size(); ++i)
                    for (qsizetype j = 0; j < i; ++j)
                        if (attributes[strays[i]].name() == attributes[strays[j]].name()) xml_.checkDuplicates();
            }
        }
        int status = 0;
        for (const XmlScanner::Attribute& attribute : attributes) {
            // Searched among all attributes, not just the strays, so it is found even if a column
            // is called RowState too.
            if (!named(attribute.name(), "RowState")) continue;
            const QString text = xml_.valueOf(attribute);
            bool ok = false;
            status = text.toInt(&ok);
            if (!ok || status < 0 || status > 255)
                error(QStringLiteral("row %1: RowState \"%2\" is no status").arg(row).arg(text.left(20)));
        }
        // In column order, so that the first bad value named is the leftmost one.
        if (!rising)
            std::sort(present.begin(), present.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        PacketRow values;
        values.setWidth(n);
        values.reserve(present.size());
        for (const auto& [f, i] : present) {
            const PacketField& field = packet.fields[f];
            const XmlScanner::Attribute& attribute = attributes[i];
            qint64 whole = 0;
            // A value without references or replaced blanks can be parsed from its raw bytes,
            // which saves building a string. Whatever fails here is not yet an error: value()
            // decides.
            if (field.type == FieldType::Integer && attribute.plain() && plainInteger(attribute.raw(), whole) &&
                fitsInteger(field, whole)) {
                values.appendInteger(f, whole);
                continue;
            }
            const QVariant v = value(field, columns_[f], xml_.valueOf(attribute), row);
            if (!isNull(v)) values.append(f, v);  // attr="" in a number column
        }
        addRecord(status, std::move(values));
        xml_.skipCurrentElement();
    }
}

QVariant XmlPacketReader::value(const PacketField& f, const XmlColumn& c, const QString& raw, qint64 row) const {
    // The return type only lets callers write "return bad(...)"; error() throws control out before
    // anything is returned.
    auto bad = [&](const char* kind) -> QVariant {
        error(QStringLiteral("row %1, column %2: \"%3\" is not a valid %4")
                  .arg(row).arg(f.name, raw.left(40), QLatin1String(kind)));
    };
    // attr="" in a number, flag or date column holds no value: it reads as null.
    if (raw.isEmpty() && f.type != FieldType::String && f.type != FieldType::Memo && f.type != FieldType::Blob)
        return QVariant();
    switch (f.type) {
    case FieldType::String:
        // A wide column keeps its characters as scanned; the other kind may still hold bytes of
        // the code page.
        return f.wide ? QVariant(raw) : QVariant(text8(raw));
    case FieldType::Memo:
        return QVariant(text8(raw));
    case FieldType::Integer: {
        bool ok = false;
        // Also fails for numbers beyond qint64, so the range check below sees only values that
        // were read exactly.
        const qint64 v = raw.toLongLong(&ok);
        if (!ok) return bad("whole number");
        if (!fitsInteger(f, v)) return bad(qPrintable(QLatin1String(c.type) + QStringLiteral(" value")));
        return QVariant(v);
    }
    case FieldType::Boolean:
        if (raw.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) return QVariant(true);
        if (raw.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) return QVariant(false);
        return bad("boolean");
    case FieldType::Float: {
        bool ok = false;
        const double d = raw.toDouble(&ok);
        if (!ok) return bad("number");
        return QVariant(d);
    }
    case FieldType::Decimal: {
        Decimal d;
        if (!Decimal::parse(raw, d, Decimal::Syntax::Packet)) return bad("fixed-point number");
        return QVariant::fromValue(d);
    }
    case FieldType::Date: {
        QDate d;
        if (!parseDateText(raw, d)) return bad("date");
        return QVariant(d);
    }
    case FieldType::Time: {
        QTime t;
        if (!parseTimeText(raw, t)) return bad("time");
        return QVariant(t);
    }
    case FieldType::DateTime: {
        QDateTime dt;
        if (!parseDateTimeText(raw, dt)) return bad("timestamp");
        return QVariant(dt);
    }
    case FieldType::Blob: {
        QByteArray b64 = raw.toLatin1();
        // Decoding aborts on any character outside base64, so blanks from wrapped lines must go
        // first. The scanner has made literal line breaks into blanks, but references such as
        // &#10; still arrive as real ones.
        b64.replace(' ', QByteArray()).replace('\n', QByteArray()).replace('\r', QByteArray()).replace('\t', QByteArray());
        auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return bad("base64 value");
        return QVariant(decoded.decoded);
    }
    }
    // Each case above returns, so only a type without a case gets here.
    return bad("value");
}


} // namespace plat::packet
