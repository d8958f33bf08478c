/*
 * Builds the settings window and keeps it in step with the settings model. A sidebar choice, Back
 * or Forward only asks the model to navigate; the model's navigationChanged signal then leads to
 * follow(), which updates selection, actions, title and icons and replaces the page view if the
 * page changed. Sidebar colours depend on keyboard focus and are recomputed on focus, palette and
 * style changes. Showing the window starts a cancellable job that refreshes the models behind the
 * pages, and hiding it cancels that job.
 */
#include "app/settings/SettingsWindow.h"

#include "app/settings/AdvancedPage.h"
#include "app/settings/AppRecordingRulesModel.h"
#include "app/settings/GeneralPage.h"
#include "app/settings/RecordingRulesPage.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SupportPage.h"
#include "app/settings/TypingSettingsView.h"
#include "app/snippets/ShortcutsSettingsView.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/Job.h"
#include "app/ui/AppIcon.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace lumetra {

namespace {

constexpr int symbolPixels = 16;
constexpr int rowPadding = 2;

// A page whose settings are still to come: its title, as the page's heading.
QWidget *makePlaceholderPage(SettingsPage page)
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *heading = new QLabel(settingsPageTitle(page), view);
    heading->setFont(panel::styleFont(panel::TextStyle::title2));
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    layout->addStretch(1);
    return view;
}

} // namespace

SettingsWindow::SettingsWindow(SettingsModel *model, UserDefaults &defaults, const CancellationToken &lifetime,
                               SettingsPageServices services, QWidget *parent)
    : QMainWindow(parent), m_model(model), m_defaults(defaults), m_lifetime(lifetime), m_services(std::move(services)),
      m_appearance(lifetime)
{
    setWindowIcon(applicationIcon());
    setMinimumSize(minimumWidth, minimumHeight);

    // Sidebar: the header and one row per page.
    m_sidebarColumn = new QWidget;
    auto *sidebarLayout = new QVBoxLayout(m_sidebarColumn);
    sidebarLayout->setContentsMargins(8, 8, 0, 8);
    sidebarLayout->setSpacing(4);
    auto *header = new QLabel(strings::interface("Settings"), m_sidebarColumn);
    header->setFont(panel::styleFont(panel::TextStyle::subheadline));
    header->setForegroundRole(QPalette::PlaceholderText);
    header->setContentsMargins(6, 0, 0, 0);
    sidebarLayout->addWidget(header);
    m_sidebar = new QListWidget(m_sidebarColumn);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setIconSize(QSize(symbolPixels, symbolPixels));
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    // A row's number is its page's index in allSettingsPages(). The row handler, follow() and
    // updateSidebarIcons() all convert between the two this way, so rows must not be sorted,
    // filtered or added elsewhere.
    for (const SettingsPage page : allSettingsPages()) {
        auto *item = new QListWidgetItem(settingsPageTitle(page), m_sidebar);
        item->setData(Qt::UserRole, QVariant::fromValue(page));
        // The taller of icon and text plus 8 px: a 17 px font gives 25, a 12 px font gives 16 + 8
        // = 24.
        const int height = qMax(symbolPixels, m_sidebar->fontMetrics().height()) + 2 * rowPadding + 4;
        item->setSizeHint(QSize(0, height));
    }
    sidebarLayout->addWidget(m_sidebar, 1);
    m_sidebarColumn->setMinimumWidth(sidebarMinimumWidth);
    m_sidebarColumn->setMaximumWidth(sidebarMaximumWidth);

    // Detail: the page in a scroll area.
    m_pageHost = new QScrollArea;
    m_pageHost->setWidgetResizable(true);
    m_pageHost->setFrameShape(QFrame::NoFrame);
    m_pageHost->setMinimumWidth(detailMinimumWidth);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(m_sidebarColumn);
    m_splitter->addWidget(m_pageHost);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // Splits the 740 px initial width set at the end of the constructor: 190 for the sidebar and
    // 550 for the page.
    m_splitter->setSizes({sidebarMinimumWidth, 740 - sidebarMinimumWidth});
    setCentralWidget(m_splitter);

    // Toolbar: back and forward.
    m_toolBar = new QToolBar(this);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    // Together with the context menu policy below, this leaves the user no menu entry for hiding
    // the toolbar, which holds the Back and Forward buttons.
    m_toolBar->toggleViewAction()->setVisible(false);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolBar->setIconSize(QSize(symbolPixels, symbolPixels));
    addToolBar(Qt::TopToolBarArea, m_toolBar);
    m_back = m_toolBar->addAction(strings::text("Back"));
    m_back->setToolTip(strings::text("Go to the previous settings page"));
    m_back->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    m_back->setShortcutContext(Qt::WindowShortcut);
    m_forward = m_toolBar->addAction(strings::text("Forward"));
    m_forward->setToolTip(strings::text("Go to the next settings page"));
    m_forward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    m_forward->setShortcutContext(Qt::WindowShortcut);
    m_close = new QAction(strings::text("Close"), this);
    // Ctrl+W first, whatever the desktop lists for closing, then the desktop's own keys.
    QList<QKeySequence> closeKeys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    // The check keeps Ctrl+W from being listed twice when the desktop names it too.
    for (const QKeySequence &keys : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!closeKeys.contains(keys))
            closeKeys.append(keys);
    }
    m_close->setShortcuts(closeKeys);
    m_close->setShortcutContext(Qt::WindowShortcut);
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    // The action sits in no menu or toolbar, so its shortcuts work only once it is added to the
    // window itself.
    addAction(m_close);
    connect(m_back, &QAction::triggered, m_model, &SettingsModel::goBack);
    connect(m_forward, &QAction::triggered, m_model, &SettingsModel::goForward);

    // Connected after the rows are filled in, so building the list cannot navigate. While
    // m_following is set, the row change comes from follow() and must not return to the model as a
    // user's choice.
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing the selection is not a choice.
        if (m_following || row < 0)
            return;
        m_model->navigate(allSettingsPages().at(row));
    });
    connect(m_model, &SettingsModel::navigationChanged, this, &SettingsWindow::follow);
    // Focus events go to the list, not to the window, so a filter is needed to see them.
    m_sidebar->installEventFilter(this);
    // Has to come after the toolbar is built, because it also redraws the icons of the Back and
    // Forward actions.
    updateSidebarPalette();

    // The first page is shown before follow() runs, so follow() finds the page already in place
    // and only sets the selection, title and actions instead of building the view a second time.
    m_shownPage = m_model->navigation().currentPage();
    showPage(m_shownPage);
    follow();
    resize(740, 500);
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::follow()
{
    const SettingsNavigation &navigation = m_model->navigation();
    const SettingsPage current = navigation.currentPage();
    m_following = true;
    m_sidebar->setCurrentRow(int(allSettingsPages().indexOf(current)));
    m_following = false;
    m_back->setEnabled(navigation.canGoBack());
    m_forward->setEnabled(navigation.canGoForward());
    setWindowTitle(strings::text("%1 — Lumetra Settings").arg(settingsPageTitle(current)));
    updateSidebarIcons();
    // A navigation change that stays on the same page, such as one that only alters the history,
    // keeps the view and its state. The second test rebuilds the page if its view has been
    // destroyed, since m_pageView then reads as null.
    if (current != m_shownPage || !m_pageView)
        showPage(current);
}

// The symbols are pixmaps drawn in fixed colours and for one pixel ratio, so they do not follow
// the palette by themselves. They are redrawn here after each navigation and each change of the
// sidebar's palette.
void SettingsWindow::updateSidebarIcons()
{
    // The toolbar's chevrons in the label colour, dimmed when disabled.
    const QPalette toolPalette = m_toolBar->palette();
    for (const auto &[action, symbol] :
         {std::pair{m_back, QStringLiteral("chevron.left")}, std::pair{m_forward, QStringLiteral("chevron.right")}}) {
        QIcon icon(
            panel::symbolPixmap(symbol, symbolPixels, panel::primaryLabelColor(toolPalette), devicePixelRatioF()));
        // Qt picks this pixmap while the action is disabled, so follow() only has to switch the
        // enabled state.
        icon.addPixmap(panel::symbolPixmap(symbol, symbolPixels,
                                           toolPalette.color(QPalette::Disabled, QPalette::ButtonText),
                                           devicePixelRatioF()),
                       QIcon::Disabled);
        action->setIcon(icon);
    }

    const SettingsPage current = m_model->navigation().currentPage();
    // Read from the sidebar, not the window, because updateSidebarPalette() may have changed the
    // highlight colours there. It therefore sets the palette before it calls this method.
    const QPalette palette = m_sidebar->palette();
    const qreal dpr = devicePixelRatioF();
    for (int row = 0; row < m_sidebar->count(); ++row) {
        const SettingsPage page = allSettingsPages().at(row);
        // The current page's symbol takes the row's own colour; the others are secondary.
        const QColor color = page == current ? panel::primaryLabelColor(palette) : panel::secondaryLabelColor(palette);
        QIcon icon(panel::symbolPixmap(settingsPageSymbol(page), symbolPixels, color, dpr));
        // The list draws this variant for the selected row, so the symbol matches the row's text
        // on both the accent and the neutral fill.
        if (page == current)
            icon.addPixmap(panel::symbolPixmap(settingsPageSymbol(page), symbolPixels,
                                               palette.color(QPalette::HighlightedText), dpr),
                           QIcon::Selected);
        m_sidebar->item(row)->setIcon(icon);
    }
}

void SettingsWindow::updateSidebarPalette()
{
    // The window's own colours; the sidebar's selection is derived from them.
    const QPalette base = palette();
    // Starting from the window's palette, not the sidebar's present one, drops the neutral fill
    // when focus returns: with focus, the copy is used unchanged.
    QPalette sidebar = base;
    if (!m_sidebar->hasFocus()) {
        // A neutral fill that still reads as the chosen row, with the row's text in the label colour.
        const QColor fill =
            panel::laidOver(panel::withOpacity(panel::primaryLabelColor(base), 0.14), base.color(QPalette::Base));
        // Both groups are set so that the unfocused row looks the same whether or not the window
        // is the active one.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            sidebar.setColor(group, QPalette::Highlight, fill);
            sidebar.setColor(group, QPalette::HighlightedText, base.color(group, QPalette::Text));
        }
    }
    m_sidebar->setPalette(sidebar);
    updateSidebarIcons();
}

// Replaces the view unconditionally, even for the page already shown; follow() decides whether
// that is wanted. The new view is complete before the old one is deleted, so the two exist
// together for a moment.
void SettingsWindow::showPage(SettingsPage page)
{
    m_shownPage = page;
    QWidget *view = makePageView(page);
    // The old view goes with its state.
    delete m_pageHost->takeWidget();
    m_pageHost->setWidget(view);
    m_pageView = view;
}

// Returns a view without a parent; showPage() hands it to the scroll area, which then owns it. The
// inputs are stored in a member first, so pageInputs() matches the view being made.
QWidget *SettingsWindow::makePageView(SettingsPage page)
{
    // Every page is made with the stored settings as they are now.
    m_pageInputs = SettingsPageInputs::read(m_defaults);
    // Each page's own view takes the place of its placeholder as the page is built.
    switch (page) {
    case SettingsPage::general:
        return new GeneralPage(m_pageInputs.historyPeriod, m_model, m_defaults, m_services, m_lifetime);
    case SettingsPage::shortcuts:
        return makeShortcutsPage();
    case SettingsPage::recordingRules:
        return new RecordingRulesPage(m_pageInputs.contentRecordingData, m_model->appRecordingRulesModel(), m_defaults,
                                      m_services, m_lifetime);
    case SettingsPage::typing:
        return new TypingSettingsView(m_services.accessibility, m_model->keycodeTypingApps(),
                                      m_pageInputs.typingInterval, m_defaults, m_services, m_lifetime);
    case SettingsPage::advanced:
        return new AdvancedPage(m_defaults, m_pageInputs, m_services.telemetry, m_services.offersAnalytics);
    case SettingsPage::support:
        return new SupportPage({m_services.desktop, m_services.clipboard, m_services.pools, m_lifetime},
                               SupportPage::Contact::fromBuild());
    // All six pages have their own case, so this is reached only by a value outside the enum or by
    // a page added without a case.
    default:
        return makePlaceholderPage(page);
    }
}

QWidget *SettingsWindow::makeShortcutsPage()
{
    // The page keeps the callback below, so it holds a guarded pointer: once the model is gone,
    // the callback answers false instead of reaching a deleted object.
    const QPointer<SettingsModel> model(m_model);
    ShortcutsSettingsView::Services services;
    services.shortcuts = m_model->shortcuts();
    services.canRemoveShortcut = [model](const QUuid &snippet) { return model && model->canRemoveShortcut(snippet); };
    services.hotKeys = m_services.hotKeys;
    services.clipboardTyping = m_services.clipboardTyping;
    services.accessibility = m_services.accessibility;
    services.lifetime = m_lifetime;
    auto *page = new ShortcutsSettingsView(std::move(services));
    connect(page, &ShortcutsSettingsView::openSnippetRequested, m_model, &SettingsModel::openSnippet);
    return page;
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // hideEvent() cancels the previous source, so each showing gets a new one. Being made from the
    // lifetime token, it ties the job to the end of that lifetime as well as to the next hide.
    m_appearance = CancellationSource(m_lifetime);
    startJob(m_appearance.token(), &SettingsWindow::appear, this);
}

void SettingsWindow::hideEvent(QHideEvent *event)
{
    m_appearance.cancel();
    QMainWindow::hideEvent(event);
}

// The sidebar's palette and the icon pixmaps are derived from the window's colours, so both have
// to be worked out again when the palette or style changes.
void SettingsWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateSidebarPalette();
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Reaches the window only when the focused control has no use for the key (a recording
    // shortcut field, an item editor and an open list keep their Escape).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Qt moves the focus before it sends either event, so hasFocus() already gives the new state
    // here. The event is passed on afterwards, and the list still handles it.
    if (watched == m_sidebar && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        updateSidebarPalette();
    return QMainWindow::eventFilter(watched, event);
}

// Runs the rules refresh and then the shortcut reload, one after the other. The token is taken by
// value, so the coroutine has its own copy while it is suspended.
QCoro::Task<> SettingsWindow::appear(CancellationToken token)
{
    const QPointer<SettingsWindow> self(this);
    QCoro::Task<> refreshing = m_model->appRecordingRulesModel()->refresh(token);
    co_await refreshing;
    // The window may have been destroyed during the wait, so no member may be used before this
    // check. In that case the job ends without a signal.
    if (!self)
        co_return;
    // Hiding the window during the refresh skips the reload but still reaches the signal below, so
    // a listener hears the end of a cancelled run too.
    if (!token.isCancelled()) {
        // The result is not used here: a failed reload leaves the library's error for the page.
        QCoro::Task<std::optional<QList<SnippetRecord>>> reloading = m_model->shortcuts()->reload(token);
        co_await reloading;
        if (!self)
            co_return;
    }
    Q_EMIT appearanceFinished();
}

} // namespace lumetra
