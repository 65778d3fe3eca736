// The stored skin: its resource, its description, what it does to skinned and plain
// controls, and the Ming font substitution.
#include "platform/ui/Skin.h"

#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <gtest/gtest.h>

using plat::Skin;

namespace {

// Each name must have an "Elements/" key in the description and a [skinElement="..."] selector in
// the sheet; the description test walks this list for both.
const QStringList kElements = {"panel", "stdlabel", "treeview", "grid", "button",
                               "listbox", "hscrollbar", "vscrollbar"};

// Gives each picture once, however many rules name it: the set drops repeats, and sorting makes
// the order stable because QSet has none. For example "url(:/skin/button.png)" yields
// ":/skin/button.png".
QStringList pictureUrls(const QString& sheet) {
    QSet<QString> urls;
    // Captures everything up to the first closing bracket; quotes around a path would stay in the
    // result and fail the prefix check that uses it.
    static const QRegularExpression re(QStringLiteral("url\\(([^)]*)\\)"));
    for (auto it = re.globalMatch(sheet); it.hasNext();) urls.insert(it.next().captured(1).trimmed());
    QStringList out(urls.begin(), urls.end());
    out.sort();
    return out;
}

} // namespace

TEST(Skin, StyleSheetAndDescriptionAreStoredCompressed) {
    ASSERT_FALSE(Skin::styleSheet().isEmpty());
    for (const char* path : {":/skin/skin.qss", ":/skin/SKIN.INI"}) {
        // QResource looks at the embedded entry itself, so it can tell how the bytes are stored;
        // reading through QFile would give them already unpacked.
        QResource r(QString::fromLatin1(path));
        ASSERT_TRUE(r.isValid()) << path;
        EXPECT_NE(r.compressionAlgorithm(), QResource::NoCompression) << path;
    }
    EXPECT_TRUE(Skin::styleSheet().contains(QStringLiteral("skinElement")));
}

TEST(Skin, EveryPictureTheStyleSheetNamesIsStoredAndLoads) {
    const QStringList urls = pictureUrls(Skin::styleSheet());
    // Keeps the loop from passing on an empty list, as it would if the sheet lost its pictures or
    // the pattern stopped matching.
    ASSERT_GE(urls.size(), 5);
    for (const QString& url : urls) {
        EXPECT_TRUE(url.startsWith(QStringLiteral(":/skin/"))) << url.toStdString();
        QImage img(url);
        // A QImage is null both when the path does not exist and when its format cannot be
        // decoded, so this covers a missing entry and a broken one.
        EXPECT_FALSE(img.isNull()) << url.toStdString();
    }
}

TEST(Skin, ToolbarIconsComeFromTheSkinAtBothSizes) {
    for (const char* name : {"save", "forward", "details"}) {
        const QIcon icon = Skin::icon(QString::fromLatin1(name));
        // 16 and 32 are both asked of the same icon, and the width must come out exact. QIcon does
        // not scale a pixmap up beyond its source, so an icon with only a 16 pixel picture would
        // fail at 32.
        for (int px : {16, 32}) {
            const QImage img = icon.pixmap(QSize(px, px)).toImage();
            ASSERT_FALSE(img.isNull()) << name << " " << px;
            EXPECT_EQ(img.width(), px) << name;
            // Not blank: some pixel is drawn.
            bool drawn = false;
            // Both loop conditions test drawn, so the scan ends at the first pixel with any
            // opacity.
            for (int y = 0; y < img.height() && !drawn; ++y)
                for (int x = 0; x < img.width() && !drawn; ++x) drawn = qAlpha(img.pixel(x, y)) > 0;
            EXPECT_TRUE(drawn) << name << " " << px;
        }
    }
    // An unknown name gives an icon without a picture, not a placeholder.
    EXPECT_TRUE(Skin::icon(QStringLiteral("no-such-picture")).pixmap(QSize(16, 16)).isNull());
}

TEST(Skin, DescriptionNamesTheSkinItsSheetAndEveryElement) {
    EXPECT_FALSE(Skin::iniValue(QStringLiteral("Skin/Name")).isEmpty());
    EXPECT_EQ(Skin::iniValue(QStringLiteral("Skin/StyleSheet")), QStringLiteral("skin.qss"));
    EXPECT_EQ(Skin::iniValue(QStringLiteral("Fonts/MenuItemHeight")), QStringLiteral("20"));
    // Only the start is compared, so the value may go on after the face name.
    EXPECT_TRUE(Skin::iniValue(QStringLiteral("Fonts/Caption")).startsWith(QStringLiteral("細明體")));
    // A key that is not there and a key without its section both read as empty, so an empty result
    // cannot tell a missing entry from a blank one.
    EXPECT_TRUE(Skin::iniValue(QStringLiteral("Skin/NoSuchKey")).isEmpty());
    EXPECT_TRUE(Skin::iniValue(QStringLiteral("Name")).isEmpty());   // keys are "Section/Key"
    const QString sheet = Skin::styleSheet();
    for (const QString& e : kElements) {
        EXPECT_FALSE(Skin::iniValue(QStringLiteral("Elements/") + e).isEmpty()) << e.toStdString();
        EXPECT_TRUE(sheet.contains(QStringLiteral("[skinElement=\"%1\"]").arg(e))) << e.toStdString();
    }
}

TEST(Skin, ApplyDressesSkinnedControlsAndLeavesPlainOnesAlone) {
    QWidget window;
    auto* skinnedPanel = new QFrame(&window);
    auto* plainPanel = new QFrame(&window);
    auto* skinnedLabel = new QLabel(QStringLiteral("--"), skinnedPanel);
    auto* plainLabel = new QLabel(QStringLiteral("分類代號"), plainPanel);
    Skin::setElement(skinnedPanel, QStringLiteral("panel"));
    Skin::setElement(skinnedLabel, QStringLiteral("stdlabel"));
    EXPECT_EQ(skinnedPanel->property("skinElement").toString(), QStringLiteral("panel"));

    // Taken before the skin is applied, as the baseline the plain controls must still match
    // afterwards.
    const QColor plainWindow = plainPanel->palette().color(QPalette::Window);
    const QColor plainText = plainLabel->palette().color(QPalette::WindowText);
    Skin::apply(&window);
    // Style sheet colours reach a widget's palette when it is polished, which showing the window
    // brings about; read earlier, the palettes could still be the old ones.
    window.show();
    window.ensurePolished();

    EXPECT_EQ(window.styleSheet(), Skin::styleSheet());
    // These colours are the stored sheet's values for panel and stdlabel, so a change of either in
    // the sheet has to be made here too.
    EXPECT_EQ(skinnedPanel->palette().color(QPalette::Window), QColor("#e3e9f1"));
    EXPECT_EQ(skinnedLabel->palette().color(QPalette::WindowText), QColor("#1d2b3e"));
    EXPECT_EQ(plainPanel->palette().color(QPalette::Window), plainWindow);
    EXPECT_EQ(plainLabel->palette().color(QPalette::WindowText), plainText);
}

// A window owned by a skinned one takes the skin through it instead of a copy of the sheet.
TEST(Skin, AWindowOwnedByASkinnedOneTakesTheSkinThroughIt) {
    QWidget skinned, plain;
    Skin::apply(&skinned);
    // ownSheet tells whether apply should set a sheet on the dialog itself. Under the skinned
    // window it should not, because Qt cascades a style sheet from a parent widget to the windows
    // it owns; under a plain window or with no owner nothing would cascade.
    const struct {
        const char* name;
        QWidget* owner;
        bool ownSheet;
    } cases[] = {{"under the skinned window", &skinned, false}, {"under a plain window", &plain, true},
                 {"alone", nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog(c.owner);
        auto* panel = new QFrame(&dialog);
        Skin::setElement(panel, QStringLiteral("panel"));
        Skin::apply(&dialog);
        // The dialog is never shown, so the panel has to be polished by hand before its palette is
        // read.
        panel->ensurePolished();
        EXPECT_EQ(!dialog.styleSheet().isEmpty(), c.ownSheet);
        // The same colour is expected in all three cases, whichever way the sheet arrives.
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor("#e3e9f1"));
    }
}

TEST(Skin, AnElementSetAfterTheSkinIsAppliedTakesEffect) {
    QWidget window;
    auto* panel = new QFrame(&window);
    Skin::apply(&window);
    window.show();
    const QColor before = panel->palette().color(QPalette::Window);
    // If the panel already had the skin's colour, the last check would prove nothing.
    ASSERT_NE(before, QColor("#e3e9f1"));
    // Qt does not match property selectors again when a dynamic property changes on a polished
    // widget, so this passes only if setElement also has the widget restyled.
    Skin::setElement(panel, QStringLiteral("panel"));
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor("#e3e9f1"));
}

TEST(Skin, SkinnedButtonsAreDrawnFromTheSkinPictures) {
    QWidget window;
    auto* skinned = new QPushButton(QStringLiteral("是"), &window);
    auto* plain = new QPushButton(QStringLiteral("是"), &window);
    Skin::setElement(skinned, QStringLiteral("button"));
    Skin::apply(&window);
    window.resize(200, 100);
    window.show();
    // There is no layout, so each button is given its size hint here, and the plain one is moved
    // down so that the two do not lie on top of each other.
    skinned->adjustSize();
    plain->adjustSize();
    plain->move(0, 50);
    // Left of the caption the face is the stretched middle of button.png, a vertical
    // gradient: the picture's own colour at half height.
    const QColor want = QImage(QStringLiteral(":/skin/button.png")).pixelColor(16, 12);
    // Allows a difference of 6 in each channel, since stretching a gradient shifts its shades a
    // little: 100 against 106 passes, 100 against 107 does not.
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
               std::abs(a.blue() - b.blue()) <= 6;
    };
    const QImage a = skinned->grab().toImage();
    const QImage b = plain->grab().toImage();
    // x = 6 lies inside the border and left of the caption; half height matches the row the wanted
    // colour was taken from.
    const QColor got = a.pixelColor(6, a.height() / 2);
    EXPECT_TRUE(near(got, want)) << got.name().toStdString() << " vs " << want.name().toStdString();
    // The counterpart: the same spot on the plain button must differ, or the match above could
    // come from the ordinary button face.
    EXPECT_FALSE(near(b.pixelColor(6, b.height() / 2), want)) << "the plain button looks skinned";
}

TEST(Skin, MingFontNamesResolveToARPLUMing) {
    // Has to come first, because it registers the substitutions the checks below read.
    Skin::installFonts();
    const QStringList families = QFontDatabase::families();
    // The font belongs to the machine, not the program, so the test is skipped where it is absent.
    if (!families.contains(QStringLiteral("AR PL UMing TW")))
        GTEST_SKIP() << "AR PL UMing (fonts-arphic-uming) is not installed";
    for (const char* name : {"細明體", "MingLiU"}) {
        EXPECT_TRUE(QFont::substitutes(QString::fromUtf8(name)).contains(QStringLiteral("AR PL UMing TW"), Qt::CaseInsensitive))
            << name;
        // QFont keeps the name it was asked for, while QFontInfo reports the face really used;
        // only the latter shows that the substitution worked.
        QFontInfo info(QFont(QString::fromUtf8(name)));
        EXPECT_TRUE(info.family().startsWith(QStringLiteral("AR PL UMing"))) << name << " -> "
                                                                            << info.family().toStdString();
    }
    // Without an argument the window font is 13 pixels high; the argument changes the height and
    // leaves the family as it is.
    const QFont f = Skin::windowFont();
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_TRUE(QFontInfo(f).family().startsWith(QStringLiteral("AR PL UMing"))) << QFontInfo(f).family().toStdString();
    // The export's machine list: the same face, taller.
    const QFont tall = Skin::windowFont(19);
    EXPECT_EQ(tall.pixelSize(), 19);
    EXPECT_EQ(tall.family(), f.family());
}
