// GetPowerValue's look-up over a loaded rights file.
#include "Fixture.h"
#include "TestEnv.h"
#include "data/PowerValue.h"

#include <QFile>

// The form is matched first and the column only afterwards, and that order decides both edge
// cases. "Nobody" has no record, so asking it for the absent S_PRINT still gives 0, while FormB
// has one and the same column throws.
TEST(PowerValue, ANullRightReadsZeroAndAnAbsentColumnIsRefusedOnlyForAFormWithARecord) {
    // FormA 1 0 7; FormB 1 and two nulls.
    const QByteArray file = R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>
<FIELD attrname="Form_name" fieldtype="string" WIDTH="30"/><FIELD attrname="S_BROWSE" fieldtype="i4"/>
<FIELD attrname="S_EDIT" fieldtype="i4"/><FIELD attrname="S_DELETE" fieldtype="i4"/></FIELDS><PARAMS/>
</METADATA><ROWDATA><ROW S_DELETE="7" Form_name="FormA" S_BROWSE="1" S_EDIT="0"/>
<ROW Form_name="FormB" S_BROWSE="1"/></ROWDATA></DATAPACKET>)";
    // The file goes through the disk because loadFromFile takes a path.
    const QString path = testenv::scratchDir() + QStringLiteral("/Power.dat");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(file), file.size());
    // QFile buffers its writes, so the bytes must be flushed by this close before the data set
    // opens the path.
    f.close();

    plat::ClientDataSet cds(QStringLiteral("CDS_Power"));
    cds.loadFromFile(path);
    // The row lists S_DELETE ahead of Form_name, so reading 7 here also shows that attributes
    // reach their fields by name, not by position.
    EXPECT_EQ(appdata::PowerValue(cds, QStringLiteral("FormA"), QStringLiteral("S_DELETE")), 7);
    EXPECT_EQ(appdata::PowerValue(cds, QStringLiteral("FormB"), QStringLiteral("S_BROWSE")), 1);
    EXPECT_EQ(appdata::PowerValue(cds, QStringLiteral("FormB"), QStringLiteral("S_DELETE")), 0);
    EXPECT_EQ(appdata::PowerValue(cds, QStringLiteral("Nobody"), QStringLiteral("S_PRINT")), 0);
    EXPECT_PLATFORM_ERROR(appdata::PowerValue(cds, QStringLiteral("FormB"), QStringLiteral("S_PRINT")),
                          "CDS_Power: Field 'S_PRINT' not found");
}
