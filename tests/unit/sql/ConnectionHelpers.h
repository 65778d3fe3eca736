#pragma once
// What the connection's tests share: the text of the error a call throws, and a count read on
// a second attachment (another workstation's view).
#include "TestDatabase.h"
#include "platform/core/Errors.h"

#include <QString>
#include <functional>

inline QString errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const plat::PlatformError& e) {
        return e.text();
    }
    return QStringLiteral("<no error>");
}

inline qint64 count(const TestDatabase& db, const char* sql) {
    return db.query(QString::fromLatin1(sql)).rows[0][0].toLongLong();
}
