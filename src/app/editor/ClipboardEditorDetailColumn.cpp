/*
 * Builds five pages once and shows the one that the editor model's state calls for. The signals
 * connected in the constructor lead to refresh(), which reads the state afresh through stateFor(),
 * fills in what varies on the chosen page and raises it. The buttons on the pages send actions or
 * a reload to the model, and what these change there comes back through the same signals. state()
 * goes the other way and answers from the page that is raised. The model is held by reference and
 * must outlive the column.
 */
#include "app/editor/ClipboardEditorDetailColumn.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/clipboard/ClipboardActionListView.h"
#include "app/editor/ClipboardEditorForm.h"
#include "app/editor/ClipboardEditorModel.h"
#include "app/tasks/Job.h"
#include "app/ui/AppCommand.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUndoStack>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// A free function with a guarded pointer: a coroutine keeps its parameters in its own frame, so
// the job refers to nothing of the column, and a model already gone ends it without work.
QCoro::Task<> reloadEditorItems(QPointer<ClipboardEditorModel> model, CancellationToken token)
{
    if (model)
        co_await model->reloadItems(true, token);
}

QString severalSelectedTitle(qint64 count)
{
    // One text with the count as its argument, like every count of the interface.
    QString text = strings::text("%lld Items Selected");
    // QString::number() writes bare digits, so 3 gives "3 Items Selected" and 1200 is written
    // without a group separator.
    return text.replace(QLatin1String("%lld"), QString::number(count));
}

} // namespace

ClipboardEditorDetailColumn::ClipboardEditorDetailColumn(ClipboardEditorModel &model, QUndoStack *undoStack,
                                                         QWidget *parent)
    : ClipboardEditorDetailColumn(model, undoStack, std::nullopt, parent)
{}

ClipboardEditorDetailColumn::ClipboardEditorDetailColumn(ClipboardEditorModel &model, QUndoStack *undoStack,
                                                         std::optional<ClipboardDetailServices> services,
                                                         QWidget *parent)
    : QStackedWidget(parent), m_model(model), m_undoStack(undoStack)
{
    // Services passed in are moved on to the form; without them the form makes its own from the
    // model's history and data pool.
    m_form = services ? new ClipboardEditorForm(model, undoStack, std::move(*services), this)
                      : new ClipboardEditorForm(model, undoStack, this);
    addWidget(m_form);

    // No title is set here: it carries the count, so refresh() writes it each time this page is
    // chosen.
    m_severalSelected = new panel::EmptyStateWidget(this);
    m_severalSelected->setSymbol(QStringLiteral("doc.on.doc"));
    m_severalSelected->setDescription(strings::text("Select one item to edit its content."));
    m_deleteButton = m_severalSelected->setAction(strings::text("Delete Selected…"));
    m_deleteButton->setAutoDefault(false);
    // The selected identifiers are read at the click, so the action covers the rows selected then,
    // not those at connection time.
    connect(m_deleteButton, &QPushButton::clicked, this,
            [this] { m_model.perform(ClipboardEditorAction::remove(m_model.selectedIDs())); });
    addWidget(m_severalSelected);

    m_opening = new QWidget(this);
    auto *openingLayout = new QVBoxLayout(m_opening);
    openingLayout->addStretch(1);
    m_progress = new QProgressBar(m_opening);
    // Minimum and maximum both 0 make Qt draw a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    openingLayout->addWidget(m_progress, 0, Qt::AlignHCenter);
    m_openingLabel = new QLabel(strings::text("Opening content…"), m_opening);
    m_openingLabel->setAlignment(Qt::AlignCenter);
    openingLayout->addWidget(m_openingLabel, 0, Qt::AlignHCenter);
    openingLayout->addStretch(1);
    addWidget(m_opening);

    m_unavailable = new panel::EmptyStateWidget(this);
    m_unavailable->setSymbol(QStringLiteral("exclamationmark.triangle"));
    m_unavailable->setTitle(strings::text("Content Unavailable"));
    m_tryAgainButton = m_unavailable->setAction(strings::text("Try Again"));
    m_tryAgainButton->setAutoDefault(false);
    // The column keeps no handle on the job; what the reload changes in the model arrives through
    // the signals connected below.
    connect(m_tryAgainButton, &QPushButton::clicked, this,
            [this] { startJob(CancellationToken(), &reloadEditorItems, QPointer<ClipboardEditorModel>(&m_model)); });
    addWidget(m_unavailable);

    m_empty = new panel::EmptyStateWidget(this);
    m_empty->setSymbol(QStringLiteral("text.quote"));
    m_empty->setTitle(strings::text("Your words, ready to reuse"));
    m_empty->setDescription(strings::text(
        "Keep signatures, replies, and other reusable content together. Create a snippet to get started."));
    // Ctrl+N belongs to the menu command; this button only answers clicks.
    auto *newSnippet = new AppCommandButton(
        AppCommand::newSnippet, false, [this] { m_model.perform(ClipboardEditorAction::newSnippet()); },
        strings::text("New"), m_empty);
    newSnippet->setAccessibleName(strings::interface("New Snippet"));
    newSnippet->setAutoDefault(false);
    newSnippet->setDefault(true);
    if (auto *box = qobject_cast<QVBoxLayout *>(m_empty->layout())) {
        // Both insertions go before the layout's last item. With five items the spacing takes
        // index 4, the button then takes 5, and the last item moves to 6.
        box->insertSpacing(box->count() - 1, 10);
        box->insertWidget(box->count() - 1, newSnippet, 0, Qt::AlignHCenter);
    }
    m_newSnippetButton = newSnippet;
    addWidget(m_empty);

    // Refreshes within the signal's emission. The form connected its own slots to the model while
    // it was constructed above, and Qt calls slots in connection order, so on draftChanged the
    // form has bound the new draft before the column raises it.
    const auto refreshLater = [this] { refresh(); };
    connect(&model, &ClipboardEditorModel::selectedIDsChanged, this, refreshLater);
    connect(&model, &ClipboardEditorModel::draftChanged, this, refreshLater);
    connect(&model, &ClipboardEditorModel::isLoadingChanged, this, refreshLater);
    connect(&model, &ClipboardEditorModel::selectionPhaseChanged, this, refreshLater);
    connect(&model, &ClipboardEditorModel::commitPhaseChanged, this, refreshLater);
    connect(&model, &ClipboardEditorModel::operationErrorChanged, this, refreshLater);
    connect(&model.library(), &SnippetLibrary::errorChanged, this, refreshLater);
    // Needs the delete and the new-snippet button, so it comes after both are made.
    restyle();
    refresh();
}

ClipboardEditorDetailColumn::~ClipboardEditorDetailColumn() = default;

// The icon is a pixmap drawn in a fixed colour and does not follow the palette by itself, so it is
// drawn again after each palette or style change.
void ClipboardEditorDetailColumn::restyle()
{
    // The symbol in the button's text colour, so that it reads in a dark palette too.
    const QColor ink = m_newSnippetButton->palette().color(QPalette::ButtonText);
    m_newSnippetButton->setIcon(panel::symbolPixmap(QStringLiteral("plus"), 14, ink, devicePixelRatioF()));
    // Deleting is drawn as the destructive step it is, as in the rows' menus.
    markDestructive(m_deleteButton, palette());
}

void ClipboardEditorDetailColumn::changeEvent(QEvent *event)
{
    QStackedWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

// The order decides where conditions overlap. Three selected rows with a draft open give
// severalSelected; a draft with an error to show stays form, because the form has an error line of
// its own.
ClipboardEditorDetailColumn::State ClipboardEditorDetailColumn::stateFor(const ClipboardEditorModel &model)
{
    if (model.selectedIDs().size() >= 2)
        return State::severalSelected;
    if (model.draft())
        return State::form;
    // Of the selection phases only loading counts here: while authenticating without a draft, the
    // answer falls through to the error or to empty.
    if (model.isLoading() || model.selectionPhase() == ClipboardEditorModel::SelectionPhase::loading)
        return State::opening;
    if (model.displayedError())
        return State::unavailable;
    return State::empty;
}

ClipboardEditorDetailColumn::State ClipboardEditorDetailColumn::state() const
{
    QWidget *shown = currentWidget();
    if (shown == m_form)
        return State::form;
    if (shown == m_severalSelected)
        return State::severalSelected;
    if (shown == m_opening)
        return State::opening;
    if (shown == m_unavailable)
        return State::unavailable;
    return State::empty;
}

QString ClipboardEditorDetailColumn::openingText() const
{
    return m_openingLabel->text();
}

// Each case fills its page before raising it, so that an earlier title or error is not seen on it.
void ClipboardEditorDetailColumn::refresh()
{
    switch (stateFor(m_model)) {
    case State::severalSelected:
        m_severalSelected->setTitle(severalSelectedTitle(m_model.selectedIDs().size()));
        // No deletion can be started from here while a commit is running.
        m_deleteButton->setEnabled(m_model.commitPhase() == ClipboardEditorModel::CommitPhase::idle);
        setCurrentWidget(m_severalSelected);
        break;
    case State::form:
        // A draft can still be open while a selection loads. The form then stays in view but takes
        // no input, rather than giving way to the opening page.
        m_form->setEnabled(m_model.selectionPhase() != ClipboardEditorModel::SelectionPhase::loading);
        setCurrentWidget(m_form);
        break;
    case State::opening:
        setCurrentWidget(m_opening);
        break;
    case State::unavailable:
        // The model's own sentence, shown as it is.
        m_unavailable->setDescription(m_model.displayedError().value_or(QString()));
        setCurrentWidget(m_unavailable);
        break;
    case State::empty:
        setCurrentWidget(m_empty);
        break;
    }
}

// Changing pages hides a page, not the column, so going from the form to another state does not
// come through here. The undo stack may be null.
void ClipboardEditorDetailColumn::hideEvent(QHideEvent *event)
{
    QStackedWidget::hideEvent(event);
    // The window closed (a minimised window hides spontaneously and keeps its steps).
    if (!event->spontaneous() && m_undoStack)
        m_undoStack->clear();
}

} // namespace lumetra
