#include "forms/settings/instrumentlist.h"

// A name's place is the sound number the keyboards play, so the order is
// fixed; the texts are shown as they stand, spelling included.
const QStringList instrumentList{
    QStringLiteral("Vellora Keyboard Only"),
    QStringLiteral("Accoustic Grand Piano"),
    QStringLiteral("Harpsichord"),
    QStringLiteral("Electric Piano 1"),
    QStringLiteral("Electric Piano 2"),
    QStringLiteral("Church Organ"),
    QStringLiteral("Accordion"),
    QStringLiteral("Accoustic Guitar / nylon"),
    QStringLiteral("Accoustic Guitar / steel"),
    QStringLiteral("Acoustic Bass / finger"),
    QStringLiteral("Electric Bass / finger"),
    QStringLiteral("Violin"),
    QStringLiteral("String Ensembles 1"),
    QStringLiteral("Synth Lead / square"),
    QStringLiteral("Synth Lead / saw tooth"),
    QStringLiteral("Synth Pad / new age"),
    QStringLiteral("Chinese zithe"),
    QStringLiteral("Erhu"),
    QStringLiteral("Tinkle Bell"),
    QStringLiteral("Vibraphone"),
    QStringLiteral("Drum / standard set"),
};
