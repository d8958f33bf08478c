#pragma once
// The bar under the detail pane's preview. From top to bottom: a snippet's linked files; one line
// describing the clip (its kind, where it came from, a short summary) ending in the Clip Info
// button; a divider; and the buttons: Lock for an unlocked secure clip, Save Snippet for a history
// item, the content action of the clip's kind (Reveal, Open or Save) when there is room for it, and
// More Actions with the clip's whole action menu.
//
// The footer performs nothing: every button and menu row emits its action (`actionTriggered`). The
// Clip Info button only sends `info`; the card opens while the owner's `isInfoPresented` is true,
// and the user's dismissal of the card is told by `infoDismissed`. Shortcut texts only show the
// keys the panel's own bindings handle; the footer registers none.
//
// The clip's metadata is computed on the pool for the preview shown (one computation at a time, a
// new preview cancels the old one) and shown only while that preview is still the one shown; a
// locked clip computes nothing and is described from its record.
//
// Threading: GUI thread only; the metadata is computed on the services' pool.
#include "app/clipboard/ClipboardActionListView.h"
#include "app/detail/ClipboardDetailServices.h"
#include "app/detail/ClipboardMetadata.h"
#include "app/items/ClipboardItemAction.h"
#include "app/items/ClipboardListItem.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace lumetra {

class ClipboardInfoView;
class FittingView;
class SnippetFileSummary;

namespace detail {
class ElidedLabel;
}

// What the footer shows, as its owner (the detail pane) gives it.
struct ClipboardDetailFooterInputs {
    explicit ClipboardDetailFooterInputs(ClipboardEntryDetails item) : item(std::move(item)) {}

    // The clip as the pane shows it (a secure clip's unlocked details when they are at hand; no items
    // while it is locked).
    ClipboardEntryDetails item;
    // The application the clip came from.
    std::optional<SourceApp> sourceApp;
    bool isLocked = false;
    // The selected list row; its list metadata gives counts and capabilities without content.
    std::optional<ClipboardListItem> listItem;
    // The details the Clip Info card shows; absent: `item`.
    std::optional<ClipboardEntryDetails> infoItem;
    // Whether the menu's Secure Item switch may be used.
    bool canChangeProtection = false;
    // Whether the Clip Info card is open (the owner's state).
    bool isInfoPresented = false;

    bool operator==(const ClipboardDetailFooterInputs &) const = default;
};

// One button of the row (Save Snippet or the content action).
struct ClipboardFooterButton {
    ClipboardItemAction action;
    QString symbol;
    QString title;
    QString shortcutText; // empty when the action has no shortcut
    QString help;
    QString accessibleName;

    bool operator==(const ClipboardFooterButton &) const = default;
};

// One arrangement of the button row: the full row, then (history items only) the compact one.
struct ClipboardFooterAlternative {
    bool isCompact = false;
    // The buttons before More Actions, in order.
    QList<ClipboardFooterButton> buttons;
    // More Actions' menu (its handler is the footer's).
    ClipboardActionListView menu;

    bool operator==(const ClipboardFooterAlternative &other) const;
};

// Everything the footer decides from its inputs and the metadata it computed. Pure.
struct ClipboardFooterPlan {
    bool isSnippet = false;
    bool showsLinkedFiles = false;
    bool showsLock = false;
    // The metadata shown: the record's for a locked clip, else the computed one for this preview.
    std::optional<ClipboardMetadata> metadata;
    QString kind;
    std::optional<QString> source; // the source's name, or the record's bundle identifier
    QString summary;
    QString toolTip; // of the whole description line
    qint64 rowCount = 1;
    std::optional<ClipboardItemAction> contentAction;
    QList<ClipboardFooterAlternative> alternatives;

    using Loaded = std::optional<std::pair<ClipboardPreview, ClipboardMetadata>>;
    static ClipboardFooterPlan make(const ClipboardDetailFooterInputs &inputs, const Loaded &loaded);

    // The content action of a kind and its symbol; none for unknown content.
    static std::optional<ClipboardItemAction> contentActionFor(ClipboardPreviewKind kind);
    static QString symbolFor(ClipboardItemAction contentAction);
    // The content action's button title for a row count ("Reveal", "Open First", "Save…").
    static QString contentTitle(ClipboardItemAction contentAction, qint64 rowCount);
};

class ClipboardDetailFooter : public QWidget {
    Q_OBJECT
public:
    using Inputs = ClipboardDetailFooterInputs;

    explicit ClipboardDetailFooter(ClipboardDetailServices services, QWidget *parent = nullptr);
    ~ClipboardDetailFooter() override;

    void setInputs(const Inputs &inputs);
    const std::optional<Inputs> &inputs() const { return m_inputs; }

    // What is shown, for tests and screenshots.
    const ClipboardFooterPlan &plan() const { return m_plan; }
    const ClipboardFooterPlan::Loaded &loadedMetadata() const { return m_loaded; }
    FittingView *buttonRow() const { return m_fitting; }
    QPushButton *lockButton() const { return m_lock; }
    QToolButton *infoButton() const { return m_info; }
    // The colour the Clip Info symbol is drawn in.
    QColor infoTint() const { return m_infoTint; }
    ClipboardInfoView *infoView() const;
    SnippetFileSummary *linkedFiles() const { return m_linkedFiles; }
    QWidget *descriptionLine() const { return m_line; }
    QString kindText() const;
    QString sourceText() const; // empty when hidden
    QString summaryText() const;
    bool isComputingMetadata() const { return m_computing; }

Q_SIGNALS:
    // A button or menu row was chosen.
    void actionTriggered(lumetra::ClipboardItemAction action);
    // The user dismissed the Clip Info card while it was presented.
    void infoDismissed();
    // A computed metadata was stored.
    void metadataLoaded();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void rebuildButtons();
    // The info symbol in the accent colour while its card is shown, else the secondary colour;
    // drawn again only when that colour changes, unless `redraw` (a new palette or pixel ratio).
    void tintInfoSymbol(bool redraw = false);
    void restyle();
    void updateInfoPresentation();
    void startMetadataLoad();
    QCoro::Task<> computeMetadata(ClipboardPreview preview, CancellationToken token);
    void send(ClipboardItemAction action);

    ClipboardDetailServices m_services;
    CancellationSource m_lifetime;
    CancellationSource m_load;
    bool m_computing = false;

    std::optional<Inputs> m_inputs;
    ClipboardFooterPlan::Loaded m_loaded;
    ClipboardFooterPlan m_plan;
    QList<ClipboardFooterAlternative> m_builtAlternatives;
    bool m_hasBuiltRow = false;
    bool m_closingInfo = false;
    QColor m_infoTint;

    SnippetFileSummary *m_linkedFiles = nullptr;
    QWidget *m_line = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_dot = nullptr;
    detail::ElidedLabel *m_source = nullptr;
    detail::ElidedLabel *m_summary = nullptr;
    QToolButton *m_info = nullptr;
    QFrame *m_divider = nullptr;
    QPushButton *m_lock = nullptr;
    FittingView *m_fitting = nullptr;
    QPointer<ClipboardInfoView> m_infoView;
};

} // namespace lumetra
