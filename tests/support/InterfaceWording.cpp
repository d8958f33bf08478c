/*
 * Collects the texts a widget tree can present and picks out those containing words from a fixed
 * list. The widget walk gathers the properties common to all widgets, then those of specific
 * classes, and finally the texts of attached actions. Empty strings and repeats are dropped before
 * the result is searched, so each offending text is reported once.
 */
#include "support/InterfaceWording.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabBar>
#include <QWidget>

namespace lumetra::test {

QStringList foreignWordsIn(const QString &text)
{
    // Built on the first call and kept, so the patterns are not made again for each text searched.
    static const QList<std::pair<QString, QRegularExpression>> words = [] {
        QList<std::pair<QString, QRegularExpression>> list;
        // The lookarounds reject a letter, digit or underscore on either side: "Grant access"
        // matches, "Granted" does not. Matching is case-sensitive, so "grant" passes as well.
        for (const char *word : {"Accessibility", "Grant", "macOS", "System Settings"})
            list.append({QString::fromUtf8(word),
                         QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}_])%1(?![\\p{L}\\p{N}_])")
                                                .arg(QRegularExpression::escape(QString::fromUtf8(word))))});
        // The symbol gets no word boundaries, because it is usually written right against a
        // letter, as in "⌘C".
        list.append({QStringLiteral("⌘"), QRegularExpression(QStringLiteral("⌘"))});
        return list;
    }();
    QStringList found;
    for (const auto &[word, pattern] : words)
        if (pattern.match(text).hasMatch())
            found.append(word);
    return found;
}

namespace {

void addActionTexts(const QList<QAction *> &actions, QStringList &texts)
{
    for (const QAction *action : actions)
        texts << action->text() << action->toolTip() << action->statusTip() << action->whatsThis();
}

void addWidgetTexts(const QWidget *widget, QStringList &texts)
{
    texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription() << widget->statusTip()
          << widget->whatsThis();
    // A title set on a widget that is not a window is left out.
    if (widget->isWindow())
        texts << widget->windowTitle();
    // The class checks are independent rather than exclusive, and a cast that does not fit gives
    // null, so subclasses of these types are covered too.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        texts << label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        texts << button->text();
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        texts << line->text() << line->placeholderText();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        texts << plain->placeholderText();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        texts << group->title();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget)) {
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i) << combo->itemData(i, Qt::ToolTipRole).toString();
    }
    if (const auto *tabs = qobject_cast<const QTabBar *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i) << tabs->tabToolTip(i);
    }
    addActionTexts(widget->actions(), texts);
}

} // namespace

QStringList interfaceTexts(const QWidget *widget)
{
    QStringList texts;
    if (!widget)
        return texts;
    addWidgetTexts(widget, texts);
    // `findChildren` searches recursively but leaves out the widget itself, which is why that one
    // is added separately above.
    for (const QWidget *child : widget->findChildren<QWidget *>())
        addWidgetTexts(child, texts);
    // A null QString compares equal to an empty one, so this removes both kinds.
    texts.removeAll(QString());
    texts.removeDuplicates();
    return texts;
}

QStringList foreignTexts(const QWidget *widget)
{
    QStringList found;
    for (const QString &text : interfaceTexts(widget))
        if (!foreignWordsIn(text).isEmpty())
            found.append(text);
    return found;
}

} // namespace lumetra::test
