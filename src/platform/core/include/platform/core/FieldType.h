#pragma once
// The types a field of a record set has; the record-set file and the client record set
// both speak them.

namespace plat {

enum class FieldType { String, Integer, Float, Decimal, Boolean, Date, Time, DateTime, Blob, Memo };

} // namespace plat
