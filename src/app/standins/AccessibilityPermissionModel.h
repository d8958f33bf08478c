#pragma once
// Stand-in for the model of the permission window that typing into other applications needs, until
// the typing layer brings the real one. On X11 synthesized typing (XTest) needs no permission, so
// the window is never presented; the two values the application model and the windows read are
// here.
//
// Threading: GUI thread only.
#include <QObject>
#include <QUuid>

namespace lumetra {

class AccessibilityPermissionModel : public QObject {
    Q_OBJECT

public:
    explicit AccessibilityPermissionModel(QObject *parent = nullptr);

    // Whether the permission window is to be shown. Notifies only when it changes.
    bool isPresented() const { return m_isPresented; }
    void setPresented(bool presented);
    // A new identifier each time the window is presented. Notifies only when it changes.
    const QUuid &presentationID() const { return m_presentationID; }
    void setPresentationID(const QUuid &id);

Q_SIGNALS:
    void isPresentedChanged();
    void presentationIDChanged();

private:
    bool m_isPresented = false;
    QUuid m_presentationID;
};

} // namespace lumetra
