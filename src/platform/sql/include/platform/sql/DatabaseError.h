#pragma once
#include "platform/core/Errors.h"

namespace plat {

// An error reported by Firebird, with the database's own message and codes.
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
    DatabaseError(QString text, long sqlCode, long gdsCode, Kind kind)
        : PlatformError(std::move(text)), sqlCode_(sqlCode), gdsCode_(gdsCode), kind_(kind) {}
    long sqlCode() const noexcept { return sqlCode_; }
    long gdsCode() const noexcept { return gdsCode_; }   // first isc_ error code of the status vector
    Kind kind() const noexcept { return kind_; }

private:
    long sqlCode_;
    long gdsCode_;
    Kind kind_;
};

} // namespace plat
