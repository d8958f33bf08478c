/*
 * Builds settings pages as a scrolling column of sections, each a rounded box of rows with an
 * optional header and footer. SettingsForm creates the sections and keeps them above a closing
 * stretch. In a section, the labelled variants assemble a row and hand it to the single-widget
 * addRow, which puts it in the box's layout; the box's paint code walks that same layout to draw
 * the separators. Widgets passed in are reparented, so they belong to the section or form and are
 * deleted with it or when replaced.
 */
#include "app/ui/SettingsSection.h"

#include "app/ui/InterfaceStyle.h"
#include "app/ui/PanelStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

namespace lumetra {

namespace {

constexpr int kSectionBoxRadius = 8;
constexpr int kSectionRowMargin = 10;

// The rounded box of a section: filled with the palette's base colour, edged with the separator,
// with a thin line between two rows (drawn here: a widget per line would double the widgets of a
// long list).
class SettingsSectionBox : public QFrame {
public:
    explicit SettingsSectionBox(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor separator = panel::separatorColor(palette());
        painter.setPen(QPen(separator, 1));
        painter.setBrush(palette().color(QPalette::Base));
        // The half-pixel inset centres the 1-pixel pen on whole pixels, so the edge is neither
        // blurred nor cut off by the widget's bounds.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSectionBoxRadius, kSectionBoxRadius);
        painter.setRenderHint(QPainter::Antialiasing, false);
        const QLayout *rows = layout();
        // Starts at the second row because each line sits on the top edge of its row: three rows
        // get two lines. A box without a layout gets none.
        for (int index = 1; rows && index < rows->count(); ++index) {
            const QWidget *row = rows->itemAt(index)->widget();
            if (!row || !row->isVisible() || row->geometry().bottom() < 0)
                continue;
            const int y = row->geometry().top();
            // Inset by the row margin on both sides: a box 300 wide gets a line of 280 starting at
            // 10.
            painter.fillRect(QRect(kSectionRowMargin, y, width() - 2 * kSectionRowMargin, 1), separator);
        }
    }
};

} // namespace

SettingsSection::SettingsSection(const QString &header, QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_box(new SettingsSectionBox(this)),
      m_rows(new QVBoxLayout(m_box))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    if (!header.isEmpty()) {
        m_header = new QLabel(header, this);
        m_header->setTextFormat(Qt::PlainText);
        m_header->setContentsMargins(4, 0, 4, 0);
        m_layout->addWidget(m_header);
    }
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_layout->addWidget(m_box);
    restyle();
}

void SettingsSection::setHeaderWidget(QWidget *header)
{
    // The label goes first because after setHeader it is a child of m_headerWidget; deleting that
    // widget first would leave m_header dangling. The new header must not be null, as it is used
    // right below.
    delete std::exchange(m_header, nullptr);
    delete std::exchange(m_headerWidget, header);
    header->setParent(this);
    m_layout->insertWidget(0, header);
}

void SettingsSection::setHeader(const QString &title, QWidget *trailing)
{
    auto *header = new QWidget;
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(4, 0, 0, 0);
    auto *label = new QLabel(title, header);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    setHeaderWidget(header);
    // Stored after setHeaderWidget, which clears m_header. restyle then finds the label and makes
    // it bold, whereas a header passed straight to setHeaderWidget keeps its own font.
    m_header = label;
    restyle();
}

void SettingsSection::setFooter(const QString &footer)
{
    if (footer.isEmpty()) {
        // Deleting the label also takes it out of the layout, and the null pointer lets a later
        // call create a new one.
        delete std::exchange(m_footer, nullptr);
        return;
    }
    if (!m_footer) {
        m_footer = new QLabel(this);
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setWordWrap(true);
        m_footer->setContentsMargins(4, 0, 4, 0);
        // Placed directly below the box, and so above a footer widget, whichever of the two was
        // set first.
        m_layout->insertWidget(m_layout->indexOf(m_box) + 1, m_footer);
        restyle();
    }
    m_footer->setText(footer);
}

void SettingsSection::setFooterWidget(QWidget *footer)
{
    // Replaces and deletes an earlier footer widget; the text footer is separate and stays. The
    // new one must not be null.
    delete std::exchange(m_footerWidget, footer);
    footer->setParent(this);
    m_layout->addWidget(footer);
}

void SettingsSection::addRow(QWidget *row)
{
    // A check box or button draws itself at its own edge whatever its margins say: it goes into a
    // row of its own, whose margins inset it like any other row.
    if (qobject_cast<QAbstractButton *>(row)) {
        auto *holder = new QWidget;
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(row);
        row = holder;
    }
    row->setParent(m_box);
    // The row's own margins inset it in the box; the line above it is drawn by the box.
    row->setContentsMargins(kSectionRowMargin, 8, kSectionRowMargin, 8);
    m_rows->addWidget(row);
}

QLabel *SettingsSection::addRow(const QString &label, QWidget *content)
{
    return addLabelledRow(label, content, false);
}

QLabel *SettingsSection::addValueRow(const QString &label, QLabel *value)
{
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return addLabelledRow(label, value, true);
}

QLabel *SettingsSection::addLabelledRow(const QString &label, QWidget *content, bool fills)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *title = new QLabel(label, row);
    title->setTextFormat(Qt::PlainText);
    title->setBuddy(content);
    // The title keeps the width of its text, so spare width goes to the content or the stretch.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(title);
    content->setParent(row);
    // A filling content gets all the remaining width, which gives a wrapping value room to break
    // its lines. Other content keeps its own size and is pushed to the right edge by the stretch.
    if (fills) {
        layout->addWidget(content, 1);
    } else {
        layout->addStretch(1);
        layout->addWidget(content, 0, Qt::AlignVCenter);
    }
    // The finished row is a plain QWidget, so it goes into the box without a further holder.
    addRow(row);
    return title;
}

int SettingsSection::rowCount() const
{
    // Counts layout items, so hidden rows are included.
    return m_rows->count();
}

void SettingsSection::clearRows()
{
    // takeAt hands over the layout item but not the widget in it, so both are deleted; it returns
    // null once the layout is empty, which ends the loop. Title labels and contents go with their
    // rows, so pointers to them must not be used afterwards.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void SettingsSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

void SettingsSection::restyle()
{
    if (m_header) {
        QFont font = m_header->font();
        font.setBold(true);
        m_header->setFont(font);
    }
    if (m_footer)
        appearance::makeCaption(m_footer, palette());
}

SettingsForm::SettingsForm(QWidget *parent)
    : QWidget(parent), m_scroll(new QScrollArea(this)), m_sections(nullptr), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto *body = new QWidget;
    m_sections = new QVBoxLayout(body);
    m_sections->setContentsMargins(20, 20, 20, 20);
    m_sections->setSpacing(20);
    // Takes up the spare height below the sections, which keeps them at the top of a tall window.
    m_sections->addStretch(1);
    m_scroll->setWidget(body);
    // The body follows the width of the viewport, which matters because the horizontal scroll bar
    // is turned off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->addWidget(m_scroll, 1);
}

SettingsSection *SettingsForm::addSection(const QString &header)
{
    auto *section = new SettingsSection(header, m_scroll->widget());
    // Inserts before the closing stretch: the first section goes in at index 0, the second at 1,
    // so they appear in the order of the calls.
    m_sections->insertWidget(m_sections->count() - 1, section);
    m_sectionList.append(section);
    return section;
}

void SettingsForm::setResetButton(QWidget *button)
{
    button->setParent(this);
    // Added to the outer layout, below the scroll area, so the button stays in view while the
    // sections scroll.
    m_layout->addWidget(button, 0);
}

} // namespace lumetra
