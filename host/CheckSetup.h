#pragma once
// The installation check's lines about the setting-up around the database: the store's
// unknown keys, the embedded engine's folders, where the log goes. Kept apart from the
// database's own checks; Check.cpp prints them in its report.
#include <QString>
#include <QVector>

namespace check {

struct Finding {
    enum class Status { Ok, Warn, Note, Fail, Skip };   // Skip: not checked, as something it needs failed
    Status status;
    QString what, text;
};

// storePath: the store in use (empty when there is none); embedded: the entry opens its
// database with the embedded engine (false also when the entry could not be read).
QVector<Finding> setupFindings(const QString& storePath, const QString& entry, bool embedded);

} // namespace check
