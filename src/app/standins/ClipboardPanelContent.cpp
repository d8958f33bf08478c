/*
 * Shows one of three stacked pages: a preparing label, a failure sentence with Retry, or the list
 * of history titles. The model's signals drive it: the storage state picks the page, while the
 * search's items fill the list whichever page is in front. Retry and Escape change nothing here;
 * they go out through the callbacks set on the model.
 */
#include "app/standins/ClipboardPanelContent.h"

#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/shell/InterfaceStrings.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace lumetra {

ClipboardPanelContent::ClipboardPanelContent(ClipboardModel *model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // It takes the keyboard (for Escape) when the window does.
    setFocusPolicy(Qt::StrongFocus);
    auto *frame = new QVBoxLayout(this);
    // Clear of the panel's rounded corners.
    frame->setContentsMargins(16, 16, 16, 16);
    // Made without a parent because the widget already has its top-level layout; addLayout hands
    // it over, and the pages added later become children of this widget.
    m_pages = new QStackedLayout;
    frame->addLayout(m_pages);

    m_preparing = new QWidget;
    auto *preparing = new QVBoxLayout(m_preparing);
    auto *preparingLabel = new QLabel(strings::text("Opening clipboard history…"));
    preparingLabel->setAlignment(Qt::AlignCenter);
    preparing->addWidget(preparingLabel);
    m_pages->addWidget(m_preparing);

    m_unavailable = new QWidget;
    auto *unavailable = new QVBoxLayout(m_unavailable);
    // This stretch and the one after the button share the spare height, which centres the block
    // vertically.
    unavailable->addStretch();
    m_failure = new QLabel;
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    unavailable->addWidget(m_failure);
    // The sentence and its button read as one block with room between them.
    unavailable->addSpacing(12);
    m_retry = new QPushButton(strings::interface("Retry"));
    m_retry->setDefault(true);
    unavailable->addWidget(m_retry, 0, Qt::AlignHCenter);
    unavailable->addStretch();
    m_pages->addWidget(m_unavailable);

    m_list = new QListWidget;
    m_list->setSpacing(3);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the keyboard focus off the list, so that Escape goes to keyPressEvent here.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_pages->addWidget(m_list);

    // The callback is looked up at each click, so it may be set after this widget is made. Calling
    // an empty std::function would throw, hence the test.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_model->onRetryStorage())
            m_model->onRetryStorage()();
    });
    connect(m_model, &ClipboardModel::storageLifecycleChanged, this, &ClipboardPanelContent::showStorageState);
    connect(m_model->search(), &ClipboardSearchModel::itemsChanged, this, &ClipboardPanelContent::showResults);
    // The signals report later changes only, so the present state and results are shown once by
    // hand.
    showStorageState();
    showResults();
}

QStringList ClipboardPanelContent::listedTitles() const
{
    QStringList titles;
    for (int row = 0; row < m_list->count(); ++row)
        titles.append(m_list->item(row)->text());
    return titles;
}

// Only the unavailable state sets this text, so the last sentence remains after the storage
// becomes ready.
QString ClipboardPanelContent::failureText() const
{
    return m_failure->text();
}

void ClipboardPanelContent::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed even when no dismiss callback is set; with a modifier held it goes to the
    // base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (m_model->onDismiss())
            m_model->onDismiss()();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ClipboardPanelContent::showStorageState()
{
    const ClipboardModel::StorageLifecycle &state = m_model->storageLifecycle();
    switch (state.kind) {
    case ClipboardModel::StorageLifecycle::Kind::preparing:
        m_pages->setCurrentWidget(m_preparing);
        break;
    case ClipboardModel::StorageLifecycle::Kind::unavailable:
        m_failure->setText(state.message);
        m_pages->setCurrentWidget(m_unavailable);
        break;
    case ClipboardModel::StorageLifecycle::Kind::ready:
        m_pages->setCurrentWidget(m_list);
        break;
    }
}

void ClipboardPanelContent::showResults()
{
    // Rebuilt from nothing on each change. Snippets are skipped before counting: with 3 snippets
    // followed by 22 entries, the first 20 entries are listed and the loop stops.
    m_list->clear();
    for (const ClipboardListItem &item : m_model->search()->items()) {
        if (item.isSnippet())
            continue;
        m_list->addItem(item.title());
        if (m_list->count() == listedEntries)
            break;
    }
}

} // namespace lumetra
