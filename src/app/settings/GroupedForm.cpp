/*
 * Lays out and paints settings as titled sections of rows in rounded boxes. The form stacks its
 * sections; a section stacks header, box and footer in one layout and its rows in a second one
 * inside the box. Every kind of row ends in addRowWidget, which puts in the separators and keeps
 * the count. Box and separators read the palette each time they paint, while the footer caption
 * has to be styled again when the palette or font changes.
 */
#include "app/settings/GroupedForm.h"

#include "app/ui/InterfaceStyle.h"
#include "app/ui/PanelStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int kBoxRadius = 8;
// Shared by the rows and the separator, so that the line starts exactly where the row's content
// does.
constexpr int kRowPaddingX = 12;
constexpr int kRowPaddingY = 8;
constexpr int kCaptionIndent = 4;

// Halfway between the window and the fields: lighter than the window in light and dark palettes,
// and still apart from the check boxes and fields drawn on it.
QColor groupedBoxColor(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    // The mean of each channel, rounded down: 240 and 255 give 247. The result is opaque whatever
    // the alpha of the two colours.
    return QColor((window.red() + base.red()) / 2, (window.green() + base.green()) / 2,
                  (window.blue() + base.blue()) / 2);
}

// The thin line between two rows.
class GroupedRowSeparator : public QWidget {
public:
    explicit GroupedRowSeparator(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Only the left edge is moved in: in a box 400 wide the line starts at 12 and runs 388 to
        // the right edge.
        painter.fillRect(rect().adjusted(kRowPaddingX, 0, 0, 0), panel::separatorColor(palette()));
    }
};

} // namespace

GroupedFormBox::GroupedFormBox(QWidget *parent) : QFrame(parent)
{
    // The frame is drawn wholly in paintEvent, which does not call the base class.
    setFrameShape(QFrame::NoFrame);
}

void GroupedFormBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(panel::separatorColor(palette()), 1));
    painter.setBrush(groupedBoxColor(palette()));
    // A pen one unit wide is centred on its path. Moved in by half a unit, the outline of a box
    // 100 wide runs from 0.5 to 99.5 and fills whole pixels; on the bare rectangle its outer half
    // would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBoxRadius, kBoxRadius);
}

GroupedFormSection::GroupedFormSection(const QString &header, QWidget *parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // With an empty header no label is made and header() returns null.
    if (!header.isEmpty()) {
        m_header = new QLabel(header, this);
        m_header->setTextFormat(Qt::PlainText);
        m_header->setFont(panel::styleFont(panel::TextStyle::headline));
        m_header->setContentsMargins(kCaptionIndent, 0, 0, 0);
        m_layout->addWidget(m_header);
    }
    m_box = new GroupedFormBox(this);
    m_rowsLayout = new QVBoxLayout(m_box);
    // The small margin above and below keeps rows off the rounded outline; the sides stay at zero
    // so that separators can reach the edge.
    m_rowsLayout->setContentsMargins(0, 2, 0, 2);
    m_rowsLayout->setSpacing(0);
    m_layout->addWidget(m_box);
}

void GroupedFormSection::addRowWidget(QWidget *row)
{
    // The line goes in before each row but the first, so none trails after the last. Three rows
    // put five widgets in the layout while m_rows is 3, which is why rows are counted separately.
    if (m_rows > 0)
        m_rowsLayout->addWidget(new GroupedRowSeparator(m_box));
    m_rowsLayout->addWidget(row);
    ++m_rows;
}

void GroupedFormSection::addRow(QWidget *content)
{
    auto *row = new QWidget(m_box);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPaddingX, kRowPaddingY, kRowPaddingX, kRowPaddingY);
    // The stretch lets the content take the full width between the paddings.
    layout->addWidget(content, 1);
    addRowWidget(row);
}

QLabel *GroupedFormSection::addRow(const QString &label, QWidget *content)
{
    return addLabelledRow(label, content, false);
}

QLabel *GroupedFormSection::addValueRow(const QString &label, QLabel *value)
{
    // Wrapping needs a width to wrap in, so the value goes in as filling content.
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return addLabelledRow(label, value, true);
}

QLabel *GroupedFormSection::addLabelledRow(const QString &label, QWidget *content, bool fills)
{
    auto *row = new QWidget(m_box);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPaddingX, kRowPaddingY, kRowPaddingX, kRowPaddingY);
    layout->setSpacing(12);
    auto *title = new QLabel(label, row);
    title->setTextFormat(Qt::PlainText);
    title->setBuddy(content);
    // Fixed at its preferred width, the title is not squeezed by a long value; the value wraps
    // instead.
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(title);
    content->setParent(row);
    // Filling content gets all the width left over. Otherwise an empty stretch takes it and pushes
    // the control to the trailing edge at its own size.
    if (fills) {
        layout->addWidget(content, 1);
    } else {
        layout->addStretch(1);
        layout->addWidget(content, 0, Qt::AlignVCenter);
    }
    addRowWidget(row);
    return title;
}

QLabel *GroupedFormSection::setFooter(const QString &text)
{
    // Later calls only replace the text, so a label returned earlier stays the current one.
    if (!m_footer) {
        m_footer = new QLabel(this);
        m_footer->setTextFormat(Qt::PlainText);
        m_footer->setWordWrap(true);
        m_footer->setContentsMargins(kCaptionIndent, 0, kCaptionIndent, 0);
        m_layout->addWidget(m_footer);
        // Styled right away, because changeEvent reacts only to changes that come later.
        styleCaptions();
    }
    m_footer->setText(text);
    return m_footer;
}

// m_footer is not set, so footer() does not return this widget and styleCaptions leaves its look
// to the page. Each call adds one more widget at the end.
void GroupedFormSection::setFooterWidget(QWidget *footer)
{
    footer->setParent(this);
    m_layout->addWidget(footer);
}

void GroupedFormSection::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        styleCaptions();
}

void GroupedFormSection::styleCaptions()
{
    // Change events can arrive before there is a footer.
    if (m_footer)
        appearance::makeCaption(m_footer, palette());
}

GroupedForm::GroupedForm(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(20, 20, 20, 12);
    m_layout->setSpacing(18);
}

GroupedFormSection *GroupedForm::addSection(const QString &header)
{
    auto *section = new GroupedFormSection(header, this);
    m_layout->addWidget(section);
    // The list holds plain pointers and the form is the parent that owns the sections, so a
    // section should live as long as the form.
    m_sections.append(section);
    return section;
}

} // namespace lumetra
