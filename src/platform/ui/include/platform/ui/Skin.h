#pragma once
// The skin: a Qt style sheet and its pictures stored compressed in a Qt resource with a
// "SKIN.INI" describing it. Skinned controls carry a "skinElement" property ("panel",
// "stdlabel", "treeview", "grid", "button", "listbox", "hscrollbar", "vscrollbar", ...)
// which the style sheet selects on.
#include <QString>

#include <QIcon>

class QFont;
class QWidget;

namespace plat {

class Skin {
public:
    static void setElement(QWidget* w, const QString& element);
    // Applies the stored skin to a window and all its skinned children, unless a window
    // above it carries the skin already (its children have it through that one).
    static void apply(QWidget* window);
    static QString styleSheet();           // the decompressed style sheet
    static QString iniValue(const QString& key);   // from SKIN.INI, e.g. "Skin/Name"
    // A picture of the skin at 16 and 32 pixels ("save", "forward", "details").
    static QIcon icon(const QString& name);
    // Registers the "細明體"/"MingLiU" font substitutions (AR PL UMing) once.
    static void installFonts();
    // The windows' font: "細明體", 13 pixels high unless told (substitutions installed).
    static QFont windowFont(int pixels = 13);
};

} // namespace plat
