/*
 * Hosts one preview that fills a plain top-level window. A close can come from the person or from
 * `dismiss`; both take the preview down, and a flag set before the owner's close tells them apart,
 * so only the person's close is announced.
 */
#include "app/panel/ClipboardQuickLookWindow.h"

#include "app/detail/EmbeddedQuickLookPreview.h"
#include "core/store/ClipboardPreparedFile.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

namespace lumetra {

ClipboardQuickLookWindow::ClipboardQuickLookWindow(WorkerPool &pool, const CancellationToken &lifetime, QWidget *parent)
    : QWidget(parent, Qt::Window), m_preview(new EmbeddedQuickLookPreview(pool, lifetime, this))
{
    setObjectName(QStringLiteral("quickLookWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_preview);
    resize(720, 540);
}

QString ClipboardQuickLookWindow::titleFor(const QUrl &url)
{
    // A folder's URL may end in a separator; its name is still the last component.
    return QFileInfo(QDir::cleanPath(url.toLocalFile())).fileName();
}

void ClipboardQuickLookWindow::setFile(std::shared_ptr<ClipboardPreparedFile> file)
{
    // Without a file the window keeps its last title; the preview is still handed the null.
    if (file)
        setWindowTitle(titleFor(file->url()));
    m_preview->setFile(std::move(file));
}

void ClipboardQuickLookWindow::dismiss()
{
    // Set first, because `close` runs `closeEvent` before it returns. It is not set back, so a
    // dismissed window stays silent.
    m_dismissing = true;
    m_preview->takeDown();
    close();
}

void ClipboardQuickLookWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (m_dismissing)
        return;
    // The preview lets go before the signal, as the receiver may dismiss this window from within
    // it.
    m_preview->takeDown();
    Q_EMIT closed();
}

} // namespace lumetra
