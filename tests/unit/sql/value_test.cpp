// Values across the layer: every type the schema uses read back exactly, and the text and
// whole-number readings the logic relies on.
#include "TestDatabase.h"
#include "platform/core/Errors.h"
#include "platform/sql/DatabaseError.h"
#include "platform/core/Value.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

using plat::Decimal;

// A Decimal is a whole number and a count of decimal places, so its value is unscaled divided by
// ten to the power of scale. "12.50" becomes 1250 with scale 2, and the trailing zero survives
// because the scale is kept as typed and not reduced.
TEST(Decimal, ParsesPrintsAndComparesExactly) {
    struct Case {
        const char* text;
        qint64 unscaled;
        int scale;
        const char* printed;
    };
    // The printed form is normalised only around the digits: a plus sign and outer spaces go, and
    // ".5" gains its leading zero. The last case fills a qint64 to its upper limit.
    const Case cases[] = {
        {"12.5", 125, 1, "12.5"},     {"12.50", 1250, 2, "12.50"}, {"-0.05", -5, 2, "-0.05"},
        {"+7", 7, 0, "7"},            {" 3.000 ", 3000, 3, "3.000"}, {".5", 5, 1, "0.5"},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), 0, "9223372036854775807"},
    };
    for (const Case& c : cases) {
        Decimal d;
        // The assertion ends the test on a failed parse, because the comparisons below it mean
        // something only when d was filled.
        ASSERT_TRUE(Decimal::parse(QString::fromLatin1(c.text), d)) << c.text;
        EXPECT_EQ(d.unscaled, c.unscaled) << c.text;
        EXPECT_EQ(d.scale, c.scale) << c.text;
        EXPECT_EQ(d.toString(), QString::fromLatin1(c.printed)) << c.text;
    }
    // Refused are an empty text, a sign without digits, a second point, a letter, an exponent and
    // a number of twenty digits that a qint64 cannot hold.
    for (const char* bad : {"", "-", "1.2.3", "12a", "1e5", "99999999999999999999"}) {
        Decimal d;
        EXPECT_FALSE(Decimal::parse(QString::fromLatin1(bad), d)) << bad;
    }
    // Equality goes by value and not by the stored pair: 125/10 and 12500/1000 are both 12.5. The
    // next line holds the other side, 12.5 against 12.51, which a comparison that cut the longer
    // scale down to one place would wrongly call equal.
    EXPECT_EQ((Decimal{125, 1}), (Decimal{12500, 3}));
    EXPECT_FALSE((Decimal{125, 1}) == (Decimal{1251, 2}));
    // The smallest qint64 has no positive counterpart in its own type, so printing cannot simply
    // negate it and put a minus in front. Its digits must still come out whole, the last two
    // behind the point.
    EXPECT_EQ((Decimal{std::numeric_limits<qint64>::min(), 2}).toString(), QStringLiteral("-92233720368547758.08"));
    EXPECT_DOUBLE_EQ((Decimal{-5, 2}).toDouble(), -0.05);
}

TEST(ValueText, ShortestRoundTripAndFixedForms) {
    struct Case {
        QVariant value;
        const char* text;
    };
    // A null prints as an empty text. A double prints with the fewest digits that read back to the
    // same double, which is why 0.1 + 0.2 needs seventeen of them while 12.5 needs three. Fixed
    // point keeps its own scale, so 1250 at scale 2 is "12.50" and not "12.5".
    const Case cases[] = {
        {QVariant(), ""},
        {12.5, "12.5"},
        {0.0, "0"},
        {1e20, "1e+20"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100000.0, "100000"},
        {-0.0001, "-0.0001"},
        {1.5e-7, "1.5e-07"},
        {QVariant::fromValue(qint64(-42)), "-42"},
        {QVariant::fromValue(Decimal{1250, 2}), "12.50"},
        {QDate(2024, 3, 9), "2024/03/09"},
        {QDateTime(QDate(2024, 3, 9), QTime(7, 5, 0)), "2024/03/09 07:05:00"},
        {QString::fromUtf8("蔬菜"), "蔬菜"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::valueToText(c.value), QString::fromUtf8(c.text)) << c.text;
    // Exact equality is meant here, not a tolerance. The list reaches from the smallest positive
    // double, 5e-324, to the largest finite one, where one digit too few would read back as
    // another value.
    for (double d : {0.1, 1.0 / 3, 123456.789, 5e-324, 1.7976931348623157e308})
        EXPECT_EQ(plat::shortestDouble(d).toDouble(), d);
}

TEST(ValueText, DatesAndTimesReadBackWhatTheyPrintAndTheFormsTyped) {
    // What valueToText prints reads back as the same value.
    const QDate day(2024, 3, 9);
    // The time has whole seconds, so this round trip does not depend on whether a fraction is
    // printed. Fractions are read in the typed forms further down.
    const QTime time(7, 5, 4);
    const QDateTime stamp(day, time);
    EXPECT_EQ(plat::textToDate(plat::valueToText(day)), day);
    EXPECT_EQ(plat::textToTime(plat::valueToText(time)), time);
    EXPECT_EQ(plat::textToDateTime(plat::valueToText(stamp)), stamp);

    struct Case {
        const char* text;
        QDateTime stamp;   // for a date or time case, the part that counts
    };
    // Dashes and slashes, one or two digits for month and day, and outer spaces all lead to the
    // same day. The expected stamp carries a time as well, but only its date is compared.
    const Case dates[] = {{" 2024-03-09 ", stamp}, {"2024/3/9", stamp}, {"2024-3-9", stamp}};
    for (const Case& c : dates) EXPECT_EQ(plat::textToDate(QString::fromLatin1(c.text)), c.stamp.date()) << c.text;
    // Seconds left out read as zero, and the fraction is kept as milliseconds: ".250" gives 250.
    const Case times[] = {{"07:05:04.250", QDateTime(day, QTime(7, 5, 4, 250))}, {"07:05", QDateTime(day, QTime(7, 5))},
                          {"7:05:04", stamp}, {"7:05", QDateTime(day, QTime(7, 5))}};
    for (const Case& c : times) EXPECT_EQ(plat::textToTime(QString::fromLatin1(c.text)), c.stamp.time()) << c.text;
    // A date-time may come without seconds or without any time, which then means midnight, and a T
    // may stand in place of the space.
    const Case stamps[] = {{"2024/03/09 07:05:04.250", QDateTime(day, QTime(7, 5, 4, 250))},
                           {"2024/03/09 07:05", QDateTime(day, QTime(7, 5))},
                           {"2024-03-09 07:05:04", stamp},
                           {"2024-03-09T07:05:04", stamp},
                           {"2024/03/09", QDateTime(day, QTime(0, 0))}};
    for (const Case& c : stamps) EXPECT_EQ(plat::textToDateTime(QString::fromLatin1(c.text)), c.stamp) << c.text;

    // Returns the detail of the error that the reader throws. A reader that accepts the text
    // yields "no error" instead, so the comparison at the caller fails and an accepted text cannot
    // pass unnoticed.
    auto refusal = [](auto read, const char* text) {
        try {
            read(QString::fromLatin1(text));
        } catch (const plat::PlatformError& e) {
            // The user's sentence names the text too; the detail is the part for support.
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(text))) << e.text().toStdString();
            return e.detail();
        }
        return QStringLiteral("no error");
    };
    // 30 February has the right form but is no day of the calendar, so matching the pattern is not
    // enough. The next text fails by its form, since day-first order with points is not read.
    EXPECT_EQ(refusal(plat::textToDate, "2024/02/30"), QStringLiteral("'2024/02/30' is not a valid date"));
    EXPECT_EQ(refusal(plat::textToDate, "09.03.2024"), QStringLiteral("'09.03.2024' is not a valid date"));
    EXPECT_EQ(refusal(plat::textToTime, "25:00"), QStringLiteral("'25:00' is not a valid time"));
    // A date-time that cannot be read is reported as an invalid date, in the same words that
    // textToDate uses.
    EXPECT_EQ(refusal(plat::textToDateTime, "2024/03/09 7"), QStringLiteral("'2024/03/09 7' is not a valid date"));
}

TEST(ValueInt, WholeNumbersAndRefusals) {
    // Without a rule argument the reading rounds: 2.5 gives 3 and -250 at scale 2, which is -2.5,
    // gives -3, so halves go away from zero. A null counts as 0, but an empty text is refused
    // below.
    EXPECT_EQ(plat::valueToInt(QVariant()), 0);
    EXPECT_EQ(plat::valueToInt(QStringLiteral("17")), 17);
    EXPECT_EQ(plat::valueToInt(QStringLiteral(" -3")), -3);
    // 1 shifted by 40 is 1099511627776, beyond 32 bits, so a narrowing to int anywhere on the way
    // would show here.
    EXPECT_EQ(plat::valueToInt(QVariant::fromValue(qint64(1) << 40)), qint64(1) << 40);
    EXPECT_EQ(plat::valueToInt(2.5), 3);
    EXPECT_EQ(plat::valueToInt(QVariant::fromValue(Decimal{-250, 2})), -3);
    // Spaces are not treated alike on both sides: " -3" was accepted above, while "12 " is refused
    // here. A text with a fraction is refused too, although the double 2.5 is rounded.
    for (const char* bad : {"", "abc", "1.5", "12 ", "99999999999999999999"}) {
        try {
            plat::valueToInt(QString::fromLatin1(bad));
            // Without this line an accepted text would leave the loop body without a failure, as
            // the checks stand in the catch block.
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const plat::PlatformError& e) {
            // Only the start of the user's sentence is fixed by this check, so more may follow it.
            // The detail is compared whole.
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("「%1」不是整數").arg(QString::fromLatin1(bad)))) << e.what();
            EXPECT_EQ(e.detail(), QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(bad)));
        }
    }
}

// The record set, the grid and the rights look-up all read whole numbers through these two
// rules; a case that one rule accepts and the other refuses pins where they part.
TEST(ValueInt, RoundedAndExactRulesSideBySide) {
    using plat::WholeRule;
    struct Case {
        QVariant value;
        std::optional<qint64> rounded, exact;   // nullopt: refused
    };
    const std::optional<qint64> no;
    // Neither rule is simply the stricter one. Exact refuses a fraction and a bool that Rounded
    // takes, yet it accepts " 7 " and reads an empty text as 0, both of which Rounded refuses.
    // Values beyond a qint64, such as 1e19, fail under both, and so does the text "1.0", although
    // the double 3.0 passes.
    const Case cases[] = {
        {QVariant(), 0, 0},
        {QVariant::fromValue(qint64(-42)), -42, -42},
        {QVariant::fromValue(std::numeric_limits<quint64>::max()), no, no},
        {QVariant::fromValue(quint64(7)), 7, 7},
        {3.0, 3, 3},
        {2.5, 3, no},
        {-2.5, -3, no},
        {std::nan(""), no, no},
        {1e19, no, no},
        {QVariant::fromValue(Decimal{300, 2}), 3, 3},
        {QVariant::fromValue(Decimal{-250, 2}), -3, no},
        // Exact in the digits, not through a double (which would make it 0.5 and round up).
        {QVariant::fromValue(Decimal{499999999999999999, 18}), 0, no},
        {QVariant::fromValue(Decimal{5000000000000000000, 19}), 1, no},
        {true, 1, no},
        {QStringLiteral(" 7"), 7, 7},
        {QStringLiteral(" 7 "), no, 7},
        {QStringLiteral(""), no, 0},
        {QStringLiteral("1.0"), no, no},
        {QStringLiteral("1x"), no, no},
        {QDate(2024, 3, 9), no, no},
    };
    for (const Case& c : cases) {
        // The trace puts the tested value into a failure message, which would otherwise show just
        // the two optionals.
        SCOPED_TRACE(plat::valueToText(c.value).toStdString());
        EXPECT_EQ(plat::wholeNumber(c.value, WholeRule::Rounded), c.rounded);
        EXPECT_EQ(plat::wholeNumber(c.value, WholeRule::Exact), c.exact);
    }
    // The throwing form must follow the rule it is given. The same 2.5 that reads as 3 by default
    // is an error under Exact.
    try {
        plat::valueToInt(2.5, WholeRule::Exact);
        ADD_FAILURE() << "2.5 read as exact";
    } catch (const plat::PlatformError& e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("「2.5」不是整數"))) << e.what();
        EXPECT_EQ(e.detail(), QStringLiteral("'2.5' is not a valid integer value"));
    }
}

// Fixed point typed by a user and fixed point in a record-set file are read by one parser that
// is stricter for the file; the file's limits must not leak into what a user may type.
TEST(Decimal, TypedAndPacketSyntax) {
    struct Case {
        const char* text;
        bool typed, packet;
    };
    // The file's syntax allows no outer spaces and at most 18 digits, counted as written. The
    // twenty characters of the sixth case are merely the number 1, so a typed text is limited by
    // its value and a file's text by its length.
    const Case cases[] = {
        {"12.50", true, true},
        {"-0.05", true, true},
        {" 1.5 ", true, false},
        {"123456789012345678", true, true},       // 18 digits
        {"1234567890123456789", true, false},     // 19 digits, fits a qint64
        {"00000000000000000001", true, false},    // leading zeros count in a file
        {"99999999999999999999", false, false},
        {"1e5", false, false},
    };
    for (const Case& c : cases) {
        Decimal typed, packet;
        EXPECT_EQ(Decimal::parse(QString::fromLatin1(c.text), typed), c.typed) << c.text;
        EXPECT_EQ(Decimal::parse(QString::fromLatin1(c.text), packet, Decimal::Syntax::Packet), c.packet) << c.text;
        // Where both syntaxes accept a text they must agree on the number and on its scale.
        // Comparing the printed forms covers both, as "12.5" and "12.50" print differently.
        if (c.typed && c.packet) {
            EXPECT_EQ(typed.toString(), packet.toString()) << c.text;
        }
    }
}

// A value written into a fixed-point field comes to the field's scale in one rounding, the same
// half away from zero as a whole-number reading; a value the scale cannot hold is refused.
TEST(Decimal, ToAFieldsScale) {
    struct Case {
        QVariant value;
        int scale;
        const char* expected;   // nullptr: refused
    };
    // The largest case is refused by range and not by form: 92233720368547758.07 at scale 4 needs
    // the unscaled number 922337203685477580700, which is more than a qint64 holds. Going to a
    // wider scale otherwise just adds zeros, so 7 at scale 2 becomes 700 and prints "7.00".
    const Case cases[] = {
        {QVariant::fromValue(Decimal{449, 3}), 1, "0.4"},   // not 0.45 and then 0.5
        {QStringLiteral("-0.449"), 1, "-0.4"},
        {QStringLiteral("0.45"), 1, "0.5"},
        {QStringLiteral("-0.45"), 1, "-0.5"},
        {QStringLiteral(" 7 "), 2, "7.00"},
        {QVariant::fromValue(qint64(3)), 2, "3.00"},
        {1.25, 1, "1.3"},
        {true, 0, "1"},
        {QVariant::fromValue(Decimal{5000000000000000000, 19}), 0, "1"},
        {QStringLiteral("92233720368547758.07"), 4, nullptr},
        {QStringLiteral("abc"), 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::valueToText(c.value).toStdString() + " at scale " + std::to_string(c.scale));
        if (c.expected) {
            const Decimal d = plat::valueToDecimal(c.value, c.scale);
            // The result must carry the field's scale itself, whatever scale the value had: the
            // Decimal 449 at scale 3 comes back as 4 at scale 1.
            EXPECT_EQ(d.scale, c.scale);
            EXPECT_EQ(d.toString(), QString::fromLatin1(c.expected));
        } else {
            EXPECT_THROW(plat::valueToDecimal(c.value, c.scale), plat::PlatformError);
        }
    }
}

// The grid shows doubles in one notation; record-set files and their dumps hold the other. The
// digits are the same shortest ones, only the choice of notation differs.
TEST(ValueText, DisplayAndPacketNotations) {
    struct Case {
        double value;
        const char* display;
        const char* packet;
    };
    // In these cases the packet form is the shorter text, and the plain one when both are equally
    // long: 100000 has six characters against five of 1e+05, while 0.00012 and 1.2e-04 both have
    // seven. The display form goes by size and turns to an exponent at 1e15. Negative zero loses
    // its sign in both.
    const Case cases[] = {
        {12.5, "12.5", "12.5"},
        {100000.0, "100000", "1e+05"},
        {0.0001, "0.0001", "1e-04"},
        {0.00012, "0.00012", "0.00012"},
        {1.5e-7, "1.5e-07", "1.5e-07"},
        {123456789012345.0, "123456789012345", "123456789012345"},
        {1e15, "1e+15", "1e+15"},
        {12345678901234567000.0, "1.2345678901234567e+19", "12345678901234567000"},
        {-1e300, "-1e+300", "-1e+300"},
        {-0.0, "0", "0"},
        {std::nan(""), "NAN", "nan"},
        {-std::numeric_limits<double>::infinity(), "-INF", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::shortestDouble(c.value), QString::fromLatin1(c.display)) << c.display;
        EXPECT_EQ(plat::shortestDouble(c.value, plat::DoubleNotation::Packet), QString::fromLatin1(c.packet)) << c.packet;
    }
}

TEST(ValueTypes, EveryTypeOfTheSchemaReadsBackExactly) {
    TestDatabase db;
    auto c = db.connect();
    c->execute(QStringLiteral("CREATE TABLE TYPES (V VARCHAR(10), C CHAR(4), S SMALLINT, I INTEGER, B BIGINT, "
                              "N NUMERIC(9,2), D DECIMAL(18,4), F DOUBLE PRECISION, DT DATE, TS TIMESTAMP, X INTEGER)"),
               {});
    const QString insert = QStringLiteral("INSERT INTO TYPES VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The 120 milliseconds are there to show that the fraction of a second survives storing and
    // reading.
    const QDateTime ts(QDate(2023, 12, 31), QTime(23, 59, 58, 120));
    // The first row holds limits: the lowest SMALLINT, the highest INTEGER and the highest BIGINT.
    // The NUMERIC(9,2) value has ten digits, 1999999999 unscaled, which still fits 32 bits.
    c->execute(insert, {QString::fromUtf8("中文ab"), QStringLiteral("ab"), -32768, 2147483647,
                        QVariant::fromValue(std::numeric_limits<qint64>::max()), QVariant::fromValue(Decimal{1999999999, 2}),
                        QVariant::fromValue(Decimal{-5, 4}), 0.1, QDate(2024, 2, 29), ts, QVariant()});
    // Texts for numbers, numbers for texts: the engine converts to the column's type.
    c->execute(insert, {QStringLiteral("7"), QStringLiteral("x"), QStringLiteral("12"), 3.0, QStringLiteral("-9"),
                        QStringLiteral("12.345"), 2, QStringLiteral("2.5"), QStringLiteral("2024-01-02"),
                        QDate(2024, 1, 2), QVariant()});
    // Sorting by S fixes which row is which: -32768 puts the first insert at index 0, and 12 puts
    // the second at index 1.
    const plat::ResultSet rs = c->select(QStringLiteral("SELECT * FROM TYPES ORDER BY S"), {});
    ASSERT_EQ(rs.rows.size(), 2);
    const QVector<QVariant>& r = rs.rows[0];
    EXPECT_EQ(r[0].toString(), QString::fromUtf8("中文ab"));
    EXPECT_EQ(r[1].toString(), QStringLiteral("ab  "));   // fixed width kept, not trimmed
    // Whole numbers of all three column widths are read as 64-bit values, so callers need not tell
    // a SMALLINT from a BIGINT.
    EXPECT_EQ(r[2].typeId(), QMetaType::LongLong);
    EXPECT_EQ(r[2].toLongLong(), -32768);
    EXPECT_EQ(r[3].toLongLong(), 2147483647);
    EXPECT_EQ(r[4].toLongLong(), std::numeric_limits<qint64>::max());
    // Fixed-point columns must arrive as Decimal. A double could print the same text here and
    // still have lost exactness.
    ASSERT_EQ(r[5].typeId(), qMetaTypeId<Decimal>());
    EXPECT_EQ(plat::valueToText(r[5]), QStringLiteral("19999999.99"));
    EXPECT_EQ(plat::valueToText(r[6]), QStringLiteral("-0.0005"));
    EXPECT_EQ(r[7].typeId(), QMetaType::Double);
    EXPECT_EQ(r[7].toDouble(), 0.1);
    EXPECT_EQ(r[8].toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r[9].toDateTime(), ts);
    EXPECT_TRUE(plat::isNull(r[10]));
    // The column's scale is negative for decimal places, -2 for NUMERIC(9,2), the opposite sign to
    // Decimal::scale, which is 2 for the same values.
    EXPECT_EQ(rs.columns[5].scale, -2);
    EXPECT_EQ(rs.columns[0].relation, QStringLiteral("TYPES"));
    EXPECT_EQ(rs.columns[0].length, 10);

    const QVector<QVariant>& t = rs.rows[1];
    EXPECT_EQ(t[2].toLongLong(), 12);
    EXPECT_EQ(t[3].toLongLong(), 3);
    EXPECT_EQ(t[4].toLongLong(), -9);
    EXPECT_EQ(plat::valueToText(t[5]), QStringLiteral("12.35"));   // the engine rounds to the scale
    EXPECT_EQ(plat::valueToText(t[6]), QStringLiteral("2.0000"));
    EXPECT_EQ(t[7].toDouble(), 2.5);
    EXPECT_EQ(t[8].toDate(), QDate(2024, 1, 2));
    EXPECT_EQ(t[9].toDateTime(), QDateTime(QDate(2024, 1, 2), QTime(0, 0)));

    // Parameters of every type compare equal to what was stored.
    const plat::ResultSet found = c->select(
        QStringLiteral("SELECT COUNT(*) FROM TYPES WHERE N = ? AND D = ? AND DT = ? AND TS = ? AND B = ?"),
        {QVariant::fromValue(Decimal{19999999990, 3}), QVariant::fromValue(Decimal{-5, 4}), QDate(2024, 2, 29), ts,
         QVariant::fromValue(std::numeric_limits<qint64>::max())});
    // The parameter for N is 19999999990 at scale 3 and the stored value is 1999999999 at scale 2.
    // Both are 19999999.99, so the comparison must go by value. The second row differs in these
    // columns, which leaves a count of 1.
    EXPECT_EQ(found.rows[0][0].toLongLong(), 1);
}

TEST(ValueTypes, NullParametersAndExpressionsWithoutType) {
    TestDatabase db;
    auto c = db.connect();
    // A null parameter carries no type of its own, so it has to be accepted for a text column and
    // for a number column alike.
    c->execute(QStringLiteral("INSERT INTO PROD_TOPITEM (TOP_ITEMID, TOP_ITEMNAME, SORT_ORD) VALUES (?, ?, ?)"),
               {QStringLiteral("01"), QVariant(), QVariant()});
    // The last two columns are not plain table columns. COALESCE turns the null SORT_ORD into 0
    // and the sum gives 1, while the bare NULL has no declared type to read it by.
    const plat::ResultSet rs = c->select(
        QStringLiteral("SELECT TOP_ITEMNAME, SORT_ORD, COALESCE(SORT_ORD, 0) + 1, NULL FROM PROD_TOPITEM WHERE "
                       "TOP_ITEMID = ?"),
        {QStringLiteral("01")});
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_TRUE(plat::isNull(rs.rows[0][0]));
    EXPECT_TRUE(plat::isNull(rs.rows[0][1]));
    EXPECT_EQ(rs.rows[0][2].toLongLong(), 1);
    EXPECT_TRUE(plat::isNull(rs.rows[0][3]));
}

TEST(ValueTypes, SchemaChangeAfterUseOnTheSameConnection) {
    TestDatabase db;
    auto c = db.connect();
    c->execute(QStringLiteral("INSERT INTO PUB_PARAM (COMPANY_NAME) VALUES (?)"), {QStringLiteral("A")});
    EXPECT_EQ(c->select(QStringLiteral("SELECT COMPANY_NAME FROM PUB_PARAM"), {}).rows.size(), 1);
    // The statements above are prepared and cached; the table can still be changed.
    c->execute(QStringLiteral("ALTER TABLE PUB_PARAM DROP COMPANY_NAME"), {});
    // A statement kept from before the change must not answer with the old column. The same text
    // as above now has to fail as a database error.
    EXPECT_THROW(c->select(QStringLiteral("SELECT COMPANY_NAME FROM PUB_PARAM"), {}), plat::DatabaseError);
    // The star is resolved against the changed table, so the dropped column is gone from the
    // result's description as well.
    EXPECT_EQ(c->select(QStringLiteral("SELECT * FROM PUB_PARAM"), {}).columns.size(), 2);
}
