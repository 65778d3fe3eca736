// Record set behaviour in memory: states, event order, refusals, fields, navigation,
// change log. The rows come from a real database; nothing here applies.
#include "Fixture.h"

#include "platform/core/CodePage.h"

#include <functional>

using plat::ClientDataSet;
using State = ClientDataSet::State;

namespace {
// Field names shared by the tests below, spelled as in PROD_ITEM.
const QString ID = QStringLiteral("PD_ITEMID");
const QString NAME = QStringLiteral("PD_ITEMNAME");
} // namespace

// ---- event order -----------------------------------------------------------------------

struct EventCase {
    const char* name;
    // Opens group NONE, which has no rows, in place of G1.
    bool emptySet;
    // Brings the record set into the starting state; null when plain browsing is the start.
    std::function<void(ClientDataSet&)> setup;    // not recorded
    std::function<void(ClientDataSet&)> action;   // recorded
    // The events in order, with the state in brackets as it is at the moment the event is raised,
    // not after the operation.
    QStringList expected;
    State stateAfter;
};

// Runs each operation from a known state and compares the events raised and the state reached.
// Leaving a row in edit or insert posts it when it was changed and abandons it when it was not,
// and the cases cover both ways.
TEST_F(RecordSetTest, EventOrderOfEveryOperation) {
    // Writes a different name, so the row counts as changed. Cases that call edit alone leave it
    // unchanged, and moving on then raises AfterCancel instead of the post events.
    auto editName = [](ClientDataSet& ds) { ds.edit(); ds.setAsString(NAME, QStringLiteral("改")); };
    // Before events carry the state being left and the later ones the state reached. An append
    // gives BeforeInsert(Browse) and then NewRecord(Insert): the switch lies between the two, so a
    // handler of the second can already write fields.
    const std::vector<EventCase> cases = {
        {"append", false, nullptr, [](ClientDataSet& ds) { ds.append(); },
         {"BeforeInsert(Browse)", "NewRecord(Insert)"}, State::Insert},
        {"insert", false, nullptr, [](ClientDataSet& ds) { ds.insert(); },
         {"BeforeInsert(Browse)", "NewRecord(Insert)"}, State::Insert},
        {"append while editing with a change posts first", false, editName,
         [](ClientDataSet& ds) { ds.append(); },
         {"BeforePost(Edit)", "AfterPost(Browse)", "BeforeInsert(Browse)", "NewRecord(Insert)"}, State::Insert},
        {"append while editing without a change abandons first", false,
         [](ClientDataSet& ds) { ds.edit(); }, [](ClientDataSet& ds) { ds.append(); },
         {"AfterCancel(Browse)", "BeforeInsert(Browse)", "NewRecord(Insert)"}, State::Insert},
        {"append while inserting an unchanged row abandons it", false,
         [](ClientDataSet& ds) { ds.append(); }, [](ClientDataSet& ds) { ds.append(); },
         {"AfterCancel(Browse)", "BeforeInsert(Browse)", "NewRecord(Insert)"}, State::Insert},
        {"edit", false, nullptr, [](ClientDataSet& ds) { ds.edit(); }, {"BeforeEdit(Browse)"}, State::Edit},
        {"edit while editing does nothing", false, [](ClientDataSet& ds) { ds.edit(); },
         [](ClientDataSet& ds) { ds.edit(); }, {}, State::Edit},
        {"edit on an empty record set starts a new row", true, nullptr,
         [](ClientDataSet& ds) { ds.edit(); }, {"BeforeInsert(Browse)", "NewRecord(Insert)"}, State::Insert},
        {"a field write while browsing starts an edit", false, nullptr,
         [](ClientDataSet& ds) { ds.setAsString(NAME, QStringLiteral("改")); }, {"BeforeEdit(Browse)"}, State::Edit},
        {"post", false, editName, [](ClientDataSet& ds) { ds.post(); },
         {"BeforePost(Edit)", "AfterPost(Browse)"}, State::Browse},
        {"post of a new row", false,
         [](ClientDataSet& ds) { ds.append(); ds.setAsString(ID, QStringLiteral("N1")); },
         [](ClientDataSet& ds) { ds.post(); }, {"BeforePost(Insert)", "AfterPost(Browse)"}, State::Browse},
        {"post while browsing does nothing", false, nullptr, [](ClientDataSet& ds) { ds.post(); }, {}, State::Browse},
        {"cancel", false, editName, [](ClientDataSet& ds) { ds.cancel(); }, {"AfterCancel(Browse)"}, State::Browse},
        {"cancel while browsing does nothing", false, nullptr, [](ClientDataSet& ds) { ds.cancel(); }, {}, State::Browse},
        {"delete", false, nullptr, [](ClientDataSet& ds) { ds.remove(); },
         {"BeforeDelete(Browse)", "AfterDelete(Browse)"}, State::Browse},
        {"delete while inserting abandons the row", false, [](ClientDataSet& ds) { ds.append(); },
         [](ClientDataSet& ds) { ds.remove(); }, {"AfterCancel(Browse)"}, State::Browse},
        {"next while editing with a change posts", false, editName, [](ClientDataSet& ds) { ds.next(); },
         {"BeforePost(Edit)", "AfterPost(Browse)"}, State::Browse},
        {"locate while editing without a change abandons", false, [](ClientDataSet& ds) { ds.edit(); },
         [](ClientDataSet& ds) { ds.locate(ID, QStringLiteral("A3")); }, {"AfterCancel(Browse)"}, State::Browse},
        {"close", false, nullptr, [](ClientDataSet& ds) { ds.close(); }, {"AfterClose(Inactive)"}, State::Inactive},
        {"reopen", false, nullptr, [](ClientDataSet& ds) { ds.open(); },
         {"AfterClose(Inactive)", "AfterOpen(Browse)"}, State::Browse},
    };
    // Added once for the whole loop. The cases change rows in memory and do not apply, so the
    // table stays the same from pass to pass.
    addItem(QStringLiteral("A1"), QStringLiteral("一號"));
    addItem(QStringLiteral("A2"), QStringLiteral("二號"));
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends whatever state the last case left, be it Insert, Edit or Inactive, before the group
        // is chosen and the rows are read again.
        cds->close();
        cds->setParam(QStringLiteral("GRP"), c.emptySet ? QStringLiteral("NONE") : QStringLiteral("G1"));
        cds->open();
        if (c.setup) c.setup(*cds);
        // Drops what opening and the setup raised, so the comparison covers the action alone.
        events.clear();
        c.action(*cds);
        EXPECT_EQ(events, c.expected);
        EXPECT_EQ(cds->state(), c.stateAfter);
    }
}

TEST_F(RecordSetTest, OpenRaisesAfterOpenOnceAllRowsAreIn) {
    addItem(QStringLiteral("A1"), QStringLiteral("一號"));
    addItem(QStringLiteral("A2"), QStringLiteral("二號"));
    // A value that no record count can have, so a handler that did not run shows up as a failure.
    int countSeen = -1;
    QString firstSeen;
    // Reads the record set from inside the event. The rows must be loaded and the first one
    // current by then, since a form fills itself from here.
    cds->AfterOpen = [&](ClientDataSet& ds) { countSeen = ds.recordCount(); firstSeen = ds.asString(ID); };
    cds->open();
    EXPECT_EQ(countSeen, 2);
    EXPECT_EQ(firstSeen, QStringLiteral("A1"));
}

// ---- refusals --------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    // A pointer to the event member, so one loop can put the refusing handler on whichever event
    // the case names.
    ClientDataSet::Event ClientDataSet::*event;
    // Runs before the refusing handler is set, so it may itself start an edit or an insert.
    std::function<void(ClientDataSet&)> setup;
    std::function<void(ClientDataSet&)> action;
};

// A handler refuses by throwing Abort. Whatever the operation had begun must then be undone, so
// that state, position, rows and log read as before the call.
TEST_F(RecordSetTest, RefusalInEachBeforeEventLeavesStateAndDataAsTheyWere) {
    // The new record case is the hardest: that event comes after the switch to Insert, with the
    // new row already in place, so the refusal has to take the row out again.
    const std::vector<RefusalCase> cases = {
        {"before insert", &ClientDataSet::BeforeInsert, nullptr, [](ClientDataSet& ds) { ds.append(); }},
        {"new record", &ClientDataSet::OnNewRecord, nullptr, [](ClientDataSet& ds) { ds.insert(); }},
        {"before edit", &ClientDataSet::BeforeEdit, nullptr, [](ClientDataSet& ds) { ds.edit(); }},
        {"before edit on a field write", &ClientDataSet::BeforeEdit, nullptr,
         [](ClientDataSet& ds) { ds.setAsString(NAME, QStringLiteral("改")); }},
        {"before post of an edit", &ClientDataSet::BeforePost,
         [](ClientDataSet& ds) { ds.setAsString(NAME, QStringLiteral("改")); },
         [](ClientDataSet& ds) { ds.post(); }},
        {"before post of a new row", &ClientDataSet::BeforePost,
         [](ClientDataSet& ds) { ds.append(); ds.setAsString(ID, QStringLiteral("N1")); },
         [](ClientDataSet& ds) { ds.post(); }},
        {"before delete", &ClientDataSet::BeforeDelete, nullptr, [](ClientDataSet& ds) { ds.remove(); }},
        {"before post when moving on", &ClientDataSet::BeforePost,
         [](ClientDataSet& ds) { ds.setAsString(NAME, QStringLiteral("改")); },
         [](ClientDataSet& ds) { ds.next(); }},
    };
    openThree();
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the rows again drops the edits and new rows that the last case left.
        cds->open();
        // The refusing handler stays on the record set after its case, so the events are set up
        // afresh or it would refuse in later cases too.
        recordEvents();
        // Stands on the middle row, so that a position lost to the first or last row is noticed.
        cds->moveTo(1);
        if (c.setup) c.setup(*cds);
        // Taken after the setup: for a refused post the state to come back to is Edit or Insert,
        // with the typed text still there, not Browse.
        const State state = cds->state();
        const int recNo = cds->recNo();
        const int count = cds->recordCount();
        const QStringList idsBefore = ids();
        const QString id = cds->asString(ID), name = cds->asString(NAME);
        const int changes = cds->changeCount();
        (cds.get()->*c.event) = [](ClientDataSet&) { throw plat::Abort(); };
        // Abort must reach the caller, who would otherwise go on as if the operation had been
        // done.
        EXPECT_THROW(c.action(*cds), plat::Abort);
        EXPECT_EQ(cds->state(), state);
        EXPECT_EQ(cds->recNo(), recNo);
        EXPECT_EQ(cds->recordCount(), count);
        EXPECT_EQ(ids(), idsBefore);
        EXPECT_EQ(cds->asString(ID), id);
        EXPECT_EQ(cds->asString(NAME), name);
        EXPECT_EQ(cds->changeCount(), changes);
    }
}

// A new row without its code can't be posted, and the refusal must not cost the user what was
// typed.
TEST_F(RecordSetTest, RequiredCodeRefusesThePostAndKeepsTheRowInserting) {
    openThree();
    cds->append();
    cds->setAsString(NAME, QStringLiteral("無代號"));
    // The message names the field by its label, 分類代號, and not by its column name.
    EXPECT_PLATFORM_ERROR(cds->post(), QStringLiteral("Field '分類代號' must have a value"));
    EXPECT_EQ(cds->state(), State::Insert);
    EXPECT_EQ(cds->asString(NAME), QStringLiteral("無代號"));
    // An empty text is no value either.
    cds->setAsString(ID, QString());
    EXPECT_PLATFORM_ERROR(cds->post(), QStringLiteral("Field '分類代號' must have a value"));
    cds->setAsString(ID, QStringLiteral("N1"));
    // The row refused twice is now accepted as it stands. The failed posts left nothing in the
    // log, so the count is 1.
    cds->post();
    EXPECT_EQ(cds->state(), State::Browse);
    EXPECT_EQ(cds->changeCount(), 1);
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3", "N1"}));
}

// ---- new rows, cancel, delete ----------------------------------------------------------

TEST_F(RecordSetTest, NewRowStartsWithEveryFieldNullAndWritableInNewRecord) {
    // Inserts before the middle row and looks at the new row from within OnNewRecord, where
    // defaults are set.
    openThree();
    cds->moveTo(1);
    QVector<bool> allNull;
    cds->OnNewRecord = [&](ClientDataSet& ds) {
        // Runs before the handler's own writes, so it sees the row as the record set made it.
        for (int f = 0; f < ds.fieldCount(); ++f) allNull.append(plat::isNull(ds.value(f)));
        ds.setAsString(QStringLiteral("TAX_KIND"), QStringLiteral("應稅"));
        ds.setAsFloat(QStringLiteral("DEF_PROFIT"), 0);
    };
    cds->insert();
    // Compares the length as well: an event raised twice would give twice as many entries and fail
    // here.
    EXPECT_EQ(allNull, QVector<bool>(cds->fieldCount(), true));
    EXPECT_EQ(cds->recNo(), 1);   // before the row that was current
    EXPECT_EQ(cds->recordCount(), 4);
    EXPECT_EQ(cds->asString(QStringLiteral("TAX_KIND")), QStringLiteral("應稅"));
    EXPECT_FALSE(cds->modified());   // defaults are no change: moving on abandons the row
    // Moving away abandons the row, although the handler wrote two fields; those writes do not
    // count as the user's.
    cds->first();
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
    EXPECT_EQ(cds->changeCount(), 0);
}

// An append goes to the end, at position 3, but the cancel returns to position 1, where the user
// was, and not to the neighbour of the row removed.
TEST_F(RecordSetTest, CancelOfAnInsertReturnsToThePreviousRow) {
    openThree();
    cds->moveTo(1);
    cds->append();
    EXPECT_EQ(cds->recNo(), 3);
    cds->setAsString(ID, QStringLiteral("N1"));
    // An explicit cancel drops the row even though its code was typed; only moving on would have
    // posted it.
    cds->cancel();
    EXPECT_EQ(cds->recNo(), 1);
    EXPECT_EQ(cds->asString(ID), QStringLiteral("A2"));
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
    EXPECT_EQ(cds->changeCount(), 0);
}

TEST_F(RecordSetTest, DeleteWhileInsertingAbandonsTheRowAndLogsNothing) {
    openThree();
    cds->append();
    cds->setAsString(ID, QStringLiteral("N1"));
    // The new row is not known to the table, so there is nothing to delete. The events show a
    // cancel and no BeforeDelete, and a handler asking for confirmation is not called.
    cds->remove();
    EXPECT_EQ(events, (QStringList{"BeforeInsert(Browse)", "NewRecord(Insert)", "AfterCancel(Browse)"}));
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
    EXPECT_EQ(cds->changeCount(), 0);
}

// Deletes a row whose edit is still open. The edit is not posted on the way, so the log holds one
// delete and not an update as well.
TEST_F(RecordSetTest, DeleteWhileEditingDropsTheEditAndLogsTheRowAsRead) {
    openThree();
    cds->moveTo(1);
    cds->setAsString(NAME, QStringLiteral("改"));
    cds->remove();
    EXPECT_EQ(cds->state(), State::Browse);
    EXPECT_EQ(ids(), (QStringList{"A1", "A3"}));
    // The position stays at 1, which is now A3, the row that followed the deleted one.
    EXPECT_EQ(cds->recNo(), 1);
    EXPECT_EQ(cds->changeCount(), 1);
    cds->cancelUpdates();
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
    ASSERT_TRUE(cds->locate(ID, QStringLiteral("A2")));
    // The name is the one read from the table: the abandoned text 改 must not come back with the
    // row.
    EXPECT_EQ(cds->asString(NAME), QStringLiteral("二號"));
}

// Follows oldValue through browsing, editing, posting and inserting. It gives the row as last
// posted, so a handler can still find the previous key while a new one is being typed.
TEST_F(RecordSetTest, OldValueIsTheRowAsPostedWhateverTheEditChanged) {
    openThree();
    cds->moveTo(1);
    EXPECT_EQ(cds->oldValue(ID).toString(), QStringLiteral("A2"));
    cds->setAsString(ID, QStringLiteral("X9"));
    EXPECT_EQ(cds->asString(ID), QStringLiteral("X9"));
    EXPECT_EQ(cds->oldValue(ID).toString(), QStringLiteral("A2"));
    cds->post();
    // Posting alone moves the old value on to X9, although nothing was applied and the table still
    // has A2.
    EXPECT_EQ(cds->oldValue(ID).toString(), QStringLiteral("X9"));
    cds->append();
    cds->setAsString(ID, QStringLiteral("N1"));
    EXPECT_TRUE(plat::isNull(cds->oldValue(ID)));   // not posted yet
    cds->cancel();
    EXPECT_THROW(cds->oldValue(QStringLiteral("NO_SUCH")), plat::PlatformError);
    cds->close();
    // While closed, a known field reads as null without an error, unlike the unknown name above.
    EXPECT_TRUE(plat::isNull(cds->oldValue(ID)));
}

TEST_F(RecordSetTest, DeleteOfTheLastRowMovesToTheNewLastRow) {
    openThree();
    cds->last();
    cds->remove();
    // Three rows with the last, position 2, removed: there is no row behind it to take its place,
    // so the current row becomes position 1.
    EXPECT_EQ(cds->recNo(), 1);
    EXPECT_EQ(cds->asString(ID), QStringLiteral("A2"));
    cds->remove();
    cds->remove();
    EXPECT_EQ(cds->recordCount(), 0);
    EXPECT_TRUE(cds->eof());
    // With no row left a field reads as empty text and does not throw, so a form may go on showing
    // its fields.
    EXPECT_EQ(cds->asString(ID), QString());
}

// Operations on a closed record set are refused with a message that starts with its name, while
// plain reads give empty values.
TEST_F(RecordSetTest, ErrorsOnClosedAndEmptyRecordSetsNameTheRecordSet) {
    const QString closed = QStringLiteral("CDS_PDITEM: Cannot perform this operation on a closed dataset");
    EXPECT_PLATFORM_ERROR(cds->edit(), closed);
    EXPECT_PLATFORM_ERROR(cds->append(), closed);
    EXPECT_PLATFORM_ERROR(cds->insert(), closed);
    EXPECT_PLATFORM_ERROR(cds->remove(), closed);
    EXPECT_PLATFORM_ERROR(cds->setAsString(ID, QStringLiteral("X")), closed);
    EXPECT_PLATFORM_ERROR(cds->first(), closed);
    EXPECT_PLATFORM_ERROR(cds->next(), closed);
    EXPECT_PLATFORM_ERROR(cds->locate(ID, QStringLiteral("X")), closed);
    EXPECT_PLATFORM_ERROR(cds->applyUpdates(0), closed);
    EXPECT_EQ(cds->recordCount(), 0);
    EXPECT_EQ(cds->asString(ID), QString());   // fixed fields read null while closed
    // The refusals come before any event is raised, so handlers do not run for an operation that
    // cannot happen.
    EXPECT_TRUE(events.isEmpty());

    cds->setParam(QStringLiteral("GRP"), QStringLiteral("NONE"));
    cds->open();
    EXPECT_EQ(cds->recordCount(), 0);
    EXPECT_TRUE(cds->eof());
    // With no rows the record set is at both ends at once, so a loop that tests eof does not
    // start.
    EXPECT_TRUE(cds->bof());
    // A delete needs a row. An edit on the same empty set is allowed and starts a new one, as the
    // event cases show.
    EXPECT_PLATFORM_ERROR(cds->remove(), QStringLiteral("CDS_PDITEM: Cannot perform this operation on an empty dataset"));
    EXPECT_PLATFORM_ERROR(cds->asString(QStringLiteral("NOPE")), QStringLiteral("CDS_PDITEM: Field 'NOPE' not found"));
}

// ---- fields ----------------------------------------------------------------------------

struct CutCase {
    const char* name;
    const char* field;
    // The text as typed, before it is cut to the width of the field.
    QString text;
    QString expected;
};

// Widths count bytes in code page 950, where a Chinese character takes two, and a character is
// kept whole or dropped.
TEST_F(RecordSetTest, TextsAreCutToTheFieldWidthInBig5BytesOnACharacterBoundary) {
    // In the fourth case the A takes one byte and ten characters twenty, 21 in all for a width of
    // 20. The cut would split the last character, so nine stay and 19 bytes are used. For the flag
    // of one byte, nothing of 是 fits.
    const std::vector<CutCase> cases = {
        {"12 ASCII bytes into 10", "PD_ITEMID", QStringLiteral("ABCDEFGHIJKL"), QStringLiteral("ABCDEFGHIJ")},
        {"exactly the width", "PD_ITEMID", QStringLiteral("ABCDEFGHIJ"), QStringLiteral("ABCDEFGHIJ")},
        {"12 Chinese characters into 20 bytes", "PD_ITEMNAME", QStringLiteral("一二三四五六七八九十百千"),
         QStringLiteral("一二三四五六七八九十")},
        {"a cut inside a double-byte character drops it", "PD_ITEMNAME",
         QStringLiteral("A一二三四五六七八九十"), QStringLiteral("A一二三四五六七八九")},
        {"6 bytes into a width of 5", "MCH_NO", QStringLiteral("機號號"), QStringLiteral("機號")},
        {"a flag of one byte", "M_SHOW", QStringLiteral("YN"), QStringLiteral("Y")},
        {"a Chinese character into a flag leaves nothing", "M_SHOW", QStringLiteral("是"), QString()},
    };
    openThree();
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        cds->setAsString(QString::fromLatin1(c.field), c.text);
        EXPECT_EQ(cds->asString(QString::fromLatin1(c.field)), c.expected);
        // Measures in code page bytes; the length of the QString counts characters and would pass
        // a text that is too long.
        EXPECT_LE(plat::CodePage::byteLength(cds->asString(QString::fromLatin1(c.field))),
                  cds->fields()[cds->requireField(QString::fromLatin1(c.field))].size);
        // Drops the edit, so the next case starts from the row as read.
        cds->cancel();
    }
}

// The value is converted before the edit starts. A text that can't be stored therefore leaves the
// record set in Browse, and BeforeEdit is not raised.
TEST_F(RecordSetTest, ConversionErrorsStartNoEdit) {
    openThree();
    EXPECT_PLATFORM_ERROR(cds->setAsString(QStringLiteral("DEF_PROFIT"), QStringLiteral("abc")),
                          QStringLiteral("「abc」不是數字, 這個欄位沒有變更. 請輸入數字.\n\n"
                                         "技術資訊: 'abc' is not a valid floating point value"));
    EXPECT_EQ(cds->state(), State::Browse);
    EXPECT_THROW(cds->setAsString(QStringLiteral("SORT_ORD"), QStringLiteral("1x")), plat::PlatformError);
    EXPECT_THROW(cds->setAsString(NAME, QStringLiteral("😀")), plat::PlatformError);   // not in code page 950
    EXPECT_EQ(cds->state(), State::Browse);
    EXPECT_TRUE(events.isEmpty());
}

// Writes by one type and reads by another, within one edit that the first write starts.
TEST_F(RecordSetTest, FieldReadsAndWritesByType) {
    openThree();
    cds->setAsString(QStringLiteral("DEF_PROFIT"), QStringLiteral("12.5"));
    EXPECT_DOUBLE_EQ(cds->asFloat(QStringLiteral("DEF_PROFIT")), 12.5);
    EXPECT_EQ(cds->asString(QStringLiteral("DEF_PROFIT")), QStringLiteral("12.5"));
    // Clearing a number field stores null and not zero. Code that has to tell them apart must ask
    // isNull, because asInteger gives 0 for both.
    cds->setAsString(QStringLiteral("DEF_PROFIT"), QString());
    EXPECT_TRUE(cds->isNull(QStringLiteral("DEF_PROFIT")));
    EXPECT_EQ(cds->asInteger(QStringLiteral("DEF_PROFIT")), 0);
    cds->setAsString(QStringLiteral("SORT_ORD"), QStringLiteral("99"));
    EXPECT_EQ(cds->asInteger(QStringLiteral("SORT_ORD")), 99);
    cds->setAsInteger(QStringLiteral("SORT_ORD"), 7);
    EXPECT_EQ(cds->value(QStringLiteral("sort_ord")).toLongLong(), 7);   // names are case-insensitive
    cds->setValue(QStringLiteral("CHRCODE"), QVariant());
    EXPECT_TRUE(cds->isNull(QStringLiteral("CHRCODE")));
    // The same holds for text: null reads as an empty string.
    EXPECT_EQ(cds->asString(QStringLiteral("CHRCODE")), QString());
}

// By position, as by name, in every state: the row as read, the edit buffer, a new row, none.
TEST_F(RecordSetTest, FieldTextByPositionReadsAsAsStringDoes) {
    openThree();
    const QStringList names = {QStringLiteral("PD_ITEMID"), QStringLiteral("PD_ITEMNAME"),
                               QStringLiteral("DEF_PROFIT"), QStringLiteral("CHRCODE")};
    // Compares both ways of reading for four fields, one of them numeric. The text passed in names
    // the state in the failure message.
    const auto expectSame = [&](const char* when) {
        for (const QString& n : names)
            EXPECT_EQ(cds->fieldText(cds->requireField(n)), cds->asString(n)) << when << " " << qPrintable(n);
    };
    expectSame("browsing");
    EXPECT_EQ(cds->fieldText(cds->requireField(QStringLiteral("PD_ITEMNAME"))), QStringLiteral("一號"));
    cds->setAsString(QStringLiteral("PD_ITEMNAME"), QStringLiteral("改名"));
    // A number in the edit buffer, so the formatting of numbers is compared as well as the text.
    cds->setAsFloat(QStringLiteral("DEF_PROFIT"), 2.5);
    expectSame("editing");
    EXPECT_EQ(cds->fieldText(cds->requireField(QStringLiteral("PD_ITEMNAME"))), QStringLiteral("改名"));
    cds->post();
    cds->append();
    // The new row has no values yet, so both ways must give empty text here.
    expectSame("inserting");
    EXPECT_EQ(cds->fieldText(cds->requireField(QStringLiteral("PD_ITEMID"))), QString());
    cds->cancel();
    // Positions run from 0 to fieldCount() - 1, so this is the first one out of range. It is
    // reported as an internal error.
    EXPECT_PLATFORM_ERROR(cds->fieldText(cds->fieldCount()), QStringLiteral("程式發生內部錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.\n\n技術資訊: CDS_PDITEM: Field index out of range"));
    cds->close();
    // Position 0 is still valid after the close, because the fields are fixed and outlast the
    // rows.
    EXPECT_EQ(cds->fieldText(0), QString());
}

// ---- navigation and locate -------------------------------------------------------------

TEST_F(RecordSetTest, FirstNextAtEndVisitEveryRowInTheResultOrder) {
    openThree();
    QStringList seen;
    // The loop ends because next on the last row sets eof without leaving that row; testing the
    // position instead would not end it.
    for (cds->first(); !cds->eof(); cds->next()) seen << cds->asString(ID);
    EXPECT_EQ(seen, (QStringList{"A1", "A2", "A3"}));
    EXPECT_EQ(cds->recNo(), 2);   // at end stays on the last row
    cds->prior();
    // Going back from the end moves off A3, which was still current, so the result is A2, and eof
    // is cleared.
    EXPECT_EQ(cds->asString(ID), QStringLiteral("A2"));
    EXPECT_FALSE(cds->eof());
}

// Looks for codes that differ in case or are the start of one another. A match must be the whole
// value, so A finds nothing although two codes begin with it.
TEST_F(RecordSetTest, LocateMatchesTheWholeValueExactlyAndCaseSensitively) {
    addItem(QStringLiteral("ab"), QStringLiteral("小寫"));
    addItem(QStringLiteral("AB"), QStringLiteral("大寫"));
    addItem(QStringLiteral("ABC"), QString());
    cds->open();
    ASSERT_EQ(ids(), (QStringList{"AB", "ABC", "ab"}));
    // Starts on the last row, so finding AB at position 0 shows that the search covers rows before
    // the current one.
    cds->last();
    EXPECT_TRUE(cds->locate(ID, QStringLiteral("AB")));
    EXPECT_EQ(cds->recNo(), 0);
    EXPECT_TRUE(cds->locate(ID, QStringLiteral("ab")));
    EXPECT_EQ(cds->asString(NAME), QStringLiteral("小寫"));
    EXPECT_FALSE(cds->locate(ID, QStringLiteral("A")));
    EXPECT_FALSE(cds->locate(ID, QStringLiteral("Ab")));
    EXPECT_EQ(cds->recNo(), 2);   // not found: the current row stays
    EXPECT_TRUE(cds->locate(NAME, QString()));   // null reads as the empty text
    EXPECT_EQ(cds->asString(ID), QStringLiteral("ABC"));
}

// ---- change log ------------------------------------------------------------------------

TEST_F(RecordSetTest, DiscardUndoesEveryPendingChangeInPlace) {
    // Makes changes that overlap, then discards them together. The log keeps one entry for a row,
    // however often it is posted.
    openThree();
    cds->moveTo(0);
    cds->setAsString(NAME, QStringLiteral("改一"));
    cds->post();
    cds->moveTo(1);
    cds->remove();   // A2
    cds->append();
    cds->setAsString(ID, QStringLiteral("N1"));
    cds->post();
    cds->first();
    cds->setAsString(NAME, QStringLiteral("再改"));
    cds->post();     // a second change of A1 keeps one log entry
    cds->last();
    cds->remove();   // the new row: its insertion leaves the log
    EXPECT_EQ(ids(), (QStringList{"A1", "A3"}));
    // A1 was posted twice and counts once, A2 was deleted, and N1 came and went without a trace:
    // two entries in all.
    EXPECT_EQ(cds->changeCount(), 2);

    cds->cancelUpdates();
    EXPECT_EQ(ids(), (QStringList{"A1", "A2", "A3"}));
    EXPECT_EQ(cds->changeCount(), 0);
    cds->first();
    // The name goes back to the one read, not to 改一 from the first of the two posts, so the entry
    // must keep the earliest values.
    EXPECT_EQ(cds->asString(NAME), QStringLiteral("一號"));
    cds->next();
    EXPECT_EQ(cds->asString(NAME), QStringLiteral("二號"));
}

// A post is logged for a difference in values, not for the fact that a field was written.
TEST_F(RecordSetTest, PostWithoutADifferenceLogsNothingAndReopenDropsTheLog) {
    openThree();
    cds->edit();
    cds->setAsString(NAME, QStringLiteral("一號"));
    cds->post();
    EXPECT_EQ(cds->changeCount(), 0);
    cds->setAsString(NAME, QStringLiteral("改"));
    cds->post();
    EXPECT_EQ(cds->changeCount(), 1);
    // Closing with a change pending drops it without a question or an error. Code that wants to
    // keep the change has to apply first.
    cds->close();
    cds->open();
    EXPECT_EQ(cds->changeCount(), 0);
    EXPECT_EQ(cds->asString(NAME), QStringLiteral("一號"));
    EXPECT_EQ(dbName(QStringLiteral("A1")), QStringLiteral("一號"));
}

// ---- load from file --------------------------------------------------------------------

#include "TestEnv.h"
#include "platform/datapacket/DataPacket.h"
#include "platform/datapacket/DataPacketWriter.h"

// Writes a small file in the binary packet format and loads it without a provider. Fields and rows
// come from the file, and the record set refuses changes.
TEST(ClientDataSetFile, LoadFromFileOpensReadOnlyWithTheFileFieldsAndRows) {
    plat::DataPacket p;
    plat::PacketField name;
    name.name = QStringLiteral("Form_name");
    name.type = plat::FieldType::String;
    name.width = 30;
    plat::PacketField browse;
    browse.name = QStringLiteral("S_BROWSE");
    browse.type = plat::FieldType::Integer;
    browse.byteSize = 4;
    p.fields = {name, browse};
    // The second row leaves the number null, to check that null survives the file and is not read
    // back as 0.
    p.rows = {{QStringLiteral("FormItemTree"), qint64(1)}, {QStringLiteral("其他"), QVariant()}};
    const QString path = testenv::scratchDir() + QStringLiteral("/Power.dat");
    plat::writeDataPacketFile(path, p, plat::PacketEncoding::Binary);

    ClientDataSet cds(QStringLiteral("CDS_Power"));
    int opened = 0;
    cds.AfterOpen = [&](ClientDataSet&) { ++opened; };
    cds.loadFromFile(path);
    // Loading raises AfterOpen once, as an open from the database does.
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(cds.isReadOnly());
    ASSERT_EQ(cds.fieldCount(), 2);
    EXPECT_EQ(cds.recordCount(), 2);
    // The file spells the field Form_name; the lookup ignores case, as it does for fields from the
    // database.
    EXPECT_EQ(cds.asString(QStringLiteral("FORM_NAME")), QStringLiteral("FormItemTree"));
    EXPECT_EQ(cds.asInteger(QStringLiteral("S_BROWSE")), 1);
    cds.next();
    EXPECT_EQ(cds.asString(QStringLiteral("Form_name")), QStringLiteral("其他"));
    EXPECT_TRUE(cds.isNull(QStringLiteral("S_BROWSE")));
    const QString readOnly = QStringLiteral("程式發生內部錯誤, 這次的動作沒有完成. 請將下列訊息告知系統管理員.\n\n技術資訊: CDS_Power: Cannot modify a read-only dataset");
    EXPECT_PLATFORM_ERROR(cds.edit(), readOnly);
    EXPECT_PLATFORM_ERROR(cds.append(), readOnly);
    EXPECT_PLATFORM_ERROR(cds.remove(), readOnly);
    // A field write would normally start an edit by itself, so it has to be refused like an
    // explicit one.
    EXPECT_PLATFORM_ERROR(cds.setAsString(QStringLiteral("Form_name"), QStringLiteral("X")), readOnly);
    EXPECT_EQ(cds.state(), ClientDataSet::State::Browse);

    // A file that cannot be read leaves the record set closed.
    cds.close();
    // The path does not exist. The load throws, and the record set must not count as open without
    // rows.
    EXPECT_THROW(cds.loadFromFile(path + QStringLiteral(".missing")), plat::PlatformError);
    EXPECT_FALSE(cds.isActive());
}

// A position is given in terms of the rows as shown, and abandoning the new row shifts those
// behind it. A3 is at 3 before the move and at 2 after it, so the target has to be adjusted; 3
// would lie past the last row.
TEST_F(RecordSetTest, MovingOffAnAbandonedNewRowLandsOnTheChosenRow) {
    openThree();
    cds->moveTo(1);
    cds->insert();   // rows: A1, new, A2, A3
    ASSERT_EQ(cds->recordCount(), 4);
    cds->moveTo(3);  // A3 as shown; the unchanged new row is abandoned
    EXPECT_EQ(cds->asString(ID), QStringLiteral("A3"));
    EXPECT_EQ(cds->recordCount(), 3);
    EXPECT_EQ(events.last(), QStringLiteral("AfterCancel(Browse)"));
}
