#pragma once
// What labels, message boxes and tooltips show of a text that a user or another program supplied,
// as characters: a name with markup must show its "<", ">" and quotes, never bold text or a link.
#include <QString>
#include <Qt>

class QWidget;

namespace lumetra::test {

// A name that, read as rich text, would show in bold with a live link.
QString markupName();
// The characters a label of this text and format shows; Qt::AutoText decides as QLabel does.
QString shownText(const QString &text, Qt::TextFormat format);
// The characters a tooltip of `tip` shows (QToolTip guesses the format).
QString shownToolTip(const QString &tip);
// Empty when a label under `top` (itself included; message boxes' texts are labels) shows `literal`
// among its characters and no label there shows a link; else what is wrong, for QVERIFY2.
QString literallyShown(const QWidget *top, const QString &literal);

} // namespace lumetra::test
