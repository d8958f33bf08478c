/*
 * Shows up to two centred lines about a clip's linked files, driven by one stored answer.
 * setContent and showEvent lead to startLoad, load asks the loader on the pool, and refresh
 * redraws the lines from the result. status() is the gate for all of this: it gives an answer only
 * if it belongs to the current content, and both the drawing and the decision to load depend on
 * it.
 */
#include "app/detail/SnippetFileSummary.h"

#include "app/detail/DetailStrings.h"
#include "app/detail/ElidedLabel.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"
#include "app/ui/PlainText.h"
#include "platform/support/Errors.h"
#include "platform/support/LogCategories.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace lumetra {

namespace {

// A URL that is not a local file is shown by its path part alone, without scheme or host.
QString pathOf(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

SnippetFileSummary::StatusLoader SnippetFileSummary::outputLoader(ClipboardOutputPreparation preparation)
{
    // The returned function owns the preparation, so it does not depend on the caller's object.
    return [preparation = std::move(preparation)](const ClipboardEntry &entry, std::stop_token stop) {
        return preparation.linkedFileStatus(entry, stop);
    };
}

// The pool is held by reference and must outlive the widget. m_load is made from m_lifetime's
// token, so m_lifetime has to stay declared before it.
SnippetFileSummary::SnippetFileSummary(WorkerPool &pool, const CancellationToken &parent, StatusLoader loader,
                                       QWidget *parentWidget)
    : QWidget(parentWidget), m_pool(pool), m_lifetime(parent), m_load(m_lifetime.token()), m_loader(std::move(loader))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignHCenter);

    // Builds one row with its icon label and returns the row's widget and layout, so that each
    // caller can add its own text label.
    const auto line = [this, layout](QLabel *&icon) {
        auto *widget = new QWidget(this);
        auto *row = new QHBoxLayout(widget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        icon = new QLabel(widget);
        row->addWidget(icon, 0, Qt::AlignVCenter);
        layout->addWidget(widget, 0, Qt::AlignHCenter);
        return std::pair(widget, row);
    };
    auto [linked, linkedRow] = line(m_linkedIcon);
    m_linkedLine = linked;
    m_linkedLabel = new detail::ElidedLabel(linked);
    m_linkedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    linkedRow->addWidget(m_linkedLabel, 1);
    auto [warning, warningRow] = line(m_warningIcon);
    m_warningLine = warning;
    m_warningLabel = new QLabel(strings::text("Linked file unavailable"), warning);
    warningRow->addWidget(m_warningLabel, 1);
    restyle();
    // With no content yet, this hides both lines.
    refresh();
}

SnippetFileSummary::~SnippetFileSummary() = default;

void SnippetFileSummary::setContent(const ClipboardEntryDetails &content)
{
    // Setting equal content again keeps the running load and the stored answer.
    if (m_content && *m_content == content)
        return;
    m_content = content;
    refresh(); // the lines of other content go at once
    // A hidden view only remembers the content; showEvent loads it later.
    if (isVisible())
        startLoad();
}

std::optional<ClipboardLinkedFileStatus> SnippetFileSummary::status() const
{
    // The answer is compared, not cleared. If A was answered, then B is set and A returns before
    // B's answer, A's lines reappear without a new load.
    if (m_loaded && m_content && m_loaded->first == *m_content)
        return m_loaded->second;
    return std::nullopt;
}

void SnippetFileSummary::startLoad()
{
    // hideEvent may have cancelled the old source, so each load gets a new one.
    m_load = CancellationSource(m_lifetime.token());
    m_loading = false;
    if (!m_content || status())
        return;
    // Set before the call because the coroutine starts running inside it and clears the flag when
    // it finishes.
    m_loading = true;
    load(*m_content, m_load.token());
}

// The parameters are taken by value because the coroutine outlives the call that starts it, and
// references could dangle across the wait.
QCoro::Task<> SnippetFileSummary::load(ClipboardEntryDetails content, CancellationToken token)
{
    const QPointer<SnippetFileSummary> self(this);
    try {
        const ClipboardEntry entry = content.entry();
        const StatusLoader loader = m_loader;
        // The worker gets copies of the loader and the entry and never touches the widget.
        const auto work = [loader, entry](std::stop_token stop) { return loader(entry, stop); };
        const ClipboardLinkedFileStatus answer = co_await runBlocking(m_pool, token, work);
        // The widget may have been destroyed during the wait, so self is tested before any member
        // is used. A cancelled token means the answer is no longer wanted.
        if (!self || token.isCancelled())
            co_return;
        m_loading = false;
        m_loaded.emplace(std::move(content), answer);
        refresh();
        Q_EMIT statusLoaded();
    } catch (const OperationCancelled &) {
        // No member is touched here, as the widget may be gone.
        co_return;
    } catch (const std::exception &error) {
        // Without an answer the lines stay hidden; hiding and showing the view asks again.
        qCWarning(appLog) << "Could not check linked files:" << errorDescription(error);
    }
}

void SnippetFileSummary::refresh()
{
    const std::optional<ClipboardLinkedFileStatus> current = status();
    const bool hasLinks = current && !current->urls.isEmpty();
    if (hasLinks) {
        QStringList paths;
        for (const QUrl &url : current->urls)
            paths.append(pathOf(url));
        m_linkedLabel->setFullText(paths.size() == 1 ? detail::argumentText("Linked file · %@", {paths.constFirst()})
                                                     : detail::countText("%lld linked files", paths.size()));
        m_linkedLine->setToolTip(ui::plainToolTip(paths.join(QLatin1Char('\n'))));
    } else {
        m_linkedLabel->setFullText(QString());
        m_linkedLine->setToolTip(QString());
    }
    m_linkedLine->setVisible(hasLinks);
    // Independent of the links line: an answer with no URLs can still show the warning.
    m_warningLine->setVisible(current && current->hasUnavailableFiles);
}

void SnippetFileSummary::restyle()
{
    const QColor secondary = panel::secondaryLabelColor(palette());
    const qreal dpr = devicePixelRatioF();
    const QFont caption = panel::styleFont(panel::TextStyle::caption);
    const QFont callout = panel::styleFont(panel::TextStyle::callout);
    m_linkedLabel->setFont(caption);
    m_warningLabel->setFont(callout);
    for (QLabel *label : {static_cast<QLabel *>(m_linkedLabel), m_warningLabel}) {
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, secondary);
        label->setPalette(colours);
    }
    // The icons follow the text size: a font 16 pixels high gives a 14 pixel icon.
    const int captionSide = QFontMetrics(caption).height() - 2;
    const int calloutSide = QFontMetrics(callout).height() - 2;
    m_linkedIcon->setPixmap(panel::symbolPixmap(QStringLiteral("link"), captionSide, secondary, dpr));
    m_warningIcon->setPixmap(
        panel::symbolPixmap(QStringLiteral("exclamationmark.triangle"), calloutSide, secondary, dpr));
}

void SnippetFileSummary::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loading)
        startLoad();
}

void SnippetFileSummary::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_load.cancel();
    // Lets the next showEvent start a load; if the answer is already stored, startLoad does
    // nothing more.
    m_loading = false;
}

void SnippetFileSummary::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // restyle changes only the child labels, so it does not trigger these events on this widget
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

QString SnippetFileSummary::linkedText() const
{
    // isHidden reflects the line's own state, so the text is reported even while the window around
    // it is not shown.
    return m_linkedLine->isHidden() ? QString() : m_linkedLabel->fullText();
}

QString SnippetFileSummary::linkedToolTip() const
{
    return m_linkedLine->isHidden() ? QString() : m_linkedLine->toolTip();
}

QString SnippetFileSummary::warningText() const
{
    return m_warningLine->isHidden() ? QString() : m_warningLabel->text();
}

} // namespace lumetra
