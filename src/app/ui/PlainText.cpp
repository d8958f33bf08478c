/*
 * Keeps supplied text from being read as markup, by escaping tooltips and by fixing the text
 * format of message boxes.
 */
#include "app/ui/PlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace lumetra::ui {

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void makePlainText(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    // Looked up by the object name Qt gives this label, which does not exist until informative
    // text is set.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
    }
}

void setPlainInformativeText(QMessageBox *box, const QString &text)
{
    box->setInformativeText(text);
    makePlainText(box);
}

} // namespace lumetra::ui
