/*
 * Opens a Firebird attachment through the raw API, prepares statements on it and runs the
 * benchmark program around them. The constructor builds two transaction parameter blocks once, and
 * begin() and beginRead() start every transaction from those bytes. RawStatement turns named SQL
 * into a prepared statement with message buffers sized from its metadata. All calls share one
 * throwing status wrapper, so a failed call leaves as an FbException, which runBenchmarks prints.
 * A RawStatement holds a reference to its RawFirebird and must be destroyed first.
 */
#include "RawFirebird.h"

#include "Rounds.h"

#include "platform/core/CodePage.h"
#include "platform/core/Errors.h"
#include "platform/sql/SqlQuery.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <exception>

using namespace Firebird;

namespace rawfb {

RawFirebird::RawFirebird(const plat::ConnectionParams& p) : RawFirebird(p, p.lockTimeoutSeconds) {}

RawFirebird::RawFirebird(const plat::ConnectionParams& p, int lockTimeoutSeconds)
    : master_(fb_get_master_interface()), util_(master_->getUtilInterface()), raw_(master_->getStatus()),
      status_(raw_) {
    IXpbBuilder* dpb = util_->getXpbBuilder(&status_, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&status_, isc_dpb_user_name, p.userName.toUtf8().constData());
    if (!p.password.isEmpty()) dpb->insertString(&status_, isc_dpb_password, p.password.toUtf8().constData());
    dpb->insertInt(&status_, isc_dpb_sql_dialect, 3);
    // A database text without a colon is opened by the Engine12 provider alone, inside this
    // process; one with a colon, such as host:path, keeps the configured providers.
    if (!p.database.contains(QLatin1Char(':'))) dpb->insertString(&status_, isc_dpb_config, "Providers=Engine12");
    IProvider* prov = master_->getDispatcher();
    att_ = prov->attachDatabase(&status_, p.database.toLocal8Bit().constData(), dpb->getBufferLength(&status_),
                                dpb->getBuffer(&status_));
    prov->release();
    dpb->dispose();
    IXpbBuilder* t = util_->getXpbBuilder(&status_, IXpbBuilder::TPB, nullptr, 0);
    t->insertTag(&status_, isc_tpb_read_committed);
    t->insertTag(&status_, isc_tpb_rec_version);
    t->insertTag(&status_, isc_tpb_write);
    t->insertTag(&status_, isc_tpb_wait);
    t->insertInt(&status_, isc_tpb_lock_timeout, lockTimeoutSeconds);
    // The bytes are copied because the builder owns its buffer, which is gone after dispose().
    tpb_.assign(t->getBuffer(&status_), t->getBuffer(&status_) + t->getBufferLength(&status_));
    t->dispose();
    // The read block carries no lock timeout, so lockTimeoutSeconds affects only transactions from
    // begin().
    IXpbBuilder* r = util_->getXpbBuilder(&status_, IXpbBuilder::TPB, nullptr, 0);
    r->insertTag(&status_, isc_tpb_read_committed);
    r->insertTag(&status_, isc_tpb_rec_version);
    r->insertTag(&status_, isc_tpb_read);
    readTpb_.assign(r->getBuffer(&status_), r->getBuffer(&status_) + r->getBufferLength(&status_));
    r->dispose();
}

RawFirebird::~RawFirebird() {
    // Statements go before the attachment they were prepared on.
    for (IStatement* s : statements_) s->release();
    if (att_) {
        try {
            att_->detach(&status_);
        } catch (const FbException&) {
            // A successful detach also gives up the interface; after a failed one it still has to
            // be released here, and the exception must not leave the destructor.
            att_->release();
        }
    }
    raw_->dispose();
}

ITransaction* RawFirebird::begin() { return att_->startTransaction(&status_, unsigned(tpb_.size()), tpb_.data()); }

ITransaction* RawFirebird::beginRead() {
    return att_->startTransaction(&status_, unsigned(readTpb_.size()), readTpb_.data());
}


IStatement* RawFirebird::prepare(ITransaction* tra, const char* sql) {
    // Length 0 means the text ends at its null byte, and 3 is the SQL dialect, the same as in the
    // attachment. Prefetching brings the metadata along with the prepare.
    IStatement* st = att_->prepare(&status_, tra, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);
    statements_.push_back(st);
    return st;
}

RawStatement::RawStatement(RawFirebird& r, const QString& namedSql, Free free) : raw_(r), free_(free) {
    const plat::ParsedSql p = plat::parseNamedParameters(namedSql);
    names_ = p.names;
    ITransaction* t = raw_.begin();
    const QByteArray sql = p.sql.toUtf8();
    // An AtDetach statement goes through prepare(), which lists it for release in the RawFirebird
    // destructor; otherwise this object is the sole owner and frees it itself.
    stmt_ = free_ == Free::AtDetach
                ? raw_.prepare(t, sql.constData())
                : raw_.attachment()->prepare(&raw_.status(), t, 0, sql.constData(), 3,
                                             IStatement::PREPARE_PREFETCH_METADATA);
    // The transaction serves the prepare only; the statement outlives it and runs later in
    // whichever transaction the caller passes.
    t->commit(&raw_.status());
    in_ = stmt_->getInputMetadata(&raw_.status());
    out_ = stmt_->getOutputMetadata(&raw_.status());
    inLayout_ = MessageLayout(raw_.status(), in_);
    outLayout_ = MessageLayout(raw_.status(), out_);
    inBuf_.resize(in_->getMessageLength(&raw_.status()));
    outBuf_.resize(out_->getMessageLength(&raw_.status()));
}

RawStatement::~RawStatement() {
    in_->release();
    out_->release();
    if (free_ == Free::WithStatement) stmt_->free(&raw_.status());
}

int runBenchmarks(int argc, char** argv, void (*prepare)()) {
    const bool inRounds = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strncmp(a, "--rounds", 8) == 0; });
    // Google Benchmark would reject the rounds arguments as unrecognized, so it parses the command
    // line only when none is present.
    if (!inRounds) {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    }
    try {
        if (prepare) prepare();
        if (inRounds) {
            rounds::runIfAsked(argc, argv);
            return 0;
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const plat::PlatformError& e) {
        fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    } catch (const std::exception& e) {
        fprintf(stderr, "%s\n", e.what());
        return 1;
    } catch (const FbException& e) {
        // FbException does not derive from std::exception, so it needs its own handler;
        // formatStatus turns its status vector into text.
        char text[512];
        fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        fprintf(stderr, "%s\n", text);
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace rawfb
