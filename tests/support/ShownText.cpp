/*
 * Works out the characters Qt would display by loading rich text or Markdown into a QTextDocument
 * and reading its plain text back. Qt::AutoText is settled first by effectiveFormat, so labels and
 * tooltips go through the same guess. literallyShown applies this to the labels of a widget tree
 * and turns the outcome into a message.
 */
#include "support/ShownText.h"

#include <QLabel>
#include <QTextDocument>

namespace lumetra::test {

QString markupName()
{
    return QStringLiteral("<b>x</b><a href=\"https://example.org\">y</a>");
}

namespace {

Qt::TextFormat effectiveFormat(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::AutoText)
        return Qt::mightBeRichText(text) ? Qt::RichText : Qt::PlainText;
    return format;
}

} // namespace

QString shownText(const QString &text, Qt::TextFormat format)
{
    QTextDocument document;
    switch (effectiveFormat(text, format)) {
    case Qt::RichText:
        document.setHtml(text);
        break;
    case Qt::MarkdownText:
        document.setMarkdown(text);
        break;
    default:
        return text;
    }
    // A paragraph that keeps its spaces shows them as no-break spaces.
    return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
}

QString shownToolTip(const QString &tip)
{
    return shownText(tip, Qt::AutoText);
}

QString literallyShown(const QWidget *top, const QString &literal)
{
    QList<const QLabel *> labels;
    // findChildren leaves out the widget it is called on, so a top that is itself a label is added
    // here.
    if (const auto *label = qobject_cast<const QLabel *>(top))
        labels.append(label);
    for (const QLabel *label : top->findChildren<const QLabel *>())
        labels.append(label);
    bool found = false;
    QStringList shown;
    for (const QLabel *label : labels) {
        if (label->isHidden() || label->text().isEmpty())
            continue;
        const Qt::TextFormat format = effectiveFormat(label->text(), label->textFormat());
        // A plain-text label may contain "href", since it shows the word as characters. With
        // markupName() as its text, a rich-text label ends the check here, even if an earlier
        // label already showed the literal.
        if (format != Qt::PlainText && label->text().contains(QLatin1String("href"), Qt::CaseInsensitive))
            return QStringLiteral("the label \"%1\" shows a link: %2").arg(label->objectName(), label->text());
        const QString characters = shownText(label->text(), format);
        // The loop goes on after a match so that a link in a later label is still noticed.
        found = found || characters.contains(literal);
        shown.append(characters);
    }
    if (found)
        return {};
    return QStringLiteral("no label shows \"%1\"; shown: \"%2\"").arg(literal, shown.join(QStringLiteral("\", \"")));
}

} // namespace lumetra::test
