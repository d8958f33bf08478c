#pragma once
// The About window: the application icon, name and version, and one centred line of links: the
// terms page, the privacy page and, when the notices file is installed, the acknowledgements. A
// link whose address is empty or invalid is left out. One window at a time; asking again brings it
// forward. GUI thread only.
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

class QLabel;

namespace lumetra {

struct AboutLink {
    QString title;
    QUrl url;
    bool operator==(const AboutLink &) const = default;
};

// The links in order: "Terms", "Privacy", then "Acknowledgements" with the file URL of the notices
// file when `noticesPath` names an existing file. An address counts when it is a valid http(s)
// URL with a host.
QList<AboutLink> aboutLinks(const QString &termsAddress, const QString &privacyAddress, const QString &noticesPath);
// The credits line as rich text: the links separated by "   ·   ", which carries no link.
QString aboutCreditsHtml(const QList<AboutLink> &links);

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    AboutDialog(const QList<AboutLink> &links, const QString &version, QWidget *parent = nullptr);

    QLabel *credits() const { return m_credits; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void styleCredits();

    QLabel *m_credits;
};

// Shows the About window with the links and version of the build settings, or raises the open one.
// Returns it.
AboutDialog *showAboutPanel();

} // namespace lumetra
