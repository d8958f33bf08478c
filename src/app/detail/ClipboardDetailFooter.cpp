/*
 * Shows a clip's description, its buttons and its info card, and turns clicks into emitted
 * actions. setInputs() and a finished metadata computation both end in refresh(), which derives a
 * whole plan from the inputs and the last loaded metadata, then brings the widgets in line with
 * it. Loading follows visibility: showing the footer starts it, hiding it drops it, and a result
 * is stored with its preview so that it serves that preview alone. The button row is built anew
 * only when its alternatives differ or the look changes.
 */
#include "app/detail/ClipboardDetailFooter.h"

#include "app/detail/ClipboardInfoView.h"
#include "app/detail/ElidedLabel.h"
#include "app/detail/FittingView.h"
#include "app/detail/SnippetFileSummary.h"
#include "app/tasks/RunBlocking.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"
#include "core/model/ClipboardTypingContent.h"
#include "platform/support/Errors.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumetra {

using Action = ClipboardItemAction;

namespace {

// Empty stands for "no shortcut": withShortcut() then leaves out the parentheses and
// FooterRowButton hides its key label.
QString shortcutText(Action action)
{
    const std::optional<KeyboardShortcut> keys = shortcut(action);
    return keys ? keys->displayText() : QString();
}

// A title followed by the action's shortcut in parentheses, when it has one.
QString withShortcut(const QString &title, Action action)
{
    const QString keys = shortcutText(action);
    return keys.isEmpty() ? title : title + QStringLiteral(" (") + keys + QLatin1Char(')');
}

ClipboardFooterButton saveSnippetButton()
{
    return {Action::saveAsSnippet,         QStringLiteral("text.badge.plus"),
            strings::text("Save Snippet"), shortcutText(Action::saveAsSnippet),
            help(Action::saveAsSnippet),   title(Action::saveAsSnippet)};
}

} // namespace

namespace detail {

// A bordered button labelled by a symbol, a title and the action's shortcut text.
class FooterRowButton : public QPushButton {
public:
    // The button's own text and icon stay empty; three child labels in a layout draw the content,
    // so that each part has its own font and colour.
    FooterRowButton(const ClipboardFooterButton &spec, QWidget *parent) : QPushButton(parent), m_spec(spec)
    {
        setObjectName(QStringLiteral("footer-") + toRaw(spec.action));
        setToolTip(spec.help);
        setAccessibleName(spec.accessibleName);
        setFocusPolicy(Qt::TabFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 3, 10, 3);
        row->setSpacing(6);
        m_symbol = new QLabel(this);
        m_title = new QLabel(spec.title, this);
        m_title->setTextFormat(Qt::PlainText);
        m_keys = new QLabel(spec.shortcutText, this);
        m_keys->setVisible(!spec.shortcutText.isEmpty());
        for (QLabel *label : {m_symbol, m_title, m_keys}) {
            // Without this the labels would take the clicks and hovering meant for the button
            // beneath them.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(label, 0, Qt::AlignVCenter);
        }
        restyle();
    }

    const ClipboardFooterButton &spec() const { return m_spec; }
    QString shownTitle() const { return m_title->text(); }

    // QPushButton's own hint knows nothing of the child labels, so the width comes from the
    // layout. The height is the larger of the two, which keeps the button at least as high as the
    // style wants it.
    QSize sizeHint() const override
    {
        const QSize content = layout()->sizeHint();
        return {content.width(), std::max(content.height(), QPushButton::sizeHint().height())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override
    {
        QPushButton::changeEvent(event);
        // The symbol is a pixmap with its colour baked in and the labels hold palettes of their
        // own, so neither follows a new palette by itself. restyle() changes the labels only, so
        // it does not lead back here.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            restyle();
    }

private:
    void restyle()
    {
        const QColor secondary = panel::secondaryLabelColor(palette());
        m_symbol->setPixmap(panel::symbolPixmap(m_spec.symbol, 11, secondary, devicePixelRatioF()));
        m_title->setFont(panel::systemFont(12));
        m_keys->setFont(panel::systemFont(10));
        QPalette titleColours = m_title->palette();
        titleColours.setColor(QPalette::WindowText, panel::primaryLabelColor(palette()));
        m_title->setPalette(titleColours);
        QPalette keyColours = m_keys->palette();
        keyColours.setColor(QPalette::WindowText, secondary);
        m_keys->setPalette(keyColours);
    }

    ClipboardFooterButton m_spec;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_keys = nullptr;
};

} // namespace detail

// Compares the menu by its rows and three of its fields. The action handler is left out:
// rebuildButtons() sets it on a copy, and it has no bearing on what the row shows.
bool ClipboardFooterAlternative::operator==(const ClipboardFooterAlternative &other) const
{
    return isCompact == other.isCompact && buttons == other.buttons && menu.menuItems() == other.menu.menuItems() &&
           menu.itemCount == other.menu.itemCount && menu.isSecure == other.menu.isSecure &&
           menu.canChangeProtection == other.menu.canChangeProtection;
}

// Without an action the plan has no content button: the full row of an unknown history item holds
// just Save Snippet, that of an unknown snippet no button before More Actions.
std::optional<ClipboardItemAction> ClipboardFooterPlan::contentActionFor(ClipboardPreviewKind kind)
{
    switch (kind) {
    case ClipboardPreviewKind::plainText:
    case ClipboardPreviewKind::rtf:
    case ClipboardPreviewKind::rtfd:
    case ClipboardPreviewKind::html:
        return Action::reveal;
    case ClipboardPreviewKind::url:
    case ClipboardPreviewKind::file:
        return Action::openURL;
    case ClipboardPreviewKind::tiff:
    case ClipboardPreviewKind::png:
    case ClipboardPreviewKind::pdf:
        return Action::saveToFile;
    case ClipboardPreviewKind::unknown:
        break;
    }
    return std::nullopt;
}

// Covers the three actions contentActionFor() can return; another action gets an empty name.
QString ClipboardFooterPlan::symbolFor(ClipboardItemAction contentAction)
{
    switch (contentAction) {
    case Action::reveal:
        return QStringLiteral("arrow.up.left.and.arrow.down.right");
    case Action::openURL:
        return QStringLiteral("arrow.up.forward.square");
    case Action::saveToFile:
        return QStringLiteral("square.and.arrow.down");
    default:
        return {};
    }
}

// From two rows on, the title says that the action takes the first: a count of 3 gives "Save
// First…" for an image, a count of 1 or 0 gives "Save…".
QString ClipboardFooterPlan::contentTitle(ClipboardItemAction contentAction, qint64 rowCount)
{
    const bool several = rowCount >= 2;
    switch (contentAction) {
    case Action::reveal:
        return several ? strings::text("Reveal First") : strings::interface("Reveal");
    case Action::openURL:
        return several ? strings::text("Open First") : strings::interface("Open");
    case Action::saveToFile:
        return several ? strings::text("Save First…") : strings::interface("Save") + QStringLiteral("…");
    default:
        return title(contentAction);
    }
}

// Works from its arguments alone, so equal inputs and metadata give an equal plan, on which the
// comparison in rebuildButtons() relies. Where a list row is present its counts and capabilities
// are preferred; otherwise they come from the clip's details.
ClipboardFooterPlan ClipboardFooterPlan::make(const ClipboardDetailFooterInputs &inputs, const Loaded &loaded)
{
    const ClipboardEntryDetails &item = inputs.item;
    const ClipboardItemRecord &itemRecord = item.itemRecord;
    const ClipboardRecord &record = itemRecord.record();
    const std::optional<ClipboardListItem> &listItem = inputs.listItem;
    const qint64 listCount = listItem ? listItem->itemCount() : 1;

    ClipboardFooterPlan plan;
    plan.isSnippet = !itemRecord.isHistory();
    plan.showsLinkedFiles = plan.isSnippet && !inputs.isLocked;
    plan.showsLock = itemRecord.isSecure() && !inputs.isLocked;
    // A locked clip never uses `loaded`, even when it was computed for this preview before
    // locking. For an unlocked one, `loaded` can still belong to the clip shown before; the
    // comparison then leaves the metadata absent until the new computation ends.
    if (inputs.isLocked)
        plan.metadata = ClipboardMetadata(record, listCount);
    else if (loaded && loaded->first == item.preview)
        plan.metadata = loaded->second;

    // While the metadata is absent the kind is still named, from the record, and the summary is
    // empty.
    plan.kind = plan.metadata ? plan.metadata->kind : ClipboardMetadata::kindLabel(record.previewKind, listCount);
    // The application's name comes first, then the record's bundle identifier. If both are missing
    // or empty, `source` stays absent and refresh() hides the label with its dot.
    const QString sourceName =
        inputs.sourceApp ? inputs.sourceApp->name : record.context.sourceAppBundleID.value_or(QString());
    if (!sourceName.isEmpty())
        plan.source = sourceName;
    plan.summary = plan.metadata ? plan.metadata->summary : QString();
    // Absent parts are skipped, so no separator is left dangling: kind, application and summary
    // give "kind · application · summary", an application alone gives just its name. A bare bundle
    // identifier is not put into the tooltip.
    QStringList parts;
    if (plan.metadata)
        parts.append(plan.metadata->kind);
    if (inputs.sourceApp)
        parts.append(inputs.sourceApp->name);
    if (plan.metadata)
        parts.append(plan.metadata->summary);
    plan.toolTip = parts.join(QLatin1Char(' ') + strings::text("·") + QLatin1Char(' '));

    // The list row's count wins, then the metadata's, then the preview's, so the button titles
    // have a count before the metadata arrives.
    plan.rowCount = listItem        ? listItem->itemCount()
                    : plan.metadata ? plan.metadata->itemCount
                                    : qint64(item.preview.itemCount());
    plan.contentAction = contentActionFor(record.previewKind);

    ClipboardActionListView menu;
    menu.facts.contentType = record.previewKind;
    menu.facts.isSnippet = plan.isSnippet;
    // The list row answers these questions without the clip's content, which a locked clip does
    // not have. Without a row they are worked out from the details, and `canTypeContent` keeps its
    // default.
    if (listItem) {
        menu.itemCount = listItem->itemCount();
        menu.facts.canEditContent = listItem->isTextContent();
        menu.facts.canTypeContent = listItem->typingContent().has_value();
        menu.facts.canConvertToPlainText = listItem->canConvertToPlainText();
        menu.facts.canRevertToRichText = listItem->canRevertToRichText();
    } else {
        menu.itemCount = item.preview.itemCount();
        menu.facts.canEditContent = canEditContent(item);
        menu.facts.canConvertToPlainText = canConvertToPlainText(item);
        menu.facts.canRevertToRichText = canRevertToRichText(item);
    }
    // The typed-text record keeps the menu's default for `isSecure`, whatever its own state.
    if (record.id != ClipboardRecord::typedTextID())
        menu.isSecure = itemRecord.isSecure();
    menu.canChangeProtection = inputs.canChangeProtection;

    ClipboardFooterAlternative full;
    // An action with a button of its own is left out of the menu beside it. Save Snippet is
    // excluded for snippets as well, though they have no such button.
    menu.facts.excludedActions = {Action::saveAsSnippet};
    if (!plan.isSnippet)
        full.buttons.append(saveSnippetButton());
    if (plan.contentAction) {
        const Action action = *plan.contentAction;
        const QString helpText = withShortcut(titleForItemCount(action, item.preview.itemCount()), action);
        full.buttons.append(
            {action, symbolFor(action), contentTitle(action, plan.rowCount), shortcutText(action), helpText, helpText});
        menu.facts.excludedActions.insert(action);
    }
    full.menu = menu;
    plan.alternatives.append(full);
    // The compact row drops the content button, so its menu must offer that action again: the
    // exclusions are set back to Save Snippet alone. `full` already holds its own copy of the
    // menu. A PNG from the history thus gets a full row with Save Snippet and Save…, and a compact
    // row with Save Snippet and saving in the menu; a snippet has the full row only.
    if (!plan.isSnippet) {
        ClipboardFooterAlternative compact;
        compact.isCompact = true;
        compact.buttons.append(saveSnippetButton());
        menu.facts.excludedActions = {Action::saveAsSnippet};
        compact.menu = menu;
        plan.alternatives.append(compact);
    }
    return plan;
}

// The initialisers run in the order the members are declared, and the later ones depend on the
// earlier: `services` has been moved from, so the lifetime is read from `m_services`, and the
// load's token is derived from `m_lifetime`.
ClipboardDetailFooter::ClipboardDetailFooter(ClipboardDetailServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_lifetime(m_services.lifetime), m_load(m_lifetime.token())
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 4, 0, 0);
    stack->setSpacing(10);

    m_linkedFiles = new SnippetFileSummary(*m_services.pool, m_lifetime.token(), m_services.linkedFileStatus, this);
    m_linkedFiles->hide();
    stack->addWidget(m_linkedFiles);

    m_line = new QWidget(this);
    m_line->setObjectName(QStringLiteral("footer-description"));
    auto *line = new QHBoxLayout(m_line);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    m_kind = new QLabel(m_line);
    m_kind->setTextFormat(Qt::PlainText);
    m_dot = new QLabel(strings::text("·"), m_line);
    m_source = new detail::ElidedLabel(m_line);
    m_summary = new detail::ElidedLabel(m_line);
    m_summary->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The counts stay whole; the source application's name is shortened first.
    m_summary->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    m_info = new QToolButton(m_line);
    m_info->setObjectName(QStringLiteral("footer-info"));
    m_info->setAutoRaise(true);
    m_info->setFixedSize(24, 24);
    m_info->setIconSize(QSize(16, 16));
    m_info->setToolTip(strings::text("Show clip details, timestamps, and usage"));
    m_info->setAccessibleName(strings::interface("Clip Info"));
    line->addWidget(m_kind);
    line->addWidget(m_dot);
    line->addWidget(m_source, 0);
    line->addSpacing(12);
    line->addStretch(1);
    line->addWidget(m_summary, 1);
    line->addSpacing(6);
    line->addWidget(m_info);
    stack->addWidget(m_line);

    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    stack->addWidget(m_divider);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_lock = new QPushButton(strings::interface("Lock"), this);
    m_lock->setObjectName(QStringLiteral("footer-lock"));
    m_lock->setAccessibleName(strings::interface("Lock"));
    m_lock->setFont(panel::systemFont(12));
    // The symbol at its own size: the style's larger icon size would make the button higher than
    // the row's other buttons.
    m_lock->setIconSize(QSize(12, 12));
    m_lock->hide();
    m_fitting = new FittingView(this);
    buttons->addWidget(m_lock);
    buttons->addSpacing(12);
    buttons->addWidget(m_fitting, 1);
    stack->addLayout(buttons);

    connect(m_info, &QToolButton::clicked, this, [this] { send(Action::info); });
    connect(m_lock, &QPushButton::clicked, this, [this] { send(Action::lock); });
    restyle();
}

ClipboardDetailFooter::~ClipboardDetailFooter()
{
    // The card closing with the footer is no dismissal by the user.
    m_closingInfo = true;
    // Deleted here, while the footer's members still exist: left to QWidget's destructor, the card
    // would go after them, and a `dismissed` sent then would reach a handler that reads destroyed
    // members.
    delete m_infoView.data();
}

void ClipboardDetailFooter::setInputs(const Inputs &inputs)
{
    // Worked out before `m_inputs` is replaced. Locking counts as a change because a locked clip
    // loads nothing and an unlocked one does.
    const bool previewChanged =
        !m_inputs || !(m_inputs->item.preview == inputs.item.preview) || m_inputs->isLocked != inputs.isLocked;
    if (m_inputs && *m_inputs == inputs)
        return;
    m_inputs = inputs;
    // A hidden footer only stores its inputs; showEvent() starts the load when it is needed.
    if (previewChanged && isVisible())
        startMetadataLoad();
    refresh();
}

void ClipboardDetailFooter::send(ClipboardItemAction action)
{
    Q_EMIT actionTriggered(action);
}

void ClipboardDetailFooter::startMetadataLoad()
{
    // The earlier computation holds a token of the source replaced here. It returns without
    // touching `m_computing`, so the flag is cleared on this side.
    m_load = CancellationSource(m_lifetime.token());
    m_computing = false;
    // A locked clip is described from its record: nothing of its content is read.
    if (!m_inputs || m_inputs->isLocked)
        return;
    // Only the last result is kept. Hiding and showing the same clip computes nothing, but going
    // from one clip to a second and back computes the first again once the second's result has
    // been stored.
    if (m_loaded && m_loaded->first == m_inputs->item.preview)
        return;
    m_computing = true;
    // The returned task is not kept; the coroutine runs on by itself and ends through its token or
    // its own checks.
    computeMetadata(m_inputs->item.preview, m_load.token());
}

// Both parameters are taken by value because they must outlive the suspension, during which
// `m_inputs` can be replaced.
QCoro::Task<> ClipboardDetailFooter::computeMetadata(ClipboardPreview preview, CancellationToken token)
{
    const QPointer<ClipboardDetailFooter> self(this);
    try {
        // The worker gets copies of the function and the preview and does not reach into the
        // footer, which can be destroyed while the work runs.
        const ClipboardDetailServices::MakeMetadata make = m_services.makeMetadata;
        const auto work = [make, preview] { return make(preview); };
        ClipboardMetadata metadata = co_await runBlocking(*m_services.pool, token, work);
        // `self` is tested first, since after the wait the footer may be gone. A cancelled run
        // leaves `m_computing` alone: by now the flag can belong to a newer load.
        if (!self || token.isCancelled())
            co_return;
        m_computing = false;
        // Stored before refresh(), which plans from it; the signal comes last, so that a listener
        // finds the new plan and labels in place.
        m_loaded.emplace(std::move(preview), std::move(metadata));
        refresh();
        Q_EMIT metadataLoaded();
    } catch (const OperationCancelled &) {
        co_return;
    }
}

void ClipboardDetailFooter::refresh()
{
    if (!m_inputs)
        return;
    // The plan comes first because every step below reads it, rebuildButtons() and the info card
    // included.
    m_plan = ClipboardFooterPlan::make(*m_inputs, m_loaded);

    if (m_plan.showsLinkedFiles)
        m_linkedFiles->setContent(m_inputs->item);
    m_linkedFiles->setVisible(m_plan.showsLinkedFiles);

    m_kind->setText(m_plan.kind);
    m_dot->setVisible(m_plan.source.has_value());
    m_source->setVisible(m_plan.source.has_value());
    m_source->setFullText(m_plan.source.value_or(QString()));
    m_summary->setFullText(m_plan.summary);
    m_line->setToolTip(ui::plainToolTip(m_plan.toolTip)); // names the source application

    m_lock->setVisible(m_plan.showsLock);
    rebuildButtons();
    tintInfoSymbol(); // the one part of the style that follows the inputs
    updateInfoPresentation();
}

void ClipboardDetailFooter::rebuildButtons()
{
    // Keeping the row when nothing in it changed spares its widgets, so a menu that is open or a
    // button that has the focus survives a refresh that only brings a new summary.
    if (m_hasBuiltRow && m_builtAlternatives == m_plan.alternatives)
        return;
    m_hasBuiltRow = true;
    m_builtAlternatives = m_plan.alternatives;
    QList<QWidget *> rows;
    for (const ClipboardFooterAlternative &alternative : std::as_const(m_plan.alternatives)) {
        auto *row = new QWidget;
        row->setObjectName(alternative.isCompact ? QStringLiteral("footer-compact-row")
                                                 : QStringLiteral("footer-full-row"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        for (const ClipboardFooterButton &spec : alternative.buttons) {
            auto *button = new detail::FooterRowButton(spec, row);
            const Action action = spec.action;
            connect(button, &QPushButton::clicked, this, [this, action] { send(action); });
            layout->addWidget(button);
        }
        auto *more = new QToolButton(row);
        more->setObjectName(QStringLiteral("footer-more"));
        more->setPopupMode(QToolButton::InstantPopup);
        more->setToolTip(strings::text("More actions for this clip"));
        more->setAccessibleName(strings::text("More Actions"));
        more->setIcon(QIcon(panel::symbolPixmap(QStringLiteral("ellipsis"), 14, panel::primaryLabelColor(palette()),
                                                devicePixelRatioF())));
        more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // The button opens its menu at once; the style's small arrow would take room beside the
        // ellipsis.
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        auto *menu = new QMenu(more);
        // The handler goes into a copy, so the plan and `m_builtAlternatives` stay plain
        // descriptions. It holds a guarded pointer and does nothing once the footer is gone.
        ClipboardActionListView view = alternative.menu;
        const QPointer<ClipboardDetailFooter> self(this);
        view.actionHandler = [self](ClipboardItemAction action) {
            if (self)
                self->send(action);
        };
        view.addTo(menu);
        more->setMenu(menu);
        layout->addWidget(more);
        // The menu button is as high as the row's other buttons.
        const int height = alternative.buttons.isEmpty() ? more->sizeHint().height()
                                                         : layout->itemAt(0)->widget()->sizeHint().height();
        // The first layout item is a button of the plan, as More Actions is added last. A snippet
        // of unknown kind has none, and the tool button's own height is taken.
        more->setFixedHeight(height);
        rows.append(row);
    }
    m_fitting->setAlternatives(rows);
}

// Makes the card follow the owner's `isInfoPresented`. The card is created when first needed and
// reused after that; being called again with the same state is harmless, as opening and closing
// both look at its visibility first.
void ClipboardDetailFooter::updateInfoPresentation()
{
    if (!m_inputs)
        return;
    const bool presented = m_inputs->isInfoPresented;
    if (presented) {
        if (!m_infoView) {
            m_infoView = new ClipboardInfoView(m_services.icons, m_lifetime.token(), this);
            connect(m_infoView, &ClipboardInfoView::dismissed, this, [this] {
                // Only a closing by the user is reported. One made by the footer, or one that
                // comes when the owner no longer presents the card, would tell the owner what it
                // already knows.
                if (m_closingInfo || !m_inputs || !m_inputs->isInfoPresented)
                    return;
                Q_EMIT infoDismissed();
            });
        }
        // Set on each call, so an open card takes up metadata that arrives late, while the check
        // below keeps it from being placed again.
        m_infoView->setContent(m_inputs->infoItem.value_or(m_inputs->item), m_inputs->sourceApp, m_plan.metadata);
        if (!m_infoView->isVisible()) {
            // Above the button when the screen has room, else below it; kept on the screen.
            m_infoView->popUpAt(m_info);
        }
    } else if (m_infoView && m_infoView->isVisible()) {
        // A `dismissed` sent during close() is dropped by the handler above while this flag is
        // set.
        m_closingInfo = true;
        m_infoView->close();
        m_closingInfo = false;
    }
}

ClipboardInfoView *ClipboardDetailFooter::infoView() const
{
    return m_infoView.data();
}

QString ClipboardDetailFooter::kindText() const
{
    return m_kind->text();
}

QString ClipboardDetailFooter::sourceText() const
{
    // Asks whether the label is hidden within its line, not whether it is on the screen, so the
    // answer is the same before the footer is shown.
    return m_source->isVisibleTo(m_line) ? m_source->fullText() : QString();
}

QString ClipboardDetailFooter::summaryText() const
{
    return m_summary->fullText();
}

// Fonts, label palettes and symbol pixmaps are fixed when they are set, so this runs once at
// construction and again from changeEvent().
void ClipboardDetailFooter::restyle()
{
    const QColor tertiary = panel::tertiaryLabelColor(palette());
    QFont caption = panel::readableFont(panel::TextStyle::caption);
    caption.setBold(true);
    for (QLabel *label : {m_kind, m_dot, static_cast<QLabel *>(m_source), static_cast<QLabel *>(m_summary)}) {
        label->setFont(caption);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, tertiary);
        label->setPalette(colours);
    }
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::WindowText, panel::separatorColor(palette()));
    m_divider->setPalette(divider);
    m_lock->setIcon(QIcon(panel::symbolPixmap(QStringLiteral("lock.fill"), 12, panel::primaryLabelColor(palette()),
                                              devicePixelRatioF())));
    tintInfoSymbol(true);
}

void ClipboardDetailFooter::tintInfoSymbol(bool redraw)
{
    const bool presented = m_inputs && m_inputs->isInfoPresented;
    const QColor tint = presented ? panel::accentColor(palette()) : panel::secondaryLabelColor(palette());
    if (tint == m_infoTint && !redraw)
        return;
    m_infoTint = tint;
    m_info->setIcon(QIcon(panel::symbolPixmap(QStringLiteral("info.circle"), 16, m_infoTint, devicePixelRatioF())));
}

void ClipboardDetailFooter::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A load still running here survived a hide by the window system; starting again would throw
    // its work away.
    if (!m_computing)
        startMetadataLoad();
    // If the owner still presents the card and it is not visible, it pops up again.
    updateInfoPresentation();
}

void ClipboardDetailFooter::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and lets the
    // load finish. Any other hide drops it and clears the flag, so that the next showEvent()
    // starts afresh.
    if (event->spontaneous())
        return;
    m_load = CancellationSource(m_lifetime.token());
    m_computing = false;
}

void ClipboardDetailFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        restyle();
        // The menu buttons draw their symbol in the palette's colour.
        m_hasBuiltRow = false;
        // The plan is the same as before, so without the cleared flag this call would return early
        // and keep the old symbols.
        rebuildButtons();
    }
}

} // namespace lumetra
