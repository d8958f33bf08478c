/*
 * Lays out settings as titled groups of rows in a scrolling column. A form creates its sections
 * and keeps them above a trailing stretch; a section stacks an optional header, a painted box of
 * rows and optional footers. Rows and header or footer widgets passed in become children of the
 * section, which deletes them when they are replaced, cleared or destroyed with it. Label styling
 * is redone whenever the section's palette or font changes.
 */
#include "app/settings/SettingsSection.h"

#include "app/ui/InterfaceStyle.h"
#include "app/ui/PanelStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

namespace lumetra {

namespace {

constexpr int kSectionBoxRadius = 8;
constexpr int kSectionRowMargin = 10;

// The rounded box of a section: filled with the palette's base colour, edged with the separator.
class SettingsSectionBox : public QFrame {
public:
    explicit SettingsSectionBox(QWidget *parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(panel::separatorColor(palette()), 1));
        painter.setBrush(palette().color(QPalette::Base));
        // Half a pixel in on each side centres the 1 px pen on whole pixels, so the edge stays
        // sharp and is not clipped by the widget's bounds.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kSectionBoxRadius, kSectionBoxRadius);
    }
};

// The line between two rows.
class SettingsRowSeparator : public QWidget {
public:
    explicit SettingsRowSeparator(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(kSectionRowMargin, 0, -kSectionRowMargin, 0),
                         panel::separatorColor(palette()));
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

// Replaces both the text header and any earlier header widget. The new one must not be null; it
// goes to index 0, above the box.
void SettingsSection::setHeaderWidget(QWidget *header)
{
    delete std::exchange(m_header, nullptr);
    delete std::exchange(m_headerWidget, header);
    header->setParent(this);
    m_layout->insertWidget(0, header);
}

void SettingsSection::setFooter(const QString &footer)
{
    if (footer.isEmpty()) {
        // Removing the label, rather than blanking it, also removes the 6 px gap the layout would
        // keep for it. A later non-empty text makes a new one.
        delete std::exchange(m_footer, nullptr);
        return;
    }
    if (!m_footer) {
        m_footer = new QLabel(this);
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setWordWrap(true);
        m_footer->setContentsMargins(4, 0, 4, 0);
        // Placed by the box's index, so the text stays directly under the box even when a footer
        // widget was added before it.
        m_layout->insertWidget(m_layout->indexOf(m_box) + 1, m_footer);
        // The label did not exist at the last restyle, so it needs its caption look now.
        restyle();
    }
    m_footer->setText(footer);
}

void SettingsSection::setFooterWidget(QWidget *footer)
{
    delete std::exchange(m_footerWidget, footer);
    footer->setParent(this);
    m_layout->addWidget(footer);
}

void SettingsSection::addRow(QWidget *row)
{
    // A separator goes before every row but the first: three rows give five items in the layout.
    if (m_rows->count() > 0)
        m_rows->addWidget(new SettingsRowSeparator(m_box));
    auto *holder = new QWidget(m_box);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(kSectionRowMargin, 8, kSectionRowMargin, 8);
    layout->addWidget(row);
    m_rows->addWidget(holder);
}

// Deleting a holder also deletes the row inside it, so pointers to rows passed to addRow are
// dangling afterwards. The layout ends up empty, and the next row added gets no separator.
void SettingsSection::clearRows()
{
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
    // This stretch takes the spare height so that sections stay at the top. It must remain the
    // last item, because addSection inserts just before it.
    m_sections->addStretch(1);
    m_scroll->setWidget(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->addWidget(m_scroll, 1);
}

SettingsSection *SettingsForm::addSection(const QString &header)
{
    auto *section = new SettingsSection(header, m_scroll->widget());
    // With two sections the count is 3, stretch included, so the third section goes in at index 2.
    m_sections->insertWidget(m_sections->count() - 1, section);
    return section;
}

void SettingsForm::setResetButton(QWidget *button)
{
    button->setParent(this);
    // Added to the outer layout, not the scrolled body, so the button stays in view below the
    // sections while they scroll.
    m_layout->addWidget(button, 0);
}

} // namespace lumetra
