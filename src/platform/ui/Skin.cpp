#include "Skin.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QStyle>
#include <QWidget>

// The resource lives in a static library: its registration must be pulled in by hand.
static void initSkinResource() { Q_INIT_RESOURCE(skin); }

namespace plat {

namespace {

const char* const kElementProperty = "skinElement";

void ensureResource() {
    static const bool done = [] {
        initSkinResource();
        return true;
    }();
    (void)done;
}

QString readResource(const QString& path) {
    ensureResource();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// "Section/Key" -> value. Lines starting with ';' or '#' are comments.
QHash<QString, QString> parseIni(const QString& text) {
    QHash<QString, QString> values;
    QString section;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        values.insert(section.isEmpty() ? key : section + QLatin1Char('/') + key, line.mid(eq + 1).trimmed());
    }
    return values;
}

const QHash<QString, QString>& ini() {
    static const QHash<QString, QString> values = parseIni(readResource(QStringLiteral(":/skin/SKIN.INI")));
    return values;
}

struct IconStore : QObject {
    using QObject::QObject;
    QHash<QString, QIcon> icons;
};

void repolish(QWidget* w) {
    QStyle* s = w->style();
    s->unpolish(w);
    s->polish(w);
    w->update();
}

} // namespace

void Skin::setElement(QWidget* w, const QString& element) {
    if (!w) return;
    w->setProperty(kElementProperty, element);
    // A style sheet already in force picks up the new property only on a fresh polish.
    if (w->testAttribute(Qt::WA_WState_Polished)) repolish(w);
}

void Skin::apply(QWidget* window) {
    if (!window) return;
    installFonts();
    // A window owned by a skinned one has the sheet through it already; a copy of its own
    // would be parsed once more and every rule matched twice.
    const QString sheet = styleSheet();
    for (const QWidget* p = window->parentWidget(); p; p = p->parentWidget())
        if (p->styleSheet() == sheet) return;
    // Polished under the plain style first, every widget takes the sheet's rules once, in the
    // repolish the sheet makes. On a window not yet polished, the rules each widget's style
    // change computes are dropped at its first polish and computed again.
    window->ensurePolished();
    window->setStyleSheet(sheet);
}

QString Skin::styleSheet() {
    static const QString sheet = readResource(QStringLiteral(":/skin/skin.qss"));
    return sheet;
}

QString Skin::iniValue(const QString& key) { return ini().value(key); }

QIcon Skin::icon(const QString& name) {
    // Adding a file reads and decodes it at once, sizes given or not: each picture is read
    // once, and every window shares it (an icon is a shared value). The pictures belong to
    // the application object, so they are gone before it is.
    static QPointer<IconStore> store;
    if (!store && QCoreApplication::instance()) store = new IconStore(QCoreApplication::instance());
    if (store) {
        const auto found = store->icons.constFind(name);
        if (found != store->icons.constEnd()) return *found;
    }
    ensureResource();
    QIcon i;
    i.addFile(QStringLiteral(":/skin/icon_%1.png").arg(name), QSize(16, 16));
    i.addFile(QStringLiteral(":/skin/icon_%1_32.png").arg(name), QSize(32, 32));
    if (store) store->icons.insert(name, i);
    return i;
}

void Skin::installFonts() {
    static const bool done = [] {
        // Ming faces for Big5 text; the TW face first, the others as fall-backs.
        const QStringList uming = {QStringLiteral("AR PL UMing TW"), QStringLiteral("AR PL UMing TW MBE"),
                                   QStringLiteral("AR PL UMing HK"), QStringLiteral("AR PL UMing CN")};
        QFont::insertSubstitutions(QStringLiteral("細明體"), uming);
        QFont::insertSubstitutions(QStringLiteral("MingLiU"), uming);
        QFont::insertSubstitutions(QStringLiteral("新細明體"), uming);
        QFont::insertSubstitutions(QStringLiteral("PMingLiU"), uming);
        return true;
    }();
    (void)done;
}

QFont Skin::windowFont(int pixels) {
    installFonts();
    QFont f(QStringLiteral("細明體"));
    f.setPixelSize(pixels);
    return f;
}

} // namespace plat

// Before any window resolves "細明體": a font resolved without the substitution would stay
// cached as the fall-back face. Runs at once when the library is loaded into a running app.
static void installSkinFontsAtStart() { plat::Skin::installFonts(); }
Q_COREAPP_STARTUP_FUNCTION(installSkinFontsAtStart)
