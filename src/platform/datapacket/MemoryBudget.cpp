/*
 * Ends a read that went over its limit with an error that rounds the limit up to whole MiB: a
 * 1-byte file may take 8 MiB and 2 bytes, shown as 9.
 */
#include "MemoryBudget.h"

namespace plat::packet {

void MemoryBudget::refuse() const {
    const QString place = place_ ? place_() : QString();
    fail(source_, QStringLiteral("%1the file would take more than %2 MiB of memory, the most a record-set file of "
                                 "%3 bytes may take (twice its size and %4 MiB); it is refused")
                      .arg(place.isEmpty() ? QString() : QStringLiteral("at %1: ").arg(place))
                      .arg((limit_ + (1 << 20) - 1) >> 20)
                      .arg(fileSize_)
                      .arg(kAllowance >> 20));
}

} // namespace plat::packet
