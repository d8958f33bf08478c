/*
 * Builds a plain window with a bold heading above a wrapping sentence, and a factory that fills it
 * with the clipboard editor's texts and sizes.
 */
#include "app/standins/StandInWindows.h"

#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"

#include <QFont>
#include <QLabel>
#include <QVBoxLayout>

namespace lumetra {

StandInWindow::StandInWindow(const QString &title, const QString &heading, const QString &sentence, QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(title);
    setWindowIcon(applicationIcon());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(10);
    auto *headingLabel = new QLabel(heading, this);
    QFont font = headingLabel->font();
    font.setBold(true);
    // Relative to the label's own font: 10 points become 13.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    headingLabel->setFont(font);
    auto *sentenceLabel = new QLabel(sentence, this);
    sentenceLabel->setWordWrap(true);
    // Keeps the wrapping text from being squeezed narrow; with the side margins the content needs
    // at least 416 pixels.
    sentenceLabel->setMinimumWidth(360);
    layout->addWidget(headingLabel);
    layout->addWidget(sentenceLabel);
    // Takes up spare height, so the labels stay at the top.
    layout->addStretch(1);
}

StandInWindow *makeClipboardEditorWindow()
{
    // Created without a parent, so the caller owns it.
    auto *window = new StandInWindow(strings::interface("Clipboard Editor"), strings::text("Clipboard Editor"),
                                     strings::text("History items and snippets will be browsed and edited here."));
    window->setMinimumSize(window->minimumSizeHint());
    window->resize(960, 700);
    return window;
}

} // namespace lumetra
