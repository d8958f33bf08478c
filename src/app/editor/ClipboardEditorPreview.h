#pragma once
// The read-only view of the editor form for content the draft does not hold as editable text
// (images, PDFs, files, other data): the entry's first item previewed through the embedded preview
// once a temporary file of it is prepared, the document symbol with the entry's text (at most four
// lines) until then or when no file can be prepared, the entry's linked files, and a caption on what
// the form can still change.
//
// The file is prepared by a task keyed by the first item's preview: another preview takes the
// shown file off screen at once and starts a new load; an equal one keeps the file on screen and
// loads nothing. A result that arrives after its load was cancelled is dropped with its file.
// Loads run while the view is shown.
//
// Threading: GUI thread; files are prepared on the services' worker pool.
#include "app/detail/ClipboardDetailServices.h"
#include "app/tasks/Cancellation.h"
#include "app/tasks/KeyedTask.h"
#include "core/model/ClipboardEntry.h"

#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

class QLabel;

namespace lumetra {

class ClipboardPreparedFile;
class EmbeddedQuickLookPreview;
class SnippetFileSummary;

class ClipboardEditorPreview final : public QWidget {
    Q_OBJECT

public:
    // `services` supplies the pool, the file preparation and the linked-file status.
    explicit ClipboardEditorPreview(ClipboardDetailServices services, QWidget *parent = nullptr);
    ~ClipboardEditorPreview() override;

    void setContent(const ClipboardEntryDetails &content);
    const std::optional<ClipboardEntryDetails> &content() const { return m_content; }

    // The preview of the entry's first item, `unavailable` without items.
    ClipboardItemPreview currentPreview() const;
    // The prepared file shown, when the last load was for the current preview.
    std::shared_ptr<ClipboardPreparedFile> readyFile() const;
    // What is shown, for tests and the screenshots.
    bool showsFile() const;
    QString shownText() const;
    QString captionText() const;
    EmbeddedQuickLookPreview *quickLook() const { return m_quickLook; }
    SnippetFileSummary *fileSummary() const { return m_summary; }
    // How many loads were started.
    int loadStarts() const { return m_load.starts(); }

    // The entry's text as shown under the symbol: its first four lines.
    static QString limitedText(const QString &text);

Q_SIGNALS:
    // A load stored its file.
    void fileLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> load(CancellationToken token);
    void refresh();
    void restyle();

    ClipboardDetailServices m_services;
    CancellationSource m_lifetime;
    std::optional<ClipboardEntryDetails> m_content;
    // The last completed load: the preview it was for and its file.
    std::optional<std::pair<ClipboardItemPreview, std::shared_ptr<ClipboardPreparedFile>>> m_loaded;
    KeyedTask<ClipboardItemPreview> m_load;

    EmbeddedQuickLookPreview *m_quickLook = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_symbol = nullptr;
    QLabel *m_text = nullptr;
    SnippetFileSummary *m_summary = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace lumetra
