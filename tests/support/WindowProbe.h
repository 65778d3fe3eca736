#pragma once
// A window's parts found by the objectName each was given, the way a reader of the window
// descriptions finds them; the windows keep their members to themselves. A part that is not
// there, or not once, throws: a test reports the exception's text as its failure, and a
// benchmark stops on it instead of measuring a window it cannot see.
#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <stdexcept>

namespace probe {

// True when o sits in window itself, not in one of the dialogs it owns (they have parts of
// the same names, the skinned frame for one).
inline bool ownPart(const QObject* o, const QObject* window) {
    for (const QObject* up = o->parent(); up && up != window; up = up->parent())
        if (qobject_cast<const QDialog*>(up)) return false;
    return true;
}

// The one object named name of type T at any depth below window.
template <class T>
T* part(const QObject& window, const QString& name) {
    QList<T*> found;
    for (T* p : window.findChildren<T*>(name))
        if (ownPart(p, &window)) found.append(p);
    if (found.size() != 1) {
        const QString what = QStringLiteral("%1: %2 part named %3 of type %4")
                                 .arg(window.objectName(), found.isEmpty() ? QStringLiteral("no") : QStringLiteral("more than one"),
                                      name, QLatin1String(T::staticMetaObject.className()));
        throw std::logic_error(what.toStdString());
    }
    return found.front();
}

template <class T>
T* part(const QObject& window, const char* name) {
    return part<T>(window, QString::fromLatin1(name));
}

} // namespace probe
