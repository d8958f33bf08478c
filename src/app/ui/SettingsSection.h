#pragma once
// The grouped form of the settings pages: SettingsSection is one group (a header, a rounded box
// whose rows are parted by thin lines, and an optional footer below the box in the caption style),
// and SettingsForm is the page body: the sections one below the other in a scroll area, with the
// page's "Restore Defaults" pinned below it when the page has one. Colours follow the palette.
//
// Threading: GUI thread only.
#include <QFrame>
#include <QList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace lumetra {

class SettingsSection : public QWidget {
    Q_OBJECT
public:
    // A header text; an empty one shows no header.
    explicit SettingsSection(const QString &header, QWidget *parent = nullptr);

    // A header of the owner's making in place of the text (for a header with a button).
    void setHeaderWidget(QWidget *header);
    // A header row in place of the text: `title` in bold at the leading edge (it becomes the
    // headerLabel) and `trailing` (a button, say; none when null) at the trailing edge.
    void setHeader(const QString &title, QWidget *trailing);
    // The footer below the box, as plain text that wraps; an empty text removes it.
    void setFooter(const QString &footer);
    // A widget below the box in place of a footer text (a button at the trailing edge, say).
    void setFooterWidget(QWidget *footer);
    // Adds a row to the box, below a thin line when it is not the first.
    void addRow(QWidget *row);
    // A row with `label` at the leading edge and `content` at the trailing edge; returns the label,
    // which is the content's buddy.
    QLabel *addRow(const QString &label, QWidget *content);
    // A row with `label` at the leading edge and `value` filling the rest, its text at the trailing
    // edge and wrapped when long; returns the label.
    QLabel *addValueRow(const QString &label, QLabel *value);
    int rowCount() const;
    // Removes every row (their widgets are deleted).
    void clearRows();

    QLabel *headerLabel() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }
    QWidget *box() const { return m_box; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    QLabel *addLabelledRow(const QString &label, QWidget *content, bool fills);

    QVBoxLayout *m_layout;
    QLabel *m_header = nullptr;
    QWidget *m_headerWidget = nullptr;
    QFrame *m_box;
    QVBoxLayout *m_rows;
    QLabel *m_footer = nullptr;
    QWidget *m_footerWidget = nullptr;
};

class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    // A new section at the end; without a header when `header` is empty.
    SettingsSection *addSection(const QString &header = {});
    const QList<SettingsSection *> &sections() const { return m_sectionList; }
    // Pins `button` (the page's SettingsResetButton) below the scrolling sections.
    void setResetButton(QWidget *button);
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    QScrollArea *m_scroll;
    QVBoxLayout *m_sections;
    QVBoxLayout *m_layout;
    QList<SettingsSection *> m_sectionList;
};

} // namespace lumetra
