/*
 * Prepares the file for one preview item on the pool and switches a stack between progress,
 * failure and the embedded preview. setPreview and showEvent lead to startLoad, whose coroutine
 * stores its outcome in m_loaded under the preview it was loaded for; present then reads it back
 * through currentState and picks the page. A load is cancelled by replacing m_load, a child of
 * m_lifetime, so code that resumes after a wait must check its token before it touches the view.
 */
#include "app/detail/ClipboardNativePreviewView.h"

#include "app/detail/EmbeddedQuickLookPreview.h"
#include "app/tasks/RunBlocking.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "core/store/ClipboardPreparedFile.h"
#include "platform/support/Errors.h"

#include <QHideEvent>
#include <QPointer>
#include <QProgressBar>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace lumetra {

ClipboardNativePreviewView::ClipboardNativePreviewView(const ClipboardDetailServices &services,
                                                       ClipboardItemPreview preview, QWidget *parent)
    : QWidget(parent), m_services(services), m_lifetime(services.lifetime), m_load(m_lifetime.token()),
      m_preview(std::move(preview))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_progressPage = new QWidget(m_stack);
    auto *centre = new QVBoxLayout(m_progressPage);
    m_progress = new QProgressBar(m_progressPage);
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_progress->setAccessibleName(strings::text("Loading"));
    centre->addWidget(m_progress, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progressPage);

    m_failed = new panel::EmptyStateWidget(m_stack);
    m_failed->setSymbol(QStringLiteral("doc"));
    m_failed->setTitle(strings::text("No Preview"));
    m_stack->addWidget(m_failed);

    m_quickLook = new EmbeddedQuickLookPreview(*m_services.pool, m_lifetime.token(), m_stack, m_services.scopedAccess);
    m_stack->addWidget(m_quickLook);
    // Nothing is loaded yet: this puts up the progress page, and the first showEvent starts the
    // work.
    present();
}

ClipboardNativePreviewView::~ClipboardNativePreviewView() = default;

void ClipboardNativePreviewView::setPreview(ClipboardItemPreview preview)
{
    if (preview == m_preview)
        return;
    m_preview = std::move(preview);
    cancelLoad();
    // A hidden view leaves loading to its next showEvent. present() runs either way, so the former
    // preview's page goes at once.
    if (isVisible())
        startLoad();
    present();
}

ClipboardNativePreviewView::State ClipboardNativePreviewView::currentState() const
{
    if (m_loaded && m_loaded->first == m_preview)
        return m_loaded->second;
    return {};
}

QWidget *ClipboardNativePreviewView::shownWidget() const
{
    return m_stack->currentWidget();
}

void ClipboardNativePreviewView::cancelLoad()
{
    // Assigning a new source cancels the token the running load holds; the new one still follows
    // m_lifetime.
    m_load = CancellationSource(m_lifetime.token());
    m_loading = false;
}

void ClipboardNativePreviewView::startLoad()
{
    cancelLoad();
    // A kept outcome, failed as well as ready, is not loaded again, so showing the view anew does
    // not retry a failure.
    if (currentState().kind != State::Kind::loading)
        return;
    m_loading = true;
    // The outcome kept for the earlier preview (and its file) goes now.
    m_loaded.emplace(m_preview, State{});
    load(m_preview, m_load.token());
}

QCoro::Task<> ClipboardNativePreviewView::load(ClipboardItemPreview preview, CancellationToken token)
{
    // The view may be deleted while the coroutine waits, so the work captures copies and this
    // pointer tells afterwards whether the view is still there.
    const QPointer<ClipboardNativePreviewView> self(this);
    State outcome;
    try {
        const ClipboardDetailServices::PrepareFile prepare = m_services.prepareFile;
        const auto work = [prepare, preview](std::stop_token stop) { return prepare(preview, stop); };
        outcome.file = co_await runBlocking(*m_services.pool, token, work);
        outcome.kind = State::Kind::ready;
    } catch (const OperationCancelled &) {
        // A file that came back for a cancelled load was released with the call's outcome.
        co_return;
    } catch (const std::exception &) {
        outcome.kind = State::Kind::failed;
    }
    // This also drops a failure that arrives after cancelling. m_loading is left alone, as it may
    // already belong to a newer load.
    if (!self || token.isCancelled())
        co_return; // `outcome` and its file go here
    m_loading = false;
    m_loaded.emplace(std::move(preview), std::move(outcome));
    present();
}

void ClipboardNativePreviewView::present()
{
    const State state = currentState();
    switch (state.kind) {
    case State::Kind::ready:
        // A stack sizes only its current page, and the preview decodes for the size it has.
        m_stack->setCurrentWidget(m_quickLook);
        m_quickLook->resize(m_stack->size());
        m_quickLook->setFile(state.file);
        break;
    case State::Kind::failed:
        m_quickLook->takeDown();
        m_stack->setCurrentWidget(m_failed);
        break;
    case State::Kind::loading:
        m_quickLook->takeDown();
        m_stack->setCurrentWidget(m_progressPage);
        break;
    }
    Q_EMIT stateChanged();
}

void ClipboardNativePreviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show from the window system, such as restoring a minimised window, can find the load still
    // running, because hideEvent lets it go on; starting over would throw that work away.
    if (!m_loading)
        startLoad();
}

void ClipboardNativePreviewView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        cancelLoad();
}

} // namespace lumetra
