#pragma once
// Blob contents read and written whole, in segments of at most 32 KB. Internal to platform/sql.
#include "Firebird.h"

#include <QByteArray>

namespace plat::fb {

QByteArray readBlob(Status& s, Firebird::IAttachment* att, Firebird::ITransaction* tra, ISC_QUAD id);
// A new blob in tra holding data; returns its id for the message.
ISC_QUAD writeBlob(Status& s, Firebird::IAttachment* att, Firebird::ITransaction* tra, const QByteArray& data);

} // namespace plat::fb
