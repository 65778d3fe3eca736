#pragma once
// Values bound as one parameter, so that a fixed statement takes any number of them: each
// value followed by the separator ASCII 1, after a leading one. A value that holds the
// separator cannot be listed; the caller leaves it to a statement of its own.
#include <QChar>
#include <QString>
#include <QStringList>

namespace appdata {

inline const QChar ListSeparator = QChar(1);

inline QString boundList(const QStringList& values) {
    QString list(ListSeparator);
    for (const QString& v : values) list += v + ListSeparator;
    return list;
}

} // namespace appdata
