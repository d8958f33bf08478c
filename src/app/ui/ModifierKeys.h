#pragma once
// Keys that change the held modifiers rather than type anything.
#include <QtCore/qnamespace.h>

namespace lumetra {

// Shift, Control, Meta, Alt, AltGr, Super, Hyper and the CapsLock and NumLock locks: the keys whose
// press or release is a change of the modifiers.
inline bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace lumetra
