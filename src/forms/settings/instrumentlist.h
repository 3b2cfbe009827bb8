#pragma once

#include <QStringList>

// The keyboards' sounds as the volume menu lists them. Entry 0 is the list's
// header; entry r of 1 to 20 is the sound whose index r - 1 goes into the
// packet's sound byte.
extern const QStringList instrumentList;
