#pragma once
// The stand-in for the editor window, until its own subsystem brings it: a plain window with the
// real window's title and a line saying what it will hold, so that the tray, the commands and the
// window handling can be used and tested now. The scenes give it its size and place.
//
// Threading: GUI thread only.
#include <QString>
#include <QWidget>

namespace lumetra {

class StandInWindow : public QWidget {
    Q_OBJECT

public:
    StandInWindow(const QString &title, const QString &heading, const QString &sentence, QWidget *parent = nullptr);
};

// "Clipboard Editor", 960 × 700 when first shown, never smaller than its content.
StandInWindow *makeClipboardEditorWindow();

} // namespace lumetra
