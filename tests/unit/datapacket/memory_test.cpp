// Files built to make the reader hold far more than their size: each is read within four
// times its size and 8 MiB, the file itself included, or refused. Measured by the heap this
// process has in use at its peak during the read: malloc is wrapped below, where no sanitizer
// owns it.
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"
#include "platform/datapacket/RightsPacket.h"
#include "platform/core/Errors.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HEAP_COUNTED 0
#endif
#endif
#ifndef HEAP_COUNTED
#define HEAP_COUNTED 1
#endif

#if HEAP_COUNTED
namespace {
std::atomic<long long> heapNow{0};
std::atomic<long long> heapPeak{0};

void counted(void* p) {
    if (!p) return;
    const long long now = heapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    for (long long peak = heapPeak.load(); now > peak && !heapPeak.compare_exchange_weak(peak, now);) {
    }
}
void uncounted(void* p) {
    if (p) heapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
} // namespace

// glibc's own allocator under its exported second names; every allocation of the process,
// Qt's arrays included, passes here.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    counted(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    counted(p);
    return p;
}
void* realloc(void* old, size_t n) {
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, n);
    if (p || n == 0) {
        heapNow.fetch_sub(before);
        counted(p);
    }
    return p;
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    counted(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
int posix_memalign(void** out, size_t alignment, size_t n) {
    void* p = memalign(alignment, n);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    uncounted(p);
    __libc_free(p);
}
}
#endif

using namespace plat;

namespace {

constexpr qint64 kMiB = qint64(1) << 20;

struct Le {
    QByteArray b;
    Le& u8(int v) { b.append(char(v & 0xFF)); return *this; }
    Le& u16(int v) { return u8(v).u8(v >> 8); }
    Le& u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
    Le& name(const QByteArray& s) { return u8(int(s.size())).b.append(s), *this; }
};

// A binary file of `columns` fields of one type, the data-set properties and `records` records.
QByteArray binary(int columns, int type, int size, quint32 records, const QByteArray& properties, int propertyCount,
                  const std::function<void(QByteArray&)>& writeRecords) {
    Le meta;
    for (int c = 0; c < columns; ++c) meta.name("C" + QByteArray::number(c)).u16(size).u16(type).u16(0).u16(0);
    meta.u16(propertyCount).b.append(properties);
    Le f;
    f.u32(0xBDE01996).u32(1).u32(24).u16(columns).u32(records).u32(3).u16(0);
    QByteArray bytes = f.b + meta.b;
    bytes.reserve(32 * kMiB);
    writeRecords(bytes);
    return bytes;
}

constexpr int kText = 0x49;  // 8-bit string, varying

// Empty texts, one byte each.
QByteArray emptyTexts() {
    const int columns = 1000;
    const quint32 records = 16000;
    return binary(columns, kText, 1, records, {}, 0, [&](QByteArray& b) {
        const QByteArray record = QByteArray(1 + columns / 4, '\0') + QByteArray(columns, '\0');
        for (quint32 r = 0; r < records; ++r) b.append(record);
    });
}

// One record of empty texts and many that change it, every value unchanged: no byte a value.
QByteArray unchangedCopies() {
    const int columns = 65535;
    const quint32 records = 1000;
    Le log;
    log.name("CHANGE_LOG").u16(4).u16(0x82).u32(3 * (records - 1));
    for (quint32 r = 2; r <= records; ++r) log.u32(r).u32(1).u32(8);
    return binary(columns, kText, 1, records, log.b, 1, [&](QByteArray& b) {
        b.append(char(0x01)).append(QByteArray((columns + 3) / 4, '\0')).append(QByteArray(columns, '\0'));
        const QByteArray changed = char(0x08) + QByteArray((columns + 3) / 4, char(0xAA));
        for (quint32 r = 2; r <= records; ++r) b.append(changed);
    });
}

// Records of one null column: two bytes a row.
QByteArray nullRows() {
    const quint32 records = 8'000'000;
    return binary(1, 0x01, 4, records, {}, 0, [&](QByteArray& b) {
        for (quint32 r = 0; r < records; ++r) b.append("\x00\x01", 2);
    });
}

// A change log of one-byte numbers, each entry an insert.
QByteArray byteChangeLog() {
    const quint32 records = 250;
    Le log;
    const quint32 entries = 5'000'000;
    log.name("CHANGE_LOG").u16(1).u16(0x82).u32(3 * entries);
    for (quint32 e = 0; e < entries; ++e) log.u8(int(1 + e % records)).u8(0).u8(4);
    return binary(1, 0x01, 4, records, log.b, 1, [&](QByteArray& b) {
        for (quint32 r = 0; r < records; ++r) b.append("\x00\x01", 2);
    });
}

QByteArray xml(const QByteArray& fields, const std::function<void(QByteArray&)>& rows, const QByteArray& params = {}) {
    QByteArray b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>" + fields +
                   "</FIELDS><PARAMS" + params + "/></METADATA><ROWDATA>";
    b.reserve(32 * kMiB);
    rows(b);
    return b + "</ROWDATA></DATAPACKET>";
}

// Rows of empty attributes, five bytes a value.
QByteArray xmlEmptyValues() {
    QByteArray fields, row = "<ROW";
    for (int c = 0; c < 1000; ++c) {
        fields += "<FIELD attrname=\"c" + QByteArray::number(c) + "\" fieldtype=\"string\" WIDTH=\"30\"/>";
        row += " c" + QByteArray::number(c) + "=\"\"";
    }
    row += "/>";
    return xml(fields, [&](QByteArray& b) {
        for (int r = 0; r < 3000; ++r) b.append(row);
    });
}

// One row of millions of attributes that name no column.
QByteArray xmlStrayAttributes() {
    return xml("<FIELD attrname=\"a\" fieldtype=\"i4\"/>", [](QByteArray& b) {
        b.append("<ROW");
        for (int i = 0; i < 2'000'000; ++i) b.append(" x").append(QByteArray::number(i)).append("=\"\"");
        b.append("/>");
    });
}

// Elements nested millions deep.
QByteArray xmlDeepNesting() {
    const int depth = 4'000'000;
    QByteArray b = "<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA>";
    b.reserve(8 * depth + 64);
    for (int i = 0; i < depth; ++i) b.append("<a>");
    for (int i = 0; i < depth; ++i) b.append("</a>");
    return b + "</ROWDATA></DATAPACKET>";
}

// Millions of empty rows and a change log that inserts each.
QByteArray xmlEmptyRows() {
    const int rows = 2'000'000;
    QByteArray log = " CHANGE_LOG=\"";
    for (int r = 1; r <= rows; ++r) log.append(QByteArray::number(r)).append(" 0 4 ");
    log += "\"";
    return xml("<FIELD attrname=\"a\" fieldtype=\"i4\"/>", [&](QByteArray& b) {
        for (int r = 0; r < rows; ++r) b.append("<ROW/>");
    }, log);
}

QByteArray manyRights() {
    QVector<RightsRecord> records;
    for (int i = 0; i < 10000; ++i) records.append({QStringLiteral("Form%1").arg(i, 5, 10, QLatin1Char('0')), 1, 0, 1, 0});
    return writeDataPacket(makeRightsPacket(records), PacketEncoding::Binary);
}

struct HostileFile {
    const char* what;
    QByteArray (*make)();
    bool refused;
    bool large = true;  // large enough that the constant does not hide the factor
};

const HostileFile kFiles[] = {
    {"empty texts", emptyTexts, true},
    {"unchanged copies of a wide record", unchangedCopies, true},
    {"rows of a null column", nullRows, true},
    {"a change log of one-byte numbers", byteChangeLog, true},
    {"XML rows of empty values", xmlEmptyValues, false},
    {"an XML row of stray attributes", xmlStrayAttributes, true},
    {"XML elements nested deep", xmlDeepNesting, true},
    {"XML empty rows through a change log", xmlEmptyRows, true},
    {"a rights file of 10,000 records", manyRights, false, false},
};

TEST(MemoryBound, EveryFileReadOrRefusedWithinFourTimesItsSize) {
#if !HEAP_COUNTED
    GTEST_SKIP() << "the sanitizer owns malloc in this build";
#else
    for (const HostileFile& file : kFiles) {
        SCOPED_TRACE(file.what);
        const QByteArray bytes = file.make();
        if (file.large) {
            ASSERT_GT(bytes.size(), 8 * kMiB);
        }
        malloc_trim(0);
        const long long before = heapNow.load();
        heapPeak.store(before);
        QString error;
        qsizetype rows = -1;
        try {
            rows = readDataPacket(bytes, QStringLiteral("Power.dat")).rows.size();
        } catch (const PlatformError& e) {
            error = e.text();
        }
        const long long held = heapPeak.load() - before;
        if (qEnvironmentVariableIsSet("MEMORY_BOUND_FIGURES"))
            std::fprintf(stderr, "%s: %lld bytes, held %lld at the peak (%.2f x)\n", file.what, qint64(bytes.size()), held,
                         double(held) / double(bytes.size()));
        // The file's own bytes are held besides.
        EXPECT_LE(held + bytes.size(), 4 * bytes.size() + 8 * kMiB)
            << held / kMiB << " MiB held for " << bytes.size() / kMiB << " MiB";
        if (file.refused) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("Power.dat: at "))) << error.toStdString();
            EXPECT_TRUE(error.contains(QStringLiteral("MiB of memory"))) << error.toStdString();
            EXPECT_TRUE(error.endsWith(QStringLiteral("it is refused"))) << error.toStdString();
        } else {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_GT(rows, 0);
        }
    }
#endif
}

// The budget refuses by what a read holds, not by the file's size: a small file whose rows
// would take the limit is refused as the large ones are, and one row fewer is read.
TEST(MemoryBound, SmallFileOfEmptyRowsRefusedWhereItsRowsPassTheLimit) {
    auto file = [](quint32 records) {
        return binary(1, 0x01, 4, records, {}, 0, [&](QByteArray& b) {
            for (quint32 r = 0; r < records; ++r) b.append("\x00\x01", 2);
        });
    };
    QString error;
    try {
        readDataPacket(file(200000), QStringLiteral("Power.dat"));
    } catch (const PlatformError& e) {
        error = e.text();
    }
    ASSERT_TRUE(error.contains(QStringLiteral("it is refused"))) << error.toStdString();
    const qsizetype at = error.indexOf(QStringLiteral("at record ")) + 10;
    const quint32 refusedAt = error.mid(at, error.indexOf(u':', at) - at).toUInt();
    ASSERT_GT(refusedAt, 1000u) << error.toStdString();
    EXPECT_EQ(readDataPacket(file(refusedAt - 1), QStringLiteral("Power.dat")).rows.size(), qsizetype(refusedAt - 1));
}

TEST(MemoryBound, DumpRefusesAHostileFileWithTheReason) {
#ifndef DATAPACKET_DUMP
    GTEST_SKIP() << "datapacket-dump is not part of this build";
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Power.dat"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(unchangedCopies());
    f.close();
    QProcess dump;
    dump.start(QStringLiteral(DATAPACKET_DUMP), {path});
    ASSERT_TRUE(dump.waitForFinished(60000));
    EXPECT_EQ(dump.exitCode(), 1);
    EXPECT_TRUE(dump.readAllStandardOutput().isEmpty());
    const QByteArray err = dump.readAllStandardError();
    EXPECT_TRUE(err.startsWith("datapacket-dump: " + path.toUtf8() + ": at record ")) << err.constData();
    EXPECT_TRUE(err.contains("it is refused")) << err.constData();
#endif
}

} // namespace
