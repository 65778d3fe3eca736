#pragma once
#include "platform/core/Errors.h"

namespace plat {

// An error reported by Firebird: text() is the user's sentence followed by the detail for
// support; engineText() is the database's own message, with its codes beside it.
class DatabaseError : public PlatformError {
public:
    enum class Kind {
        Other,
        UpdateConflict,   // the row was changed by a concurrent transaction (deadlock / update conflict)
        LockTimeout,      // the bounded wait on a locked row ran out
        DuplicateKey,     // unique or primary key violation
        LostConnection,   // network error, server shut down, connection gone
        Truncation,       // string right truncation: a value too long for its column
    };
    DatabaseError(QString text, long sqlCode, long gdsCode, Kind kind, QString engineText = {})
        : PlatformError(std::move(text)), engineText_(std::move(engineText)), sqlCode_(sqlCode),
          gdsCode_(gdsCode), kind_(kind) {
        if (!engineText_.isEmpty()) setDetail(engineText_);
    }
    const QString& engineText() const noexcept { return engineText_; }
    long sqlCode() const noexcept { return sqlCode_; }
    long gdsCode() const noexcept { return gdsCode_; }   // first isc_ error code of the status vector
    Kind kind() const noexcept { return kind_; }

private:
    QString engineText_;
    long sqlCode_;
    long gdsCode_;
    Kind kind_;
};

} // namespace plat
