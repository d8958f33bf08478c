#pragma once
// The grouped form the settings pages are drawn in: sections one under another, each an optional
// header, a framed box of rows (a row across the box, or a label at the leading edge with its
// control at the trailing edge; thin lines between rows) and an optional footer under the box (a
// secondary caption, or a widget of the page's own). Captions follow palette changes.
//
// Threading: GUI thread only.
#include <QFrame>
#include <QList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace lumetra {

// The rounded box that holds a section's rows.
class GroupedFormBox : public QFrame {
    Q_OBJECT
public:
    explicit GroupedFormBox(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class GroupedFormSection : public QWidget {
    Q_OBJECT
public:
    // Without a header when `header` is empty.
    explicit GroupedFormSection(const QString &header, QWidget *parent = nullptr);

    QLabel *header() const { return m_header; }
    GroupedFormBox *box() const { return m_box; }
    QLabel *footer() const { return m_footer; }
    int rowCount() const { return m_rows; }

    // A row across the box.
    void addRow(QWidget *content);
    // A row with `label` at the leading edge and `content` at the trailing edge; returns the label,
    // which is the content's buddy.
    QLabel *addRow(const QString &label, QWidget *content);
    // A row with `label` at the leading edge and `value` filling the rest, its text at the trailing
    // edge and wrapped when long; returns the label.
    QLabel *addValueRow(const QString &label, QLabel *value);
    // The caption under the box (made at the first call); returns it.
    QLabel *setFooter(const QString &text);
    // A widget of the page's own under the box, in the caption's place.
    void setFooterWidget(QWidget *footer);

protected:
    void changeEvent(QEvent *event) override;

private:
    void addRowWidget(QWidget *row);
    QLabel *addLabelledRow(const QString &label, QWidget *content, bool fills);
    void styleCaptions();

    QLabel *m_header = nullptr;
    GroupedFormBox *m_box = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_footer = nullptr;
    int m_rows = 0;
};

class GroupedForm : public QWidget {
    Q_OBJECT
public:
    explicit GroupedForm(QWidget *parent = nullptr);

    // A new section at the end.
    GroupedFormSection *addSection(const QString &header = {});
    const QList<GroupedFormSection *> &sections() const { return m_sections; }

private:
    QVBoxLayout *m_layout;
    QList<GroupedFormSection *> m_sections;
};

} // namespace lumetra
