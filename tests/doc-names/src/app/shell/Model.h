/*
 * Declares a QObject whose shown flag starts false and whose launch callback is a plain function
 * pointer, so a capturing lambda won't convert.
 */
#pragma once
#include <QObject>

class Model : public QObject {
public:
    void show();
    void setOnLaunch(void (*callback)());

private:
    bool m_shown = false;
};
