/*
 * Builds a settings page with the application's own shortcuts, the list of snippets that have one,
 * and a bar for restoring defaults. The page holds no list data of its own: changes in the library
 * or the registry lead to follow(), which reads the whole state again and adjusts the rows. User
 * actions go the other way, as jobs on the registry, and their results come back through those
 * signals; only a refused restore is reported to the page directly. Jobs that must finish run on
 * the services' lifetime, the first reload on the page's.
 */
#include "app/snippets/ShortcutsSettingsView.h"

#include "app/access/SnippetLibrary.h"
#include "app/snippets/SnippetShortcutSettingsRow.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/Job.h"
#include "app/typing/AccessibilityPermissionModel.h"
#include "app/typing/ClipboardTypingShortcut.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/SettingsSection.h"
#include "app/ui/ShortcutRecorder.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int kShortcutsErrorSymbolPixels = 14;

// Takes a guarded pointer and a token rather than the page, so the caller decides by the token
// whether the reload ends with the page or may outlast it.
QCoro::Task<> reloadShortcutsIgnoringResult(QPointer<SnippetShortcuts> shortcuts, CancellationToken token)
{
    if (!shortcuts)
        co_return;
    // The result is not used: the page follows the registry.
    QCoro::Task<std::optional<QList<SnippetRecord>>> reloading = shortcuts->reload(token);
    co_await reloading;
}

// The parameters are values because the coroutine keeps them in its frame and may still run after
// the caller's references are gone. An empty `canRemove` allows the removal. The token is there
// for startJob and is not consulted here.
QCoro::Task<> removeSnippetShortcutIfAllowed(QPointer<SnippetShortcuts> shortcuts,
                                             std::function<bool(const QUuid &)> canRemove, QUuid snippet,
                                             CancellationToken)
{
    // Tested when the removal starts: a snippet that lost its shortcut, or whose removal runs, is
    // left alone.
    if (!shortcuts || (canRemove && !canRemove(snippet)))
        co_return;
    QCoro::Task<> removing = shortcuts->removeShortcut(snippet);
    co_await removing;
}

// Starts from the widget's own palette and replaces one role, so its other colours stay as they
// are.
void setShortcutsPageTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

// The other members are initialised from m_services, not from the parameter, which has been moved
// from by then.
ShortcutsSettingsView::ShortcutsSettingsView(Services services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_shortcuts(m_services.shortcuts),
      m_pageLifetime(m_services.lifetime)
{
    // The registry is required: the constructor and follow() use it without a test. The hot keys,
    // the typing shortcut and the accessibility model may be null, and then only their controls or
    // prompt are left out.
    Q_ASSERT(m_shortcuts);
    // Every recorder on the page refuses each kind of conflict.
    ShortcutConflictPolicy::set(
        this, {ShortcutConflictBehavior::block, ShortcutConflictBehavior::block, ShortcutConflictBehavior::block});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    m_appSection = m_form->addSection(strings::text("App Shortcuts"));
    buildAppShortcuts();

    m_snippetSection = m_form->addSection(strings::text("Snippet Shortcuts"));
    m_snippetSection->setFooter(
        strings::text("Edit a snippet to change its shortcut. Removing a shortcut keeps the snippet."));
    // The loading, empty and error rows are made once and live as long as the page. follow() puts
    // them into the list or hides them, and never deletes them.
    m_loading = new QWidget;
    auto *loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->setSpacing(8);
    m_loadingIndicator = new QProgressBar(m_loading);
    // An empty range makes the bar a busy indicator, since the loading has no measurable progress.
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setMaximumWidth(120);
    m_loadingIndicator->setAccessibleName(strings::text("Loading shortcuts…"));
    loadingLayout->addWidget(m_loadingIndicator);
    auto *loadingTitle = new QLabel(strings::text("Loading shortcuts…"), m_loading);
    loadingTitle->setTextFormat(Qt::PlainText);
    loadingLayout->addWidget(loadingTitle, 1);
    m_snippetSection->addRow(m_loading);

    m_empty = new QLabel(strings::text("No snippet shortcuts assigned. Open a snippet to assign one."));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setWordWrap(true);
    m_snippetSection->addRow(m_empty);

    m_errorLine = new QWidget;
    auto *errorLayout = new QHBoxLayout(m_errorLine);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(12);
    m_errorLabel = new QLabel(m_errorLine);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    errorLayout->addWidget(m_errorLabel, 1);
    m_tryAgain = new QPushButton(strings::interface("Try Again"), m_errorLine);
    // Keeps Return in a surrounding dialog from pressing this button just because it has the
    // focus.
    m_tryAgain->setAutoDefault(false);
    errorLayout->addWidget(m_tryAgain, 0, Qt::AlignVCenter);
    m_snippetSection->addRow(m_errorLine);
    connect(m_tryAgain, &QPushButton::clicked, this, &ShortcutsSettingsView::tryAgain);

    // follow() adds and removes rows in this layout directly and without a null test, so the
    // section's box must be laid out by a QVBoxLayout.
    m_listLayout = qobject_cast<QVBoxLayout *>(m_snippetSection->box()->layout());
    // Has to name what the layout holds at this moment, in order: the first follow() compares
    // against it and takes these three out before adding what is wanted.
    m_shown = {m_loading, m_empty, m_errorLine};

    buildBottomBar();
    // Comes after buildBottomBar() because it also colours the reset error's labels, which are
    // made there.
    restyle();

    SnippetLibrary *library = m_shortcuts->library();
    // Every signal leads to the same full update, so neither their order nor several arriving for
    // one change matters.
    connect(library, &SnippetLibrary::snapshotChanged, this, &ShortcutsSettingsView::follow);
    connect(library, &SnippetLibrary::errorChanged, this, &ShortcutsSettingsView::follow);
    connect(m_shortcuts, &SnippetShortcuts::errorMessageChanged, this, &ShortcutsSettingsView::follow);
    connect(m_shortcuts, &SnippetShortcuts::operationErrorChanged, this, &ShortcutsSettingsView::follow);
    connect(m_shortcuts, &SnippetShortcuts::removingChanged, this, &ShortcutsSettingsView::follow);
    connect(m_shortcuts, &SnippetShortcuts::takenSnippetsChanged, this, &ShortcutsSettingsView::follow);
    // The signals tell only of later changes; this call shows the state the registry already has.
    follow();
}

ShortcutsSettingsView::~ShortcutsSettingsView() = default;

void ShortcutsSettingsView::buildAppShortcuts()
{
    SnippetShortcuts *shortcuts = m_shortcuts;
    // Makes a validator for one recorder. `own` is the name of the shortcut being recorded, passed
    // on so that its present combination is not reported as a conflict with itself. The pointer is
    // guarded because the validator is kept by the recorder; with the registry gone it reports no
    // conflict.
    const auto validatorExcluding = [shortcuts](const QString &own) {
        return [shortcuts = QPointer<SnippetShortcuts>(shortcuts), own](qint64 keyCode,
                                                                        qint64 modifiers) -> std::optional<QString> {
            if (!shortcuts)
                return std::nullopt;
            // Only the other application shortcut and the snippets count.
            return shortcuts->conflictMessage(keyCode, modifiers, std::nullopt, own, std::nullopt);
        };
    };
    // A refusal from an earlier restore no longer describes the shortcuts once the user has
    // recorded another one, so it is cleared.
    const auto onChange = [this](std::optional<HotKeyCombination>) { setResetError(std::nullopt); };

    if (m_services.hotKeys) {
        const HotKeyName &toggle = GlobalShortcutNames::toggleClipboard();
        m_toggleRecorder = new ShortcutRecorder(*m_services.hotKeys, toggle);
        m_toggleRecorder->setValidator(validatorExcluding(toggle.name));
        connect(m_toggleRecorder, &ShortcutRecorder::changedByUser, this, onChange);
        m_appSection->addRow(strings::text("Show or hide clipboard"), m_toggleRecorder);
    }
    if (m_services.clipboardTyping) {
        // In a row of its own: a check box draws its box at its very edge, whatever its margins.
        auto *switchRow = new QWidget;
        auto *switchLayout = new QHBoxLayout(switchRow);
        switchLayout->setContentsMargins(0, 0, 0, 0);
        m_typingSwitch = new QCheckBox(strings::text("Type current clipboard"), switchRow);
        m_typingSwitch->setChecked(m_services.clipboardTyping->isEnabled());
        switchLayout->addWidget(m_typingSwitch);
        m_appSection->addRow(switchRow);
        // Only the user's clicks set the value; the box follows the value wherever it changes.
        connect(m_typingSwitch, &QCheckBox::clicked, this, [this](bool on) {
            // Connected to clicked, which setChecked() does not emit, so the corrections to the
            // box made here and below cannot run this handler again.
            ClipboardTypingShortcut *typing = m_services.clipboardTyping;
            typing->setEnabled(on);
            // Qt has already flipped the box by now. Reading the value back undoes that if the
            // change did not take: after a click to on with isEnabled() still false, the box
            // returns to unchecked.
            m_typingSwitch->setChecked(typing->isEnabled());
            // Every time it is switched on, also when it was on already.
            if (on && m_services.accessibility && !m_services.accessibility->checkAccess())
                m_services.accessibility->present();
        });
        // The switch is the context object, so the connection ends with it and the lambda cannot
        // reach a deleted box.
        connect(m_services.clipboardTyping, &ClipboardTypingShortcut::isEnabledChanged, m_typingSwitch,
                [this] { m_typingSwitch->setChecked(m_services.clipboardTyping->isEnabled()); });
    }
    // Tested a second time, not joined with the block above, so that the switch's row is added
    // between the two recorders' rows.
    if (m_services.hotKeys) {
        const HotKeyName &type = GlobalShortcutNames::typeClipboard();
        // Enabled also while the switch is off.
        m_typeRecorder = new ShortcutRecorder(*m_services.hotKeys, type);
        m_typeRecorder->setValidator(validatorExcluding(type.name));
        connect(m_typeRecorder, &ShortcutRecorder::changedByUser, this, onChange);
        m_appSection->addRow(strings::text("Type current clipboard shortcut"), m_typeRecorder);
    }
    m_appSection->setFooter(strings::text("Set the typing delay and check typing access on the Typing page."));
}

void ShortcutsSettingsView::buildBottomBar()
{
    m_bottomBar = new QWidget;
    auto *bar = new QVBoxLayout(m_bottomBar);
    bar->setContentsMargins(20, 12, 20, 12);
    bar->setSpacing(8);

    m_resetErrorLine = new QWidget(m_bottomBar);
    auto *errorLayout = new QHBoxLayout(m_resetErrorLine);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    m_resetErrorIcon = new QLabel(m_resetErrorLine);
    errorLayout->addWidget(m_resetErrorIcon, 0, Qt::AlignTop);
    m_resetErrorText = new QLabel(m_resetErrorLine);
    m_resetErrorText->setTextFormat(Qt::PlainText);
    m_resetErrorText->setWordWrap(true);
    errorLayout->addWidget(m_resetErrorText, 1);
    // Stays hidden until setResetError() gets a message.
    m_resetErrorLine->hide();
    bar->addWidget(m_resetErrorLine);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch(1);
    m_restore = new QPushButton(strings::text("Restore App Shortcut Defaults"), m_bottomBar);
    m_restore->setAutoDefault(false);
    m_restore->setToolTip(strings::text("Restore app shortcuts. Saved snippet shortcuts are kept."));
    buttonRow->addWidget(m_restore);
    bar->addLayout(buttonRow);
    connect(m_restore, &QPushButton::clicked, this, &ShortcutsSettingsView::restoreDefaults);

    m_form->setResetButton(m_bottomBar);
}

// Walks m_shown instead of m_rows because a hash has no order; the result follows the rows from
// top to bottom, without the loading, empty and error rows.
QList<SnippetShortcutSettingsRow *> ShortcutsSettingsView::rows() const
{
    QList<SnippetShortcutSettingsRow *> result;
    for (QWidget *widget : m_shown) {
        if (auto *row = qobject_cast<SnippetShortcutSettingsRow *>(widget))
            result.append(row);
    }
    return result;
}

// Safe to call at any time and repeatedly: when nothing has changed, the list of wanted widgets
// equals the shown one and the layout is left alone.
void ShortcutsSettingsView::follow()
{
    const bool loaded = m_shortcuts->library()->snapshot().has_value();
    const std::optional<QString> error = m_shortcuts->errorMessage();
    const QList<SnippetRecord> snippets = m_shortcuts->snippetsWithShortcuts();
    // Until the snippets are loaded a new combination cannot be checked against theirs, so
    // recording and restoring both wait.
    m_appSection->setEnabled(loaded);
    m_restore->setEnabled(loaded);

    // An error rules out the first two states. A failed first load, with no snapshot and no
    // snippets, therefore ends in `rows` with zero rows, and only the error line shows. A failed
    // reload after a good one shows the old rows with the error below them.
    if (!loaded && !error)
        m_listState = ListState::loading;
    else if (snippets.isEmpty() && !error)
        m_listState = ListState::empty;
    else
        m_listState = ListState::rows;

    // The rows: kept for snippets still listed, made for new ones, dropped for the others.
    QList<QWidget *> wanted;
    if (m_listState == ListState::loading)
        wanted.append(m_loading);
    else if (m_listState == ListState::empty)
        wanted.append(m_empty);
    // Empties m_rows and keeps the old rows aside. Those still listed are taken out again below,
    // so what remains in `previous` at the end is exactly what has to go; in the loading and empty
    // states that is all of them.
    QHash<QUuid, SnippetShortcutSettingsRow *> previous = std::exchange(m_rows, {});
    if (m_listState == ListState::rows) {
        const QSet<QUuid> &removing = m_shortcuts->removing();
        const QSet<QUuid> &taken = m_shortcuts->takenSnippets();
        m_rows.reserve(snippets.size());
        // One more than the snippets, for the error line.
        wanted.reserve(snippets.size() + 1);
        for (const SnippetRecord &snippet : snippets) {
            const QUuid id = snippet.id();
            // Reusing the row keeps its widget state, such as an open confirmation, across
            // updates.
            SnippetShortcutSettingsRow *row = previous.take(id);
            if (!row) {
                row = new SnippetShortcutSettingsRow(snippet, removing.contains(id), m_snippetSection->box());
                // Captures the id, not the record or the row, so the connection stays right when
                // setSnippet() later gives the row a newer record.
                connect(row, &SnippetShortcutSettingsRow::editRequested, this, [this, id] { editSnippet(id); });
                connect(row, &SnippetShortcutSettingsRow::removeRequested, this, [this, id] { removeShortcut(id); });
                // The section's inset of its rows.
                row->setContentsMargins(10, 8, 10, 8);
            } else {
                row->setSnippet(snippet);
                row->setRemoving(removing.contains(id));
            }
            // Done for new and kept rows alike, as the row's constructor is not given this state.
            row->setTaken(taken.contains(id));
            m_rows.insert(id, row);
            wanted.append(row);
        }
    }
    if (error)
        wanted.append(m_errorLine);
    m_errorLabel->setText(error.value_or(QString()));

    // Compares pointers and their order. With rows A, B shown, a renamed A changes nothing here,
    // while B, A or A, B, C rebuilds the layout.
    if (wanted != m_shown) {
        // Takes the widgets out of the layout only; they keep their parent and stay visible until
        // hidden below.
        for (QWidget *widget : std::as_const(m_shown))
            m_listLayout->removeWidget(widget);
        for (QWidget *widget : std::as_const(wanted)) {
            m_listLayout->addWidget(widget);
            widget->show();
        }
        // Covers the three fixed rows only. Snippet rows that are no longer wanted are in
        // `previous` and are dealt with at the end.
        for (QWidget *widget : {m_loading, static_cast<QWidget *>(m_empty), m_errorLine}) {
            if (!wanted.contains(widget))
                widget->hide();
        }
        // Must happen before the leftover rows are deleted, or rows() would walk over dangling
        // pointers.
        m_shown = std::move(wanted);
        m_snippetSection->box()->update();
    }
    // A row whose snippet left the list goes (its open confirmation with it).
    for (SnippetShortcutSettingsRow *row : std::as_const(previous)) {
        // Hidden at once because deleteLater() waits for the event loop, and until then the row
        // would still be drawn outside the layout. The deletion is deferred since a signal of the
        // row may still be on the call stack.
        row->hide();
        row->deleteLater();
    }
}

void ShortcutsSettingsView::tryAgain()
{
    // Runs to its end, also when the page goes.
    startJob(m_services.lifetime, &reloadShortcutsIgnoringResult, QPointer<SnippetShortcuts>(m_shortcuts));
}

void ShortcutsSettingsView::restoreDefaults()
{
    // Runs on the services' lifetime, so leaving the page does not stop a restore halfway. The
    // page goes along as a guarded pointer, only to receive the outcome.
    startJob(m_services.lifetime, &ShortcutsSettingsView::runRestore, QPointer<SnippetShortcuts>(m_shortcuts),
             QPointer<ShortcutsSettingsView>(this));
}

QCoro::Task<> ShortcutsSettingsView::runRestore(QPointer<SnippetShortcuts> shortcuts,
                                                QPointer<ShortcutsSettingsView> page, CancellationToken token)
{
    if (!shortcuts)
        co_return;
    // The callback tests the pointer again, because it runs at a moment chosen by the registry,
    // later than the test above.
    QCoro::Task<std::optional<QString>> restoring = shortcuts->restoreAppShortcutDefaults([shortcuts] {
        if (shortcuts)
            shortcuts->resetAppShortcuts();
    });
    const std::optional<QString> refusal = co_await restoring;
    // The page may have been destroyed during the wait, and a cancelled job reports nothing.
    if (!page || token.isCancelled())
        co_return;
    // Success gives no refusal, which also clears the message of an earlier attempt. It is set
    // before the signal, so listeners find the page up to date.
    page->setResetError(refusal);
    Q_EMIT page->restoreFinished();
}

void ShortcutsSettingsView::editSnippet(const QUuid &snippet)
{
    // The removal test guards editing too: a snippet whose shortcut is gone or being removed is
    // not opened from its outdated row.
    if (m_services.canRemoveShortcut && !m_services.canRemoveShortcut(snippet))
        return;
    Q_EMIT openSnippetRequested(snippet);
}

void ShortcutsSettingsView::removeShortcut(const QUuid &snippet)
{
    // Passes the test along instead of calling it here, so it is judged when the job starts.
    startJob(m_services.lifetime, &removeSnippetShortcutIfAllowed, QPointer<SnippetShortcuts>(m_shortcuts),
             m_services.canRemoveShortcut, snippet);
}

void ShortcutsSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also come when the page is returned to or its window is restored; later reloads
    // are left to the Try Again button.
    if (m_reloadStarted)
        return;
    // Once, as soon as the page shows; ends with the page.
    m_reloadStarted = true;
    startJob(m_pageLifetime.token(), &reloadShortcutsIgnoringResult, QPointer<SnippetShortcuts>(m_shortcuts));
}

void ShortcutsSettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        restyle();
}

void ShortcutsSettingsView::setResetError(std::optional<QString> error)
{
    // The parameter is empty of meaning after the move, so the lines below read the member.
    m_resetError = std::move(error);
    m_resetErrorText->setText(m_resetError.value_or(QString()));
    m_resetErrorLine->setVisible(m_resetError.has_value());
}

void ShortcutsSettingsView::restyle()
{
    // Colours are worked out from the page's palette and set on the children only, so this does
    // not cause another palette change on the page and changeEvent() does not loop.
    const QPalette base = palette();
    const QColor red = SnippetShortcutSettingsRow::warningColor(base);
    setShortcutsPageTextColor(m_empty, appearance::secondaryTextColor(base));
    setShortcutsPageTextColor(m_errorLabel, red);
    setShortcutsPageTextColor(m_resetErrorText, red);
    m_resetErrorText->setFont(panel::styleFont(panel::TextStyle::callout, font()));
    // The pixmap has its colour and pixel density drawn in, so unlike text it has to be made anew
    // when the palette changes.
    m_resetErrorIcon->setPixmap(panel::symbolPixmap(QStringLiteral("exclamationmark.circle"),
                                                    kShortcutsErrorSymbolPixels, red, devicePixelRatioF()));
}

} // namespace lumetra
