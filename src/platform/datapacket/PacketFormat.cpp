/*
 * Converts dates and times to and from the text of the XML encoding, and decodes code-page bytes
 * with errors that name the file. The parsers return false on bad text instead of throwing, and
 * their out value counts only when they return true.
 */
#include "PacketFormat.h"

#include "platform/core/CodePage.h"

#include <QDateTime>

namespace plat::packet {

bool parseTimeText(QStringView t, QTime& out) {
    // hh:nn:ss followed by the milliseconds as three digits (a separating point tolerated).
    if (t.size() < 8 || t[2] != u':' || t[5] != u':') return false;
    bool ok1, ok2, ok3;
    const int h = t.mid(0, 2).toInt(&ok1), m = t.mid(3, 2).toInt(&ok2), s = t.mid(6, 2).toInt(&ok3);
    if (!ok1 || !ok2 || !ok3) return false;
    QStringView rest = t.mid(8);
    if (!rest.isEmpty() && (rest[0] == u'.' || rest[0] == u',')) rest = rest.mid(1);
    int ms = 0;
    if (!rest.isEmpty()) {
        if (rest.size() != 3) return false;
        // isDigit also accepts the digits of other scripts, hence the second test.
        for (QChar c : rest) if (!c.isDigit() || c.unicode() > '9') return false;
        ms = rest.toInt();
    }
    // toInt also takes a sign or a space, so "+9:05:07" gets this far and is turned away here.
    for (QChar c : t.mid(0, 8)) if (c != u':' && (c < u'0' || c > u'9')) return false;
    out = QTime(h, m, s, ms);
    return out.isValid();
}

bool parseDateText(QStringView t, QDate& out) {
    if (t.size() != 8) return false;
    for (QChar c : t) if (c < u'0' || c > u'9') return false;
    out = QDate(t.mid(0, 4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());
    return out.isValid() && out.year() >= 1;
}

bool parseDateTimeText(QStringView t, QDateTime& out) {
    QDate d;
    // Without a T the time stays midnight; a T with nothing after it is an error.
    QTime time(0, 0);
    const qsizetype tpos = t.indexOf(u'T', 0, Qt::CaseInsensitive);
    if (!parseDateText(tpos < 0 ? t : t.left(tpos), d)) return false;
    if (tpos >= 0 && !parseTimeText(t.mid(tpos + 1), time)) return false;
    out = QDateTime(d, time);
    return true;
}

QString timeText(const QTime& t) {
    return t.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'));
}
QString dateText(const QDate& d) {
    return QStringLiteral("%1%2%3").arg(d.year(), 4, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}
QString dateTimeText(const QDateTime& dt) {
    const QString date = dateText(dt.date());
    // 2024-03-05 at 09:05:07.120 gives 20240305T09:05:07120, and at midnight just 20240305, which
    // parseDateTimeText reads back as midnight.
    return dt.time() == QTime(0, 0) ? date : date + u'T' + timeText(dt.time());
}

QString decodeText(const QByteArray& bytes, int codePage, const QString& source) {
    try {
        return CodePage::decode(bytes, codePage);
    } catch (const PlatformError& e) {
        fail(source, e.text());
    }
}

} // namespace plat::packet
