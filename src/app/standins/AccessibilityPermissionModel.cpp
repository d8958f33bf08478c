/*
 * Holds two values and announces a change of either with its own signal, sent after the value is
 * stored so that a slot reads the new one.
 */
#include "app/standins/AccessibilityPermissionModel.h"

namespace lumetra {

AccessibilityPermissionModel::AccessibilityPermissionModel(QObject *parent) : QObject(parent) {}

void AccessibilityPermissionModel::setPresented(bool presented)
{
    if (presented == m_isPresented)
        return;
    m_isPresented = presented;
    Q_EMIT isPresentedChanged();
}

void AccessibilityPermissionModel::setPresentationID(const QUuid &id)
{
    if (id == m_presentationID)
        return;
    m_presentationID = id;
    Q_EMIT presentationIDChanged();
}

} // namespace lumetra
