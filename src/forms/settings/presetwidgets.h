#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

// What the two preset panels share: finding a family of rows by name, and
// showing names that teachers typed.
namespace PresetWidgets {

// The form's descendants of class T whose object name contains a match of
// pattern, in creation order. The panels build their rows top to bottom, so
// that is their order on screen, whatever numbers the names carry.
template <class T>
QList<T *> family(const QWidget *form, const QString &pattern)
{
    return form->findChildren<T *>(QRegularExpression(pattern));
}

// A typed name as a button's text: "&" would otherwise mark a shortcut and
// vanish from the text.
inline QString asButtonText(QString name)
{
    return name.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace PresetWidgets
