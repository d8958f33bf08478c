#pragma once
// The preview of a link: a card naming the link by its host and path that opens it when clicked
// anywhere, and below it the complete address as selectable text in a scrolling area. The card
// only emits `openRequested`; opening (and deciding which schemes may be opened) is the caller's business.
//
// Threading: GUI thread only.
#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

class QLabel;
class QTextEdit;

namespace lumetra {

// The card's texts for a URL. Pure.
struct ClipboardLinkTitles {
    // The host in its percent-encoded form; else the scheme in capitals; else "Link".
    QString title;
    // The percent-decoded path; empty when it is empty or "/".
    QString subtitle;
    // "Open " followed by the full address: the tooltip and the accessible name.
    QString openLabel;

    static ClipboardLinkTitles of(const QUrl &url);
};

// `text` laid out in `font` at `width`, shortened in the middle (with an ellipsis) until it takes
// at most `maxLines` lines. Pure layout; GUI thread (fonts).
QString elideMiddleToLines(const QString &text, const QFont &font, int width, int maxLines);

// The clickable card.
class ClipboardLinkCard : public QAbstractButton {
    Q_OBJECT
public:
    explicit ClipboardLinkCard(const ClipboardLinkTitles &titles, QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    // The background's opacity: 0.8 while the pointer is over the card, 0.4 otherwise.
    qreal backgroundOpacity() const { return m_hovered ? 0.8 : 0.4; }
    // The texts as drawn at the current width.
    QString shownTitle() const;
    QString shownSubtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    struct Layout;
    Layout layoutFor(int width) const;

    ClipboardLinkTitles m_titles;
    bool m_hovered = false;
};

class ClipboardLinkPreview : public QWidget {
    Q_OBJECT
public:
    explicit ClipboardLinkPreview(QUrl url, QWidget *parent = nullptr);

    const QUrl &url() const { return m_url; }
    ClipboardLinkCard *card() const { return m_card; }
    QTextEdit *addressView() const { return m_address; }

Q_SIGNALS:
    // The card was clicked: the link should open.
    void openRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QUrl m_url;
    ClipboardLinkCard *m_card = nullptr;
    QLabel *m_caption = nullptr;
    QTextEdit *m_address = nullptr;
};

} // namespace lumetra
