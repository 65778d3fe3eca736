#pragma once
// What one read of a record-set file may hold in memory. Internal to platform/datapacket.
#include "PacketFormat.h"

#include <functional>

namespace plat::packet {

// A file's values cost more in memory than in the file: a null takes two bits there, an
// unchanged value none, an empty text one byte, while a row or a value held costs tens of
// bytes. Whatever a read holds beside the file's own bytes is charged here, so that a file
// built to blow up is refused before it takes the machine's memory: at most twice its size
// and 8 MiB, which a rights file of tens of thousands of records stays far below.
class MemoryBudget {
public:
    static constexpr qint64 kFactor = 2;
    static constexpr qint64 kAllowance = qint64(8) << 20;

    MemoryBudget(qint64 fileSize, const QString& source)
        : fileSize_(fileSize), limit_(kFactor * fileSize + kAllowance), source_(source) {}

    // place() names where the read stands (a record, a row), asked only for the refusal.
    void setPlace(std::function<QString()> place) { place_ = std::move(place); }
    void take(qint64 bytes) {
        used_ += bytes;
        if (used_ > limit_) refuse();
    }
    void give(qint64 bytes) { used_ -= bytes; }
    qint64 used() const { return used_; }

private:
    [[noreturn]] void refuse() const;

    qint64 fileSize_;
    qint64 limit_;
    qint64 used_ = 0;
    QString source_;
    std::function<QString()> place_;
};

} // namespace plat::packet
