#pragma once
// Stand-in for the clipboard panel's content, until the panel brings its view: a plain widget, hosted
// by the panel window, that shows the storage state (preparing; unavailable with the failure's sentence and Retry) or,
// once the storage is ready, the titles of the newest history entries from the clipboard model's
// search. Escape asks the model to dismiss the panel. No item actions.
//
// Threading: GUI thread only.
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;

namespace lumetra {

class ClipboardModel;

class ClipboardPanelContent : public QWidget {
    Q_OBJECT

public:
    // How many of the newest entries it lists.
    static constexpr int listedEntries = 20;

    // Follows `model`, which must outlive the content.
    explicit ClipboardPanelContent(ClipboardModel *model, QWidget *parent = nullptr);

    // The titles listed now (for tests and screenshots).
    QStringList listedTitles() const;
    // The sentence shown while the storage is unavailable.
    QString failureText() const;
    QPushButton *retryButton() const { return m_retry; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showStorageState();
    void showResults();

    ClipboardModel *const m_model;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_preparing = nullptr;
    QWidget *m_unavailable = nullptr;
    QLabel *m_failure = nullptr;
    QPushButton *m_retry = nullptr;
    QListWidget *m_list = nullptr;
};

} // namespace lumetra
