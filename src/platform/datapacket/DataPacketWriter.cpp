/*
 * Turns a DataPacket into the binary or the XML encoding, or into tab-separated text for reading
 * by eye. For the two encodings, writeDataPacket picks the writer; it checks the column names,
 * writes the column descriptors, then the rows, and throws on a value its column cannot hold. The
 * result is built whole in memory, so writeDataPacketFile opens its file only after the packet has
 * proved writable. The tab-separated text goes out line by line through a callback that can stop
 * it.
 */
#include "DataPacketWriter.h"

#include "PacketFormat.h"

#include "platform/core/CodePage.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
namespace plat {
namespace {

using namespace packet;

// Low byte first, whatever the machine's own order. A negative number cast to quint64 comes out in
// two's complement: -2 in two bytes is FE FF. Bytes above width are dropped without notice, so a
// caller checks the range beforehand.
void putU(QByteArray& out, quint64 v, int width) {
    for (int i = 0; i < width; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}
void putF64(QByteArray& out, double d) {
    quint64 bits;
    // Taking the bits as an integer lets putU fix the byte order for doubles too.
    std::memcpy(&bits, &d, sizeof bits);
    putU(out, bits, 8);
}

[[noreturn]] void refuse(const QString& what) { throw PlatformError(QStringLiteral("Cannot write the record set: %1").arg(what)); }

// A size that is no integer width, such as the 0 of a field built without one, counts as 4. The
// descriptor, the range check and the value all ask here, so they agree on the width.
int integerSize(const PacketField& f) {
    return (f.byteSize == 1 || f.byteSize == 2 || f.byteSize == 4 || f.byteSize == 8) ? f.byteSize : 4;
}
// Bytes of the length written before a value of varying size. A usable byteSize wins; otherwise
// the width decides: 255 gives one byte, 256 or an unknown width (0) gives two.
int prefixSize(const PacketField& f) {
    if (f.type == FieldType::Blob || f.type == FieldType::Memo) return 4;
    if (f.byteSize == 1 || f.byteSize == 2 || f.byteSize == 4) return f.byteSize;
    return f.width > 0 && f.width < 256 ? 1 : 2;
}

// The value as a whole number that fits the column's size and sign, or an exception. row counts
// from 1 and serves only the message. Two signed bytes take -32768 to 32767, two unsigned ones 0
// to 65535.
qint64 integerValue(const PacketField& f, const QVariant& v, qint64 row) {
    const std::optional<qint64> whole = wholeNumber(v, WholeRule::Rounded);
    const bool ok = whole.has_value();
    const qint64 i = whole.value_or(0);
    const int bits = 8 * integerSize(f);
    // The test for 64 bits comes first because qint64(1) cannot be shifted that far. At 8 bytes a
    // signed column therefore takes any qint64, an unsigned one any that is not negative.
    const bool inRange = f.unsignedInt ? i >= 0 && (bits >= 64 || i < (qint64(1) << bits))
                                       : bits >= 64 || (i >= -(qint64(1) << (bits - 1)) && i < (qint64(1) << (bits - 1)));
    if (!ok || !inRange)
        refuse(QStringLiteral("row %1, column %2: %3 is no %4-byte whole number")
                   .arg(row).arg(f.name, v.toString().left(40)).arg(bits / 8));
    return i;
}

// Within these years the binary day number runs from 1 to kLastDay and the year of the XML form
// has exactly four digits. An invalid date, as a failed conversion gives, is refused as well.
QDate dateValue(const PacketField& f, const QDate& d, qint64 row) {
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        refuse(QStringLiteral("row %1, column %2: no date between the years 1 and 9999").arg(row).arg(f.name));
    return d;
}

// One property: name length, name, size, type, value. For a varying type, size is the width of the
// length put before the value, not that of the value: SUBTYPE "Text" has size 1, then the length 5
// (the closing zero counts), then the bytes. A fixed type such as WIDTH has no length, so value
// must already be size bytes long.
void writeProperty(QByteArray& out, const char* name, int size, int type, const QByteArray& value) {
    const QByteArray n(name);
    putU(out, quint64(n.size()), 1);
    out.append(n);
    putU(out, quint64(size), 2);
    putU(out, quint64(type), 2);
    if (type & kVarying) putU(out, quint64(value.size()), size);
    out.append(value);
}

// Header, field descriptors, packet properties, then the records. The puts up to the first-record
// offset must add up to kHeaderSize: 4 + 4 + 4 + 2 + 4 + 4 + 2 = 24.
QByteArray writeBinary(const DataPacket& packet, int codePage) {
    const qsizetype n = packet.fields.size();
    if (n > 0xFFFF) refuse(QStringLiteral("%1 columns, at most 65535 fit").arg(n));
    if (packet.rows.size() > qsizetype(0xFFFFFFFFu)) refuse(QStringLiteral("too many rows"));
    checkNames(packet.fields, QStringLiteral("Cannot write the record set"));
    bool wide = false;
    for (const PacketField& f : packet.fields) wide = wide || f.wide;
    QByteArray out;
    out.append(reinterpret_cast<const char*>(kMagic), 4);
    // One UTF-16 column is enough to raise this number to 2 for the whole file.
    putU(out, wide ? 2 : 1, 4);
    putU(out, kHeaderSize, 4);
    putU(out, quint64(n), 2);
    putU(out, quint64(packet.rows.size()), 4);
    putU(out, 3, 4);
    putU(out, 0, 2);  // first-record offset, filled in below

    // The base type of each column by index, kept for the row loop, which needs it to choose the
    // width of a length.
    QVector<int> bases;
    for (const PacketField& f : packet.fields) {
        const QByteArray name = CodePage::encode(f.name, codePage);
        // The limit holds for the encoded bytes, since their count has one byte; in a multi-byte
        // code page fewer than 255 characters can reach it.
        if (name.size() > 255) refuse(QStringLiteral("the column name %1 is longer than 255 bytes").arg(f.name));
        int base = 0, size = 0;
        switch (f.type) {
        case FieldType::Integer: base = f.unsignedInt ? TUInt : TInt; size = integerSize(f); break;
        case FieldType::Boolean: base = TBool; size = 2; break;
        case FieldType::Float: base = TDouble; size = 8; break;
        case FieldType::Decimal:
            // Refused while the descriptors are written, so even a packet without rows fails, and
            // the row loop never meets such a column.
            refuse(QStringLiteral("column %1: fixed-point fields are written in the XML encoding only").arg(f.name));
        case FieldType::Date: base = TDate; size = 4; break;
        case FieldType::Time: base = TTime; size = 4; break;
        case FieldType::DateTime: base = TStamp; size = 8; break;
        // For a varying type the size in the descriptor is the width of the length before each
        // value, which must match what the row loop writes.
        case FieldType::String: base = f.wide ? TWide : TString; size = prefixSize(f); break;
        case FieldType::Blob:
        case FieldType::Memo: base = TBlob; size = 4; break;
        }
        bases.append(base);
        const bool varying = base == TString || base == TWide || base == TBlob;
        QString subtype = f.subtype;
        // Memo and Blob share the base type TBlob; the subtype Text is what tells them apart, so
        // it replaces whatever the field carries.
        if (f.type == FieldType::Memo) subtype = QStringLiteral("Text");
        // The properties are gathered apart because their count stands before them in the
        // descriptor.
        QByteArray props;
        int propCount = 0;
        if (f.type == FieldType::String && f.width > 0) {
            QByteArray w;
            // A width above 65535 is written as 65535, the most that two bytes hold.
            putU(w, quint64(std::min(f.width, 0xFFFF)), 2);
            writeProperty(props, "WIDTH", 2, TUInt, w);
            ++propCount;
        }
        if (!subtype.isEmpty()) {
            QByteArray s = subtype.toLatin1();
            // The closing zero is part of the value and of its length, which leaves 254 characters
            // for the subtype itself.
            s.append('\0');
            if (s.size() > 255) refuse(QStringLiteral("column %1: the subtype is too long").arg(f.name));
            writeProperty(props, "SUBTYPE", 1, TString | kVarying, s);
            ++propCount;
        }
        putU(out, quint64(name.size()), 1);
        out.append(name);
        putU(out, quint64(size), 2);
        // A narrow string column gives 9 | 0x40 = 0x49, a 4-byte integer column just 1.
        putU(out, quint64(base | (varying ? kVarying : 0)), 2);
        putU(out, quint64((f.readOnly ? 0x2 : 0) | (f.required ? 0x4 : 0)), 2);
        putU(out, quint64(propCount), 2);
        out.append(props);
    }
    // The packet's own properties follow the last field, with their count first. The count is
    // written even when it is 0, as the first record starts right after this list.
    if (codePage == CodePage::Big5) {
        putU(out, 1, 2);
        QByteArray lcid;
        putU(lcid, 1028, 4);
        writeProperty(out, "LCID", 4, TInt, lcid);
    } else {
        putU(out, 0, 2);
    }
    // out now ends where the first record begins. That offset has two bytes in the header, the
    // last two of its 24, and they are filled in low byte first: 300 becomes 2C 01.
    if (out.size() > 0xFFFF) refuse(QStringLiteral("the field descriptors take more than 65535 bytes"));
    out[22] = char(out.size() & 0xFF);
    out[23] = char((out.size() >> 8) & 0xFF);

    // Two bits per column, four columns to a byte, rounded up: 5 columns take 2 bytes.
    const int statusBytes = int((n + 3) / 4);
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        const PacketRow& row = packet.rows[r];
        // A record carries no count of its values, so one with too few or too many would shift
        // everything after it.
        if (row.size() != n) refuse(QStringLiteral("row %1 has %2 values for %3 columns").arg(r + 1).arg(row.size()).arg(n));
        // Record status 0: none of the original, deleted and hidden bits is set, which marks a
        // current row.
        out.append('\0');
        QByteArray status(statusBytes, '\0');
        // The states stand before the values, so the nulls are found in a pass of their own. The
        // first column of a byte has its lowest bits: a null at index 5 sets 0x04 in byte 1.
        for (qsizetype f = 0; f < n; ++f)
            if (isNull(row[f])) status[f / 4] = char(quint8(status[f / 4]) | (FsNull << ((f % 4) * 2)));
        out.append(status);
        for (qsizetype f = 0; f < n; ++f) {
            const QVariant v = row[f];
            // A null has no bytes among the values; its state bits say all.
            if (isNull(v)) continue;
            const PacketField& field = packet.fields[f];
            switch (field.type) {
            // integerValue has checked the range, so cutting the cast number to the column's size
            // loses nothing, its sign included.
            case FieldType::Integer: putU(out, quint64(integerValue(field, v, r + 1)), integerSize(field)); break;
            case FieldType::Boolean: putU(out, v.toBool() ? 1 : 0, 2); break;
            case FieldType::Float: {
                const std::optional<double> d = floatNumber(v);
                if (!d) refuse(QStringLiteral("row %1, column %2: no number").arg(r + 1).arg(field.name));
                putF64(out, *d);
                break;
            }
            case FieldType::Decimal: break;  // refused above
            case FieldType::Date: putU(out, quint64(dayFromDate(dateValue(field, v.toDate(), r + 1))), 4); break;
            case FieldType::Time: {
                const QTime t = v.toTime();
                if (!t.isValid()) refuse(QStringLiteral("row %1, column %2: no time").arg(r + 1).arg(field.name));
                // At most 86399999, which fits the four bytes.
                putU(out, quint64(t.msecsSinceStartOfDay()), 4);
                break;
            }
            case FieldType::DateTime: {
                const QDateTime dt = v.toDateTime();
                const QDate d = dateValue(field, dt.date(), r + 1);
                // Milliseconds as a double, counted in days numbered from 1: noon on 0001-01-01 is
                // 86400000 + 43200000 = 129600000. Even the year 9999 stays below 2^53, so each
                // millisecond is exact.
                putF64(out, double(dayFromDate(d)) * kMsPerDay + dt.time().msecsSinceStartOfDay());
                break;
            }
            case FieldType::String:
            case FieldType::Memo:
            case FieldType::Blob: {
                QByteArray b;
                if (field.type == FieldType::Blob) {
                    // Raw bytes, untouched by the code page.
                    b = v.toByteArray();
                } else if (field.wide) {
                    const QString s = v.toString();
                    // One UTF-16 unit at a time, low byte first. The length written below counts
                    // bytes, so a character outside the basic plane adds 4.
                    for (QChar c : s) putU(b, c.unicode(), 2);
                } else {
                    b = CodePage::encode(v.toString(), codePage);
                }
                // The same width as the descriptor announced. A one-byte length takes at most 255
                // bytes and a two-byte one 65535; a longer value is refused rather than cut.
                const int prefix = bases[f] == TBlob ? 4 : prefixSize(field);
                if (prefix < 4 && b.size() >= (qsizetype(1) << (8 * prefix)))
                    refuse(QStringLiteral("row %1, column %2: %3 bytes do not fit a %4-byte length")
                               .arg(r + 1).arg(field.name).arg(b.size()).arg(prefix));
                putU(out, quint64(b.size()), prefix);
                out.append(b);
                break;
            }
            }
        }
    }
    return out;
}

// Digits, the point and the hyphen may stand in a name but not begin it. Each half of a surrogate
// pair fails the test, so such a character turns into two underscores in xmlName.
bool isXmlNameChar(QChar c, bool first) {
    if (c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
    if (c.unicode() >= 0x80 && !c.isSurrogate() && c.isLetter()) return true;
    if (first) return false;
    return (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || (c.unicode() >= 0x80 && !c.isSurrogate() && c.isNumber());
}

// Makes an attribute name of a column name: "1st price" becomes "_st_price". Different columns may
// end up with the same name here; writeXml keeps them apart.
QString xmlName(const QString& name) {
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (!isXmlNameChar(out[i], i == 0)) out[i] = u'_';
    if (out.isEmpty()) out = QStringLiteral("_");
    // XML reserves names that begin with these letters in either case, so "XmlData" becomes
    // "_XmlData".
    if (out.startsWith(QLatin1String("xml"), Qt::CaseInsensitive)) out.prepend(u'_');
    return out;
}

// Makes the text fit for an attribute in double quotes, or throws where XML 1.0 has no way to
// write a character. where names the column, or the row and column, for the message.
QString escapeAttr(const QString& s, const QString& where) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        // A parser turns a bare tab or line break in an attribute into a space; as character
        // references they come back unchanged.
        case '\t': out += QLatin1String("&#9;"); break;
        case '\n': out += QLatin1String("&#10;"); break;
        case '\r': out += QLatin1String("&#13;"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
                refuse(QStringLiteral("%1: the character U+%2 cannot be written in XML")
                           .arg(where).arg(c.unicode(), 4, 16, QLatin1Char('0')));
            // Both halves of a pair are copied in one step and the index moves past the second,
            // which would otherwise be refused as a lone surrogate in the next round.
            if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
                out += c;
                out += s[++i];
            } else if (c.isSurrogate()) {
                refuse(QStringLiteral("%1: a lone surrogate cannot be written in XML").arg(where));
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Builds the document as one string and encodes it as UTF-8 at the end, to match its declaration.
// The columns come first because their loop fixes the attribute names that the rows use.
QByteArray writeXml(const DataPacket& packet) {
    const qsizetype n = packet.fields.size();
    checkNames(packet.fields, QStringLiteral("Cannot write the record set"));
    QStringList attrs;
    // RowState counts as taken from the start, so a column of that name is written as RowState_2.
    QSet<QString> used{QStringLiteral("RowState")};
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                               "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    for (const PacketField& f : packet.fields) {
        QString attr = xmlName(f.name);
        const QString base = attr;
        // The first number that gives a free name wins: the columns "a b" and "a_b" become a_b and
        // a_b_2. checkNames cannot prevent this, as it compares the names before they are changed.
        for (int k = 2; used.contains(attr); ++k) attr = base + u'_' + QString::number(k);
        used.insert(attr);
        attrs.append(attr);
        const QString where = QStringLiteral("column %1").arg(f.name);
        QString type, subtype = f.subtype;
        switch (f.type) {
        case FieldType::String: type = f.wide ? QStringLiteral("string.uni") : QStringLiteral("string"); break;
        case FieldType::Integer:
            // Gives i1 to i8 for signed columns and ui1 to ui4 for unsigned ones; the unsigned
            // 8-byte case is refused next.
            type = QStringLiteral("%1i%2").arg(f.unsignedInt ? QStringLiteral("u") : QString()).arg(integerSize(f));
            if (f.unsignedInt && integerSize(f) == 8) refuse(where + QStringLiteral(": no unsigned 8-byte type in XML"));
            break;
        case FieldType::Boolean: type = QStringLiteral("boolean"); break;
        case FieldType::Float: type = QStringLiteral("r8"); break;
        case FieldType::Decimal: type = QStringLiteral("fixed"); break;
        case FieldType::Date: type = QStringLiteral("date"); break;
        case FieldType::Time: type = QStringLiteral("time"); break;
        case FieldType::DateTime: type = QStringLiteral("dateTime"); break;
        case FieldType::Blob: type = QStringLiteral("bin.hex"); break;
        // Declared like a Blob, with the subtype Text as the only difference.
        case FieldType::Memo: type = QStringLiteral("bin.hex"); subtype = QStringLiteral("Text"); break;
        }
        x += QStringLiteral("<FIELD attrname=\"%1\"").arg(attr);
        // The true column name is added only where the attribute name had to differ from it.
        if (attr != f.name) x += QStringLiteral(" fieldname=\"%1\"").arg(escapeAttr(f.name, where));
        x += QStringLiteral(" fieldtype=\"%1\"").arg(type);
        if (f.required) x += QLatin1String(" required=\"true\"");
        if (f.readOnly) x += QLatin1String(" readonly=\"true\"");
        if (f.width > 0 && (f.type == FieldType::String || f.type == FieldType::Decimal))
            x += QStringLiteral(" WIDTH=\"%1\"").arg(f.width);
        if (f.type == FieldType::Decimal && f.decimals > 0) x += QStringLiteral(" DECIMALS=\"%1\"").arg(f.decimals);
        if (!subtype.isEmpty()) x += QStringLiteral(" SUBTYPE=\"%1\"").arg(escapeAttr(subtype, where));
        x += QLatin1String("/>");
    }
    x += QLatin1String("</FIELDS><PARAMS/></METADATA><ROWDATA>");
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        const PacketRow& row = packet.rows[r];
        if (row.size() != n) refuse(QStringLiteral("row %1 has %2 values for %3 columns").arg(r + 1).arg(row.size()).arg(n));
        x += QLatin1String("<ROW");
        for (qsizetype f = 0; f < n; ++f) {
            const QVariant v = row[f];
            // A null is told by the missing attribute.
            if (isNull(v)) continue;
            const PacketField& field = packet.fields[f];
            const QString where = QStringLiteral("row %1, column %2").arg(r + 1).arg(field.name);
            QString text;
            switch (field.type) {
            case FieldType::String:
            case FieldType::Memo: text = v.toString(); break;
            case FieldType::Integer: text = QString::number(integerValue(field, v, r + 1)); break;
            case FieldType::Boolean: text = v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); break;
            case FieldType::Float: {
                const std::optional<double> d = floatNumber(v);
                // An infinity or NaN is refused because the attribute must hold a plain number.
                if (!d || !std::isfinite(*d)) refuse(where + QStringLiteral(": no finite number"));
                text = shortestDouble(*d, DoubleNotation::Packet);
                break;
            }
            case FieldType::Decimal:
                if (kindOf(v) == ValueKind::Decimal) {
                    // A Decimal is written from its own value. Anything else has to parse as one
                    // first, so both ways end in the text form of Decimal.
                    text = v.value<Decimal>().toString();
                } else {
                    Decimal d;
                    if (!Decimal::parse(v.toString(), d, Decimal::Syntax::Packet)) refuse(where + QStringLiteral(": no fixed-point number"));
                    text = d.toString();
                }
                break;
            case FieldType::Date: text = dateText(dateValue(field, v.toDate(), r + 1)); break;
            case FieldType::Time: {
                const QTime t = v.toTime();
                if (!t.isValid()) refuse(where + QStringLiteral(": no time"));
                text = timeText(t);
                break;
            }
            case FieldType::DateTime: {
                const QDateTime dt = v.toDateTime();
                // Called for its check alone: it throws on an invalid date or a year out of range.
                dateValue(field, dt.date(), r + 1);
                text = dateTimeText(dt);
                break;
            }
            // The bytes go out as Base64, although the column's type is named bin.hex. A Memo,
            // declared with the same type, is written as escaped text.
            case FieldType::Blob: text = QString::fromLatin1(v.toByteArray().toBase64()); break;
            }
            x += QStringLiteral(" %1=\"%2\"").arg(attrs[f], escapeAttr(text, where));
        }
        x += QLatin1String("/>");
    }
    x += QLatin1String("</ROWDATA></DATAPACKET>");
    return x.toUtf8();
}

} // namespace

// codePage matters to the binary encoding only; XML is always UTF-8.
QByteArray writeDataPacket(const DataPacket& packet, PacketEncoding encoding, int codePage) {
    return encoding == PacketEncoding::Binary ? writeBinary(packet, codePage) : writeXml(packet);
}

void writeDataPacketFile(const QString& path, const DataPacket& packet, PacketEncoding encoding, int codePage) {
    // Encoding comes before the file is touched, so a refused packet leaves an existing file as it
    // was.
    const QByteArray bytes = writeDataPacket(packet, encoding, codePage);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves the old file standing. The order of the tests matters: commit must run only
    // after all bytes were taken.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PlatformError(QStringLiteral("Cannot write the file %1: %2").arg(path, file.errorString()));
}

// Besides the controls, a format character (U+202E turns the text that follows around, a
// zero-width one hides) or a line or paragraph separator would make the line lie.
QString escapeForDump(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u == u'\t') out += QLatin1String("\\t");
        else if (u == u'\n') out += QLatin1String("\\n");
        else if (u == u'\r') out += QLatin1String("\\r");
        else if (u == u'\\') out += QLatin1String("\\\\");
        else if (u < 0x20 || u == 0x7F) out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            if (QChar::category(c) == QChar::Other_Format) out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
            else out += QStringView(text).mid(i, 2);
            // Passes over the low half, which has just been dealt with.
            ++i;
        } else {
            // A lone surrogate has no UTF-8 form: its number is all that can be shown.
            switch (QChar::category(u)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Other_Surrogate: out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')); break;
            default: out += QChar(u);
            }
        }
    }
    return out;
}

// Hands over the header and then one line per row, holding only the current line in memory. It
// returns false as soon as write does, and nothing more is written after that.
bool writeDataPacketTsv(const DataPacket& packet, const std::function<bool(const QByteArray&)>& write) {
    QStringList names;
    for (const PacketField& f : packet.fields) names.append(escapeForDump(f.name));
    if (!write((names.join(u'\t') + u'\n').toUtf8())) return false;
    for (const PacketRow& row : packet.rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0) line += u'\t';
            const QVariant v = row[i];
            // A row may be wider than the field list; its extra values are shown as text.
            const FieldType type = i < packet.fields.size() ? packet.fields[i].type : FieldType::String;
            if (isNull(v)) {
                // In a text column this cannot be mistaken for a value, since escapeForDump would
                // show the text \N as \\N.
                line += QLatin1String("\\N");
                continue;
            }
            switch (type) {
            case FieldType::Integer: line += QString::number(v.toLongLong()); break;
            case FieldType::Float: line += shortestDouble(v.toDouble(), DoubleNotation::Packet); break;
            case FieldType::Boolean: line += v.toBool() ? QLatin1String("true") : QLatin1String("false"); break;
            case FieldType::Decimal:
                line += kindOf(v) == ValueKind::Decimal ? v.value<Decimal>().toString() : v.toString();
                break;
            // Dates and times get separators here, unlike the packed forms of the XML encoding.
            case FieldType::Date: line += v.toDate().toString(QStringLiteral("yyyy-MM-dd")); break;
            case FieldType::Time: line += v.toTime().toString(QStringLiteral("hh:mm:ss.zzz")); break;
            case FieldType::DateTime: line += v.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")); break;
            case FieldType::Blob: line += QString::fromLatin1(v.toByteArray().toBase64()); break;
            case FieldType::String:
            case FieldType::Memo: line += escapeForDump(v.toString()); break;
            }
        }
        line += u'\n';
        if (!write(line.toUtf8())) return false;
    }
    return true;
}

QByteArray dataPacketToTsv(const DataPacket& packet) {
    QByteArray text;
    // The callback never stops the writing, so the result needs no check.
    writeDataPacketTsv(packet, [&text](const QByteArray& line) {
        text += line;
        return true;
    });
    return text;
}

} // namespace plat
