#pragma once
// The embedded preview of one prepared file: an image scaled to the view, the pages of a PDF, the
// beginning of a text file, an HTML page that loads nothing it names, the names in a folder, or a
// card with the file type's icon, the name, size and kind for anything else. The type is chosen by
// the file's content first, then its name.
//
// While it shows a file the view holds that ClipboardPreparedFile, so its temporary copy stays; a
// new file with another URL replaces the preview and releases the old file at once (a load still
// running for it is cancelled), a new file object with the same URL only replaces the holder, and
// taking the view down closes the preview and drops the file. Scoped access to the shown URL is
// started before it is shown and stopped before the next URL's starts or when the view is
// destroyed (without a sandbox the start reports no access, so nothing is held).
//
// Threading: GUI thread. Files are read, decoded and rendered on the given worker pool; only
// scaled images, bounded texts and page images come back. HTML is parsed on the GUI thread.
#include "app/detail/QuickLookLoading.h"
#include "app/tasks/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QPlainTextEdit;
class QLabel;
class QListWidget;
class QScrollArea;
class QTimer;

namespace lumetra {

class ClipboardPreparedFile;
class WorkerPool;

namespace quicklook {
class ImageView;
class PdfPagesView;
class CardView;
class HtmlView;
} // namespace quicklook

class EmbeddedQuickLookPreview : public QWidget {
    Q_OBJECT
public:
    enum class Shown { nothing, loading, image, pdf, text, html, folder, card };

    // Scoped access to a file URL; the default is the platform's (a no-op without a sandbox).
    struct ScopedAccess {
        std::function<bool(const QUrl &)> start;
        std::function<void(const QUrl &)> stop;
    };

    EmbeddedQuickLookPreview(WorkerPool &pool, const CancellationToken &parent, QWidget *parentWidget = nullptr,
                             ScopedAccess access = {});
    // Stops the scoped access still held.
    ~EmbeddedQuickLookPreview() override;

    // Shows `file`: the preview changes only when its URL differs from the one shown. The view
    // then holds `file` in place of the file it held.
    void setFile(std::shared_ptr<ClipboardPreparedFile> file);
    // Closes the preview and drops the file at once; scoped access ends with the view.
    void takeDown();

    const std::shared_ptr<ClipboardPreparedFile> &file() const { return m_file; }
    // The URL under scoped access.
    const std::optional<QUrl> &accessedURL() const { return m_accessedURL; }
    // The URL shown, and how many times the shown URL was set.
    const std::optional<QUrl> &previewItem() const { return m_previewItem; }
    int previewItemChanges() const { return m_previewItemChanges; }

    Shown shown() const { return m_shown; }
    // What the preview shows, for tests and screenshots.
    QImage shownImage() const;
    QString shownText() const;
    bool isTextCut() const;
    QStringList shownNames() const;
    QString cardTitle() const;
    int pdfPageCount() const;
    int renderedPdfPages() const;
    // Whether what it shows is final for its size: no load, image decode or page rendering is
    // under way or due (after a resize), and every PDF page in view is rendered at its width.
    bool isSettled() const;

    QSize sizeHint() const override { return {480, 360}; }

Q_SIGNALS:
    // What is shown changed: a load ended or the preview was closed.
    void shownChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void beginAccessing(const QUrl &url);
    void setPreviewItem(const QUrl &url);
    void showNothing();
    void setShown(Shown shown);
    QSize deviceSize() const;
    void apply(quicklook::LoadedContent content);
    void showCard(const quicklook::CardFacts &facts);
    void requestPdfPages();

    QCoro::Task<> load(QUrl url, QSize deviceSize, CancellationToken token);
    QCoro::Task<> decodeAgain(QString path, QSize deviceSize, CancellationToken token);
    QCoro::Task<> renderPdfPages(std::shared_ptr<quicklook::PdfSource> pdf, QList<int> pages, int width,
                                 CancellationToken token);

    WorkerPool &m_pool;
    CancellationSource m_lifetime;
    CancellationSource m_load;   // the load of the shown URL, and its image re-decodes
    CancellationSource m_render; // the PDF pages being rendered
    ScopedAccess m_access;

    std::shared_ptr<ClipboardPreparedFile> m_file;
    std::optional<QUrl> m_accessedURL;
    std::optional<QUrl> m_previewItem;
    int m_previewItemChanges = 0;
    Shown m_shown = Shown::nothing;
    quicklook::CardFacts m_card;

    QStackedWidget *m_stack = nullptr;
    QWidget *m_blank = nullptr;
    quicklook::ImageView *m_image = nullptr;
    QScrollArea *m_pdfScroll = nullptr;
    quicklook::PdfPagesView *m_pdf = nullptr;
    QWidget *m_textPage = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_textCut = nullptr;
    quicklook::HtmlView *m_html = nullptr;
    QWidget *m_folderPage = nullptr;
    QLabel *m_folderTitle = nullptr;
    QListWidget *m_folder = nullptr;
    quicklook::CardView *m_cardView = nullptr;
    QTimer *m_resizeSettle = nullptr;

    std::shared_ptr<quicklook::PdfSource> m_pdfSource;
    bool m_rendering = false;
    int m_decodes = 0; // image re-decodes under way
};

} // namespace lumetra
