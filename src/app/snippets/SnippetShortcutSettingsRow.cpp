#include "app/snippets/SnippetShortcutSettingsRow.h"

#include "app/snippets/SnippetShortcuts.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/IsolatedText.h"
#include "app/ui/KeyboardShortcut.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>

namespace lumetra {

namespace {

constexpr int kShortcutRowSpacing = 8;
constexpr int kShortcutRowTitleSpacing = 5;
constexpr int kShortcutRowLineSpacing = 3;
// A title is drawn on one line; beyond this many characters it is cut before it is measured.
constexpr int kShortcutRowTitleCharacters = 1000;

QString oneLineTitle(const QString &title)
{
    QString line = title.left(kShortcutRowTitleCharacters);
    for (QChar &c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return ui::isolatedText(line);
}

QFont captionFontOf(const QFont &body)
{
    QFont font = body;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(9, font.pixelSize() * 85 / 100));
    return font;
}

QString takenMarkerText()
{
    return strings::text("Taken by another program");
}

QString takenMarkerToolTip()
{
    return strings::text("Another program holds this combination. Choose another one in the editor, or close that "
                         "program.");
}

// The row for assistive technology: a group named after the snippet, described by its action and
// combination, holding its buttons, with the actions "Edit Snippet" and "Remove Shortcut".
class SnippetShortcutRowAccessible : public QAccessibleWidget {
public:
    explicit SnippetShortcutRowAccessible(SnippetShortcutSettingsRow *row)
        : QAccessibleWidget(row, QAccessible::Grouping)
    {}

    QString text(QAccessible::Text kind) const override
    {
        SnippetShortcutSettingsRow *shown = row();
        if (kind == QAccessible::Name)
            return shown->snippet().title();
        if (kind == QAccessible::Description) {
            QStringList parts{shown->actionText(), shown->combinationText()};
            if (shown->isLockShown())
                parts.append(strings::text("Protected snippet"));
            if (shown->isTaken())
                parts.append(takenMarkerText());
            parts.removeAll(QString());
            return parts.join(QStringLiteral(", "));
        }
        return QAccessibleWidget::text(kind);
    }
    // The buttons are reachable also before the row made them for the screen.
    int childCount() const override
    {
        row()->buttons();
        return QAccessibleWidget::childCount();
    }
    QAccessibleInterface *child(int index) const override
    {
        row()->buttons();
        return QAccessibleWidget::child(index);
    }
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << SnippetShortcutSettingsRow::editSnippetActionName()
                                                << SnippetShortcutSettingsRow::removeShortcutActionName();
    }
    void doAction(const QString &name) override
    {
        if (name == SnippetShortcutSettingsRow::editSnippetActionName())
            row()->edit();
        else if (name == SnippetShortcutSettingsRow::removeShortcutActionName())
            row()->confirmRemove();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    SnippetShortcutSettingsRow *row() const { return static_cast<SnippetShortcutSettingsRow *>(widget()); }
};

QAccessibleInterface *snippetShortcutRowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(SnippetShortcutSettingsRow::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new SnippetShortcutRowAccessible(static_cast<SnippetShortcutSettingsRow *>(object));
    return nullptr;
}

void installSnippetShortcutRowAccessible()
{
    static const bool installed = [] {
        QAccessible::installFactory(snippetShortcutRowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

// The size of the pair "Edit…" and "Remove" in a style and font, measured once per process (every
// row keeps that much room for it).
QSize shortcutRowButtonsSize(const QFont &font, const QStyle *style)
{
    static QHash<QString, QSize> sizes;
    const QString key = font.key() + QLatin1Char('|') + (style ? style->name() : QString());
    if (const auto found = sizes.constFind(key); found != sizes.constEnd())
        return *found;
    QPushButton edit(strings::interface("Edit") + QChar(0x2026));
    QPushButton remove(strings::interface("Remove"));
    edit.setFont(font);
    remove.setFont(font);
    const QSize editSize = edit.sizeHint();
    const QSize removeSize = remove.sizeHint();
    const QSize size(editSize.width() + kShortcutRowSpacing + removeSize.width(),
                     qMax(editSize.height(), removeSize.height()));
    sizes.insert(key, size);
    return size;
}

} // namespace

// Where the row's parts lie, from its contents rectangle.
struct SnippetShortcutSettingsRow::Geometry {
    QRect title;
    QRect lock;
    QRect action;
    QRect taken;
    QRect buttons;
    QRect combination;
};

SnippetShortcutSettingsRow::SnippetShortcutSettingsRow(const SnippetRecord &snippet, bool isRemoving, QWidget *parent)
    : QWidget(parent), m_snippet(snippet), m_isRemoving(isRemoving)
{
    installSnippetShortcutRowAccessible();
    setAttribute(Qt::WA_Hover);
    // The row takes the focus itself; it draws no focus ring.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    showSnippet();
    setEnabled(!m_isRemoving);
}

SnippetShortcutSettingsRow::~SnippetShortcutSettingsRow()
{
    // An open confirmation belongs to the window; it goes with its row.
    delete m_confirmation.data();
}

void SnippetShortcutSettingsRow::setSnippet(const SnippetRecord &snippet)
{
    if (snippet == m_snippet && snippet.shortcut == m_snippet.shortcut)
        return;
    m_snippet = snippet;
    showSnippet();
}

void SnippetShortcutSettingsRow::setRemoving(bool removing)
{
    if (removing == m_isRemoving)
        return;
    m_isRemoving = removing;
    setEnabled(!removing);
    showButtons();
}

void SnippetShortcutSettingsRow::setTaken(bool taken)
{
    if (taken == m_isTaken)
        return;
    m_isTaken = taken;
    update();
}

std::optional<SnippetShortcutSettingsRow::Control> SnippetShortcutSettingsRow::focusedControl() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return std::nullopt;
    if (focus == this)
        return Control::row;
    if (focus == m_edit && m_edit)
        return Control::edit;
    if (focus == m_remove && m_remove)
        return Control::remove;
    return std::nullopt;
}

bool SnippetShortcutSettingsRow::areButtonsShown() const
{
    return m_buttons && !m_buttons->isHidden();
}

void SnippetShortcutSettingsRow::edit()
{
    if (m_isRemoving)
        return;
    Q_EMIT editRequested();
}

void SnippetShortcutSettingsRow::confirmRemove()
{
    if (m_isRemoving || m_confirmation)
        return;
    auto *alert = new QMessageBox(window());
    alert->setIcon(QMessageBox::Warning);
    const QString title = strings::confirmRemoveSnippetShortcut(m_snippet.title());
    alert->setWindowTitle(title);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    ui::setPlainInformativeText(
        alert, strings::text("This removes the global shortcut. The snippet and its content will be kept."));
    QPushButton *cancel = alert->addButton(strings::interface("Cancel"), QMessageBox::RejectRole);
    QPushButton *remove = alert->addButton(strings::interface("Remove Shortcut"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    const QPointer<SnippetShortcutSettingsRow> self(this);
    connect(alert, &QMessageBox::finished, this, [self, alert, remove] {
        if (self && alert->clickedButton() == remove)
            Q_EMIT self->removeRequested();
    });
    m_confirmation = alert;
    alert->open();
}

QString SnippetShortcutSettingsRow::shownTitle() const
{
    const Geometry parts = geometry();
    return fontMetrics().elidedText(m_title, Qt::ElideRight, parts.title.width());
}

QString SnippetShortcutSettingsRow::actionText() const
{
    return m_snippet.shortcut ? SnippetShortcuts::actionTitle(m_snippet.shortcut->action) : QString();
}

QRect SnippetShortcutSettingsRow::titleRect() const
{
    return geometry().title;
}

QRect SnippetShortcutSettingsRow::lockRect() const
{
    return geometry().lock;
}

QRect SnippetShortcutSettingsRow::takenRect() const
{
    return geometry().taken;
}

QRect SnippetShortcutSettingsRow::combinationRect() const
{
    return geometry().combination;
}

QString SnippetShortcutSettingsRow::toolTipAt(const QPoint &point) const
{
    const Geometry parts = geometry();
    if (parts.title.contains(point))
        return ui::plainToolTip(m_snippet.title());
    if (m_isTaken && parts.taken.contains(point))
        return takenMarkerToolTip();
    return {};
}

QWidget *SnippetShortcutSettingsRow::buttons()
{
    if (m_buttons)
        return m_buttons;
    m_buttons = new QWidget(this);
    m_buttons->hide();
    m_edit = new QPushButton(strings::interface("Edit") + QChar(0x2026), m_buttons);
    m_remove = new QPushButton(strings::interface("Remove"), m_buttons);
    m_remove->setToolTip(strings::text("Remove this shortcut, keeping the snippet"));
    auto *layout = new QHBoxLayout(m_buttons);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kShortcutRowSpacing);
    layout->addWidget(m_edit);
    layout->addWidget(m_remove);
    for (QPushButton *button : {m_edit, m_remove}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }
    // Tab goes from the row to its buttons, then on.
    QWidget::setTabOrder(this, m_edit);
    QWidget::setTabOrder(m_edit, m_remove);
    connect(m_edit, &QPushButton::clicked, this, &SnippetShortcutSettingsRow::edit);
    connect(m_remove, &QPushButton::clicked, this, &SnippetShortcutSettingsRow::confirmRemove);
    showSnippet();
    placeButtons();
    return m_buttons;
}

QPushButton *SnippetShortcutSettingsRow::editButton()
{
    buttons();
    return m_edit;
}

QPushButton *SnippetShortcutSettingsRow::removeButton()
{
    buttons();
    return m_remove;
}

QString SnippetShortcutSettingsRow::editSnippetActionName()
{
    return strings::text("Edit Snippet");
}

QString SnippetShortcutSettingsRow::removeShortcutActionName()
{
    return strings::text("Remove Shortcut");
}

QColor SnippetShortcutSettingsRow::warningColor(const QPalette &palette)
{
    return panel::isDark(palette) ? QColor(0xff, 0x8a, 0x82) : QColor(0xc4, 0x1e, 0x2a);
}

QSize SnippetShortcutSettingsRow::buttonsSize() const
{
    if (!m_buttonsSize)
        m_buttonsSize = shortcutRowButtonsSize(font(), style());
    return *m_buttonsSize;
}

QSize SnippetShortcutSettingsRow::sizeHint() const
{
    if (m_sizeHint)
        return *m_sizeHint;
    const QMargins margins = contentsMargins();
    const int texts = fontMetrics().height() + kShortcutRowLineSpacing + QFontMetrics(captionFontOf(font())).height();
    const int height = qMax(texts, buttonsSize().height());
    const int width = fontMetrics().averageCharWidth() * 24 + buttonsSize().width() +
                      fontMetrics().horizontalAdvance(m_combination) + 2 * kShortcutRowSpacing;
    m_sizeHint = QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
    return *m_sizeHint;
}

QSize SnippetShortcutSettingsRow::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return {hint.width() - fontMetrics().averageCharWidth() * 20, hint.height()};
}

SnippetShortcutSettingsRow::Geometry SnippetShortcutSettingsRow::geometry() const
{
    Geometry parts;
    const QRect area = contentsRect();
    const QFontMetrics body = fontMetrics();
    const QFontMetrics caption(captionFontOf(font()));
    // From the trailing edge: the combination at its natural width, then the buttons' room.
    const int combinationWidth = body.horizontalAdvance(m_combination);
    parts.combination = QRect(area.right() + 1 - combinationWidth, area.top(), combinationWidth, area.height());
    const QSize buttons = buttonsSize();
    const int buttonsRight = parts.combination.left() - (combinationWidth > 0 ? kShortcutRowSpacing : 0);
    parts.buttons = QRect(buttonsRight - buttons.width(), area.top() + (area.height() - buttons.height()) / 2,
                          buttons.width(), buttons.height());
    // The texts take what is left, centred as a block.
    const int textsRight = parts.buttons.left() - kShortcutRowSpacing;
    const int textsHeight = body.height() + kShortcutRowLineSpacing + caption.height();
    const int top = area.top() + (area.height() - textsHeight) / 2;
    const int lockSize = qMax(panel::kLeastReadablePixels, caption.height() - 3);
    const int available = qMax(0, textsRight - area.left());
    const int lockRoom = isLockShown() ? lockSize + kShortcutRowTitleSpacing : 0;
    const int titleWidth = qMax(0, qMin(body.horizontalAdvance(m_title) + 1, available - lockRoom));
    parts.title = QRect(area.left(), top, titleWidth, body.height());
    if (isLockShown())
        parts.lock = QRect(parts.title.right() + 1 + kShortcutRowTitleSpacing, top + (body.height() - lockSize) / 2,
                           lockSize, lockSize);
    const int captionTop = top + body.height() + kShortcutRowLineSpacing;
    const int actionWidth = qMin(caption.horizontalAdvance(actionText()) + 1, available);
    parts.action = QRect(area.left(), captionTop, actionWidth, caption.height());
    if (m_isTaken) {
        const int left = parts.action.right() + 1 + kShortcutRowTitleSpacing;
        parts.taken =
            QRect(left, captionTop, qMax(0, qMin(caption.horizontalAdvance(takenMarkerText()) + 1, textsRight - left)),
                  caption.height());
    }
    return parts;
}

bool SnippetShortcutSettingsRow::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        if (!m_isHovered) {
            m_isHovered = true;
            showButtons();
        }
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        if (m_isHovered) {
            m_isHovered = false;
            showButtons();
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        showButtons();
        break;
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

bool SnippetShortcutSettingsRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched && (watched == m_edit || watched == m_remove) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        showButtons();
    return QWidget::eventFilter(watched, event);
}

void SnippetShortcutSettingsRow::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && event->modifiers() == Qt::NoModifier && focusedControl() == Control::row && !m_isRemoving) {
        edit();
        event->accept();
        return;
    }
    // Left to the window (a default button, say).
    event->ignore();
}

void SnippetShortcutSettingsRow::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    edit();
}

void SnippetShortcutSettingsRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Geometry parts = geometry();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QPalette shown = palette();
    const QColor text = shown.color(group, QPalette::WindowText);
    const QColor secondary =
        isEnabled() ? appearance::secondaryTextColor(shown) : shown.color(QPalette::Disabled, QPalette::WindowText);

    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(parts.title, int(Qt::AlignLeft | Qt::AlignVCenter),
                     fontMetrics().elidedText(m_title, Qt::ElideRight, parts.title.width()));
    if (isLockShown()) {
        const QPixmap lock =
            panel::symbolPixmap(QStringLiteral("lock.fill"), parts.lock.width(), secondary, devicePixelRatioF());
        painter.drawPixmap(parts.lock, lock);
    }
    painter.setPen(secondary);
    painter.drawText(parts.combination, int(Qt::AlignRight | Qt::AlignVCenter), m_combination);

    const QFont caption = captionFontOf(font());
    const QFontMetrics captionMetrics(caption);
    painter.setFont(caption);
    painter.drawText(parts.action, int(Qt::AlignLeft | Qt::AlignVCenter),
                     captionMetrics.elidedText(actionText(), Qt::ElideRight, parts.action.width()));
    if (m_isTaken && parts.taken.width() > 0) {
        painter.setPen(isEnabled() ? warningColor(shown) : secondary);
        painter.drawText(parts.taken, int(Qt::AlignLeft | Qt::AlignVCenter),
                         captionMetrics.elidedText(takenMarkerText(), Qt::ElideRight, parts.taken.width()));
    }
}

void SnippetShortcutSettingsRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void SnippetShortcutSettingsRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange) {
        m_buttonsSize.reset();
        m_sizeHint.reset();
        updateGeometry();
        placeButtons();
    }
}

void SnippetShortcutSettingsRow::showSnippet()
{
    const QString &title = m_snippet.title();
    m_title = oneLineTitle(title);
    m_combination = m_snippet.shortcut ? shortcutDisplayText(m_snippet.shortcut->keyCode, m_snippet.shortcut->modifiers)
                                       : QString();
    m_sizeHint.reset();
    if (m_edit) {
        m_edit->setAccessibleName(strings::text("Edit ") + title);
        m_remove->setAccessibleName(strings::text("Remove shortcut for ") + title);
    }
    updateGeometry();
    placeButtons();
    update();
}

void SnippetShortcutSettingsRow::showButtons()
{
    // Hidden, the pair lets the pointer through to the row; it is made when it first shows.
    const bool shown = m_isHovered || focusedControl().has_value();
    if (shown == areButtonsShown())
        return;
    if (shown)
        buttons();
    m_buttons->setVisible(shown);
}

void SnippetShortcutSettingsRow::placeButtons()
{
    if (m_buttons)
        m_buttons->setGeometry(geometry().buttons);
}

} // namespace lumetra
