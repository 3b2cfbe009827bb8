#pragma once

#include <QColor>

// One colour per group number 0..31: the person icons of a group's members and
// the group's button in the footer are painted with it.
constexpr int GroupCount = 32;
extern const QColor groupColors[GroupCount];

// A group number that indexes groupColors.
inline bool isGroupNumber(int g) { return g >= 0 && g < GroupCount; }
