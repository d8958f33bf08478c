#include "app/shell/WelcomeView.h"

#include "app/access/SnippetLibrary.h"
#include "app/settings/LoginItemToggle.h"
#include "app/shell/AboutDialog.h"
#include "app/snippets/SnippetShortcuts.h"
#include "app/tasks/Job.h"
#include "app/telemetry/AnalyticsToggle.h"
#include "app/telemetry/AppTelemetry.h"
#include "app/telemetry/BuildSettings.h"
#include "app/ui/AppIcon.h"
#include "app/ui/GlobalShortcutNames.h"
#include "app/ui/HistoryPeriodTitle.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/InterfaceStyle.h"
#include "app/ui/LegibleStyle.h"
#include "app/ui/ShortcutRecorder.h"
#include "core/model/ClipboardPreferences.h"
#include "platform/settings/UserDefaults.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Sizes of the window, in logical pixels.
constexpr int kWidth = 540;
constexpr int kInset = 28;        // the parts' margins to the window's edges
constexpr int kPartSpacing = 12;  // between the four parts
constexpr int kFormInset = 8;     // the form's margin, inside the parts' one …
constexpr int kSectionInset = 20; // … and the section's inside the form, so the card lines up with the rest
constexpr int kIconSize = 80;
constexpr int kRowPadding = 10; // above and below a row's contents
constexpr int kRowInset = 12;   // before and after them
constexpr int kCornerRadius = 8;

// The window's texts come from the interface's default table.
QString text(const char *key)
{
    return strings::text(key);
}

// The callout size: a little smaller than the body text.
QFont calloutFont(QFont font)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 12.0 / 13.0);
    else
        font.setPixelSize(qMax(9, font.pixelSize() * 12 / 13));
    return font;
}

bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor mixed(const QColor &from, const QColor &to, qreal share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

// The accent colour, darkened until text on the face a style draws for it reads well.
QColor prominentButtonColor(const QColor &accent, const QColor &text)
{
    QColor color = accent;
    for (int step = 0; step < 24 && appearance::contrastRatio(appearance::drawnButtonFace(color), text) < 4.5; ++step)
        color = color.darker(108);
    return color;
}

// Error text: a red that stays readable on light and dark windows alike.
QColor errorColor(const QPalette &palette)
{
    return isDark(palette) ? QColor(0xff, 0x7b, 0x72) : QColor(0xc4, 0x2b, 0x1c);
}

void setTextColor(QWidget *widget, const QPalette &base, const QColor &color)
{
    QPalette palette = base;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The section of a grouped form: its rows on a card with rounded corners, a thin line between
// two visible rows.
class FormSection : public QWidget {
public:
    explicit FormSection(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(0);
    }

    // A row holding `content` with the row's padding around it. Returns the row.
    QWidget *addRow(QWidget *content)
    {
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(kRowInset, kRowPadding, kRowInset, kRowPadding);
        layout->addWidget(content);
        m_layout->addWidget(row);
        return row;
    }
    // A row with a label at its start and a control at its end.
    QWidget *addLabelledRow(QLabel *label, QWidget *control)
    {
        auto *content = new QWidget(this);
        auto *layout = new QHBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(label);
        layout->addStretch(1);
        layout->addWidget(control);
        label->setBuddy(control);
        return addRow(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colors = palette();
        const QColor window = colors.color(QPalette::Window);
        const QColor ink = colors.color(QPalette::WindowText);
        // Between the window and the fields, so that both the card and the fields on it stand out.
        painter.setBrush(mixed(window, colors.color(QPalette::Base), isDark(colors) ? 0.45 : 0.75));
        painter.setPen(QPen(mixed(window, ink, 0.16), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);

        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(mixed(window, ink, 0.12), 1));
        const QWidget *previous = nullptr;
        for (int i = 0; i < m_layout->count(); ++i) {
            const QWidget *row = m_layout->itemAt(i)->widget();
            if (!row || row->isHidden())
                continue;
            if (previous) {
                const int y = (previous->geometry().bottom() + row->geometry().top() + 1) / 2;
                painter.drawLine(kRowInset, y, width() - 1, y);
            }
            previous = row;
        }
    }

private:
    QVBoxLayout *m_layout;
};

// A button drawn as a link: the text in the link colour, underlined under the pointer.
class LinkButton : public QAbstractButton {
public:
    LinkButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont font = this->font();
        font.setUnderline(underMouse() || isDown());
        painter.setFont(font);
        painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::Link));
        // Flush with the footer's text; the focus frame goes around the whole button.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

QLabel *wrappedLabel(const QString &content, Qt::Alignment alignment, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
}

// The terms sentence in Markdown: the link to `address`, or the words alone when it is no web page.
QString termsMarkdown(const QString &address)
{
    const QString sentence = text("By selecting Open Clipboard, you agree to the [Terms of Use](%1).");
    const QList<AboutLink> links = aboutLinks(address, QString(), QString());
    if (links.isEmpty()) {
        static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\(%1\\)"));
        return QString(sentence).replace(link, QStringLiteral("\\1"));
    }
    // Parentheses would end the link's target early.
    QString target = links.first().url.toString(QUrl::FullyEncoded);
    target.replace(QLatin1Char('('), QLatin1String("%28")).replace(QLatin1Char(')'), QLatin1String("%29"));
    return sentence.arg(target);
}

} // namespace

WelcomeView::WelcomeView(UserDefaults &defaults, GlobalHotKeyRegistry &hotKeys, SnippetShortcuts &shortcuts,
                         LoginItemModel &loginItem, AppTelemetry &telemetry, const CancellationToken &lifetime,
                         Actions actions, QWidget *parent)
    : QWidget(parent), m_defaults(defaults), m_shortcuts(&shortcuts), m_telemetry(&telemetry),
      m_actions(std::move(actions)), m_termsAddress(build::termsAddress()), m_lifetime(lifetime)
{
    setWindowTitle(text("Welcome to Lumetra"));
    setWindowIcon(applicationIcon());

    // The shortcut field refuses every kind of conflict, a shortcut held elsewhere included.
    ShortcutConflictPolicy::set(
        this, {ShortcutConflictBehavior::block, ShortcutConflictBehavior::block, ShortcutConflictBehavior::block});

    m_recorder = new ShortcutRecorder(hotKeys, GlobalShortcutNames::toggleClipboard(), this);
    m_recorder->setAccessibleName(text("Open clipboard shortcut"));
    m_recorder->setValidator([shortcuts = m_shortcuts](qint64 keyCode, qint64 modifiers) -> std::optional<QString> {
        if (!shortcuts)
            return std::nullopt;
        // Its own current combination is no conflict; the other application shortcut and the
        // snippets' shortcuts are.
        return shortcuts->conflictMessage(keyCode, modifiers, std::nullopt, GlobalShortcutNames::toggleClipboard().name,
                                          std::nullopt);
    });
    m_loginItemToggle = new LoginItemToggle(&loginItem, this);
    m_loginItemToggle->setToolTip(text("Keep Lumetra ready whenever you sign in."));
    m_periodPicker = new QComboBox(this);
    for (const HistoryPeriod period : allHistoryPeriods())
        m_periodPicker->addItem(title(period), toRaw(period));
    m_analyticsToggle = new AnalyticsToggle(telemetry, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, kInset, 0, kInset);
    layout->setSpacing(kPartSpacing);
    layout->addWidget(makeHeader());
    layout->addWidget(makeForm());
    setAnalyticsOffered(!build::telemetryEndpoint().isEmpty());

    m_termsLabel = new QLabel(this);
    m_termsLabel->setTextFormat(Qt::MarkdownText);
    m_termsLabel->setWordWrap(true);
    m_termsLabel->setAlignment(Qt::AlignCenter);
    m_termsLabel->setOpenExternalLinks(true);
    m_termsLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    auto *terms = new QHBoxLayout;
    terms->setContentsMargins(kInset, 0, kInset, 0);
    terms->addWidget(m_termsLabel);
    layout->addLayout(terms);

    m_startButton = new QPushButton(text("Open Clipboard"), this);
    m_startButton->setDefault(true);
    m_startButton->setAutoDefault(false);
    m_startButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *start = new QHBoxLayout;
    start->setContentsMargins(kInset, 0, kInset, 0);
    start->addWidget(m_startButton);
    layout->addLayout(start);

    connect(m_periodPicker, &QComboBox::currentIndexChanged, this, &WelcomeView::choosePeriod);
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == ClipboardPreferences::Key::historyPeriod)
            showStoredPeriod();
    });
    connect(&shortcuts, &SnippetShortcuts::errorMessageChanged, this, &WelcomeView::showError);
    connect(shortcuts.library(), &SnippetLibrary::snapshotChanged, this, &WelcomeView::showRecorderAvailability);
    connect(m_retryButton, &QPushButton::clicked, this, &WelcomeView::retry);
    connect(m_recordingSettingsButton, &QAbstractButton::clicked, this, &WelcomeView::openRecordingSettings);
    connect(m_startButton, &QPushButton::clicked, this, &WelcomeView::openClipboard);

    // Return presses "Open Clipboard" from the start.
    m_startButton->setFocus();
    showStoredPeriod();
    showError();
    showRecorderAvailability();
    showTerms();
    applyStyles();
    fitHeight();
}

WelcomeView::~WelcomeView() = default;

QWidget *WelcomeView::makeHeader()
{
    auto *header = new QWidget(this);
    m_icon = new QLabel(header);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_title = wrappedLabel(text("Welcome to Lumetra"), Qt::AlignCenter, header);
    m_subtitle = wrappedLabel(text("Lumetra remembers what you copy so you can find and copy it again."),
                              Qt::AlignCenter, header);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->setSpacing(16);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addLayout(texts);
    return header;
}

QWidget *WelcomeView::makeForm()
{
    auto *form = new QWidget(this);
    auto *section = new FormSection(form);
    m_form = section;

    auto *shortcutLabel = new QLabel(text("Open clipboard shortcut"), section);
    section->addLabelledRow(shortcutLabel, m_recorder);

    m_errorLabel = wrappedLabel(QString(), Qt::AlignLeft | Qt::AlignVCenter, section);
    m_errorRow = section->addRow(m_errorLabel);
    m_retryButton = new QPushButton(text("Try Again"), section);
    m_retryButton->setAutoDefault(false);
    auto *retry = new QWidget(section);
    auto *retryLayout = new QHBoxLayout(retry);
    retryLayout->setContentsMargins(0, 0, 0, 0);
    retryLayout->addWidget(m_retryButton);
    retryLayout->addStretch(1);
    m_retryRow = section->addRow(retry);

    section->addRow(m_loginItemToggle);
    section->addLabelledRow(new QLabel(text("Keep history for"), section), m_periodPicker);
    m_analyticsRow = section->addRow(m_analyticsToggle);

    m_footer = wrappedLabel(QString(), Qt::AlignLeft | Qt::AlignVCenter, form);
    auto *button = new LinkButton(text("Recording Settings…"), form);
    button->setToolTip(text("Choose which apps and content to save in your history."));
    m_recordingSettingsButton = button;
    auto *footer = new QVBoxLayout;
    // The footer's text starts where the rows' contents start.
    footer->setContentsMargins(kRowInset, 0, kRowInset, 0);
    footer->setSpacing(8);
    footer->addWidget(m_footer);
    footer->addWidget(m_recordingSettingsButton, 0, Qt::AlignLeft);

    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(kFormInset + kSectionInset, 0, kFormInset + kSectionInset, 0);
    layout->setSpacing(8);
    layout->addWidget(section);
    layout->addLayout(footer);
    return form;
}

void WelcomeView::setAnalyticsOffered(bool offered)
{
    m_analyticsOffered = offered;
    m_analyticsRow->setVisible(offered);
}

void WelcomeView::setTermsAddress(const QString &address)
{
    m_termsAddress = address;
    showTerms();
}

void WelcomeView::showTerms()
{
    m_termsLabel->setText(termsMarkdown(m_termsAddress));
}

void WelcomeView::applyStyles()
{
    const QPalette &colors = palette();
    m_icon->setPixmap(applicationIconPixmap(kIconSize, devicePixelRatioF()));

    QFont titleFont = font();
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.7);
    else
        titleFont.setPixelSize(titleFont.pixelSize() * 17 / 10);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    setTextColor(m_subtitle, colors, appearance::secondaryTextColor(colors));

    m_errorLabel->setFont(calloutFont(font()));
    setTextColor(m_errorLabel, colors, errorColor(colors));
    appearance::makeCaption(m_footer, colors);
    m_termsLabel->setFont(calloutFont(font()));

    // The prominent button: the accent colour, a little taller than the others.
    QPalette prominent = colors;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor text = colors.color(group, QPalette::HighlightedText);
        prominent.setColor(group, QPalette::Button,
                           prominentButtonColor(colors.color(group, QPalette::Highlight), text));
        prominent.setColor(group, QPalette::ButtonText, text);
    }
    m_startButton->setPalette(prominent);
    m_startButton->setMinimumHeight(m_startButton->sizeHint().height() + 8);
}

void WelcomeView::fitHeight()
{
    // Fixed width; as tall as the wrapped texts need at that width.
    QLayout *content = layout();
    content->activate();
    const int height =
        content->hasHeightForWidth() ? content->totalHeightForWidth(kWidth) : content->totalSizeHint().height();
    setFixedSize(kWidth, height);
}

bool WelcomeView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

void WelcomeView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
        applyStyles();
}

void WelcomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only when the window is opened, not when it comes back from being minimised.
    if (event->spontaneous())
        return;
    // Every opening starts afresh: only a press made while on screen opens the clipboard.
    m_shouldOpenClipboardOnClose = false;
    fitHeight();
    if (m_telemetry)
        m_telemetry->record(TelemetryEvent::screenViewed(TelemetryEvent::Screen::welcome));
    // Until this load is back the shortcut field stays disabled (unless a list is loaded already).
    m_shown = CancellationSource(m_lifetime.token());
    startJob(m_shown.token(), &WelcomeView::reloadShortcuts, this);
}

void WelcomeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_shown.cancel();
    if (!m_shouldOpenClipboardOnClose)
        return;
    m_shouldOpenClipboardOnClose = false;
    // On a later turn, once the window is gone; the call does not depend on the window still
    // existing then.
    if (const std::function<void()> onStart = m_actions.onStart)
        QMetaObject::invokeMethod(QCoreApplication::instance(), onStart, Qt::QueuedConnection);
}

void WelcomeView::keyPressEvent(QKeyEvent *event)
{
    // What reaches the window unhandled: Return (or Enter) presses the default button.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (m_startButton->isEnabled())
            m_startButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WelcomeView::showStoredPeriod()
{
    const HistoryPeriod period = ClipboardPreferences::historyPeriod(m_defaults);
    {
        const QSignalBlocker blocker(m_periodPicker);
        m_periodPicker->setCurrentIndex(int(allHistoryPeriods().indexOf(period)));
    }
    m_footer->setText(period == HistoryPeriod::unlimited
                          ? text("History is kept until you clear it.")
                          : text("Older history is removed automatically. Saved snippets are kept."));
}

void WelcomeView::choosePeriod(int index)
{
    if (index < 0 || index >= allHistoryPeriods().size())
        return;
    // Stored at once; the change notification brings the footer along.
    m_defaults.setString(ClipboardPreferences::Key::historyPeriod, toRaw(allHistoryPeriods().at(index)));
}

void WelcomeView::showError()
{
    const std::optional<QString> message = m_shortcuts ? m_shortcuts->errorMessage() : std::nullopt;
    m_errorLabel->setText(message.value_or(QString()));
    m_errorRow->setVisible(message.has_value());
    m_retryRow->setVisible(message.has_value());
    m_form->update();
}

void WelcomeView::showRecorderAvailability()
{
    // Candidates are checked against the snippets' shortcuts, so the field waits for a loaded list.
    m_recorder->setEnabled(m_shortcuts && m_shortcuts->library()->snapshot().has_value());
}

void WelcomeView::retry()
{
    startJob(m_lifetime.token(), &WelcomeView::reloadShortcuts, this);
}

void WelcomeView::openRecordingSettings()
{
    if (m_actions.onRecordingSettings)
        m_actions.onRecordingSettings();
    // Opening the settings window brings the application forward (on X11 an application comes
    // forward through a window of its own); the welcome window stays open behind it.
    if (m_actions.openSettings)
        m_actions.openSettings();
}

void WelcomeView::openClipboard()
{
    m_shouldOpenClipboardOnClose = true;
    window()->close();
}

QCoro::Task<> WelcomeView::reloadShortcuts(CancellationToken token)
{
    const QPointer<SnippetShortcuts> shortcuts = m_shortcuts;
    if (!shortcuts)
        co_return;
    // The answer does not matter here: the window shows the library's snapshot and the error line,
    // which the reload updates.
    co_await shortcuts->reload(token);
}

} // namespace lumetra
