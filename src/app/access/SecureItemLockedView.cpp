/*
 * Connects a row of plain widgets to m_state, which holds all the logic. The constructor builds
 * the children once. After that, m_state's changed signal runs render(), which copies the whole
 * state into them and creates or drops the fingerprint cue. Input goes the other way: clicks, the
 * two shortcuts, show and hide events and the cue's ready signal call into m_state, and no handler
 * touches the labels itself. Fonts and colours are kept apart in restyle(), which runs at
 * construction and again when the palette or font changes.
 */
#include "app/access/SecureItemLockedView.h"

#include "app/access/EmbeddedFingerprintCue.h"
#include "app/ui/InterfaceStrings.h"
#include "app/ui/PanelStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

namespace lumetra {

namespace {

using Phase = SecureItemLockedState::Phase;

constexpr int kPadding = 24;
constexpr int kSpacing = 16;
constexpr int kMaximumWidth = 360;
constexpr int kLockFrame = 80;
constexpr int kLockSymbol = 56;
constexpr int kButtonWidth = 196;
constexpr int kButtonHeight = 24;
constexpr int kShortcutGap = 6;

// The faintest label colour: the lock symbol and the button's fill.
QColor quaternaryColor(const QPalette &palette)
{
    return panel::withOpacity(panel::primaryLabelColor(palette), 0.12);
}

QColor redColor(const QPalette &palette)
{
    // The lighter red is for dark palettes and the darker one for light palettes, so that the
    // sentence stands out from either background.
    return panel::isDark(palette) ? QColor(0xff, 0x8a, 0x82) : QColor(0xc4, 0x2b, 0x1c);
}

// A shortcut in the desktop's notation ("Ctrl+U", "Return").
QString shortcutText(QKeyCombination keys)
{
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

// 10 px, the size shortcut labels show their keys at.
QFont shortcutFont()
{
    return panel::systemFont(10);
}

} // namespace

namespace detail {

// The primary button: the title and, 6 px apart, its shortcut in the secondary colour, on a
// capsule filled with the faintest label colour, which is also where it takes clicks.
class LockedViewButton : public QAbstractButton {
public:
    explicit LockedViewButton(QWidget *parent) : QAbstractButton(parent)
    {
        // The size doesn't follow the text: title, gap and shortcut must fit into 196 px together.
        setFixedSize(kButtonWidth, kButtonHeight);
        // Tab reaches the button, but a mouse click on it leaves the focus where it was.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

    // Keeps the title in the base class's text(), which painting and primaryButtonTitle() read,
    // and the shortcut beside it. The accessible name is the title alone. The update() matters
    // when only the shortcut changes, since setText() repaints nothing for an unchanged title.
    void setLabel(const QString &title, const QString &shortcut)
    {
        setText(title);
        m_shortcut = shortcut;
        setAccessibleName(title);
        update();
    }
    const QString &shortcut() const { return m_shortcut; }

protected:
    // The corners of the widget's rectangle lie outside the capsule, so mouse presses there do
    // nothing. The Space key and click() don't ask this method.
    bool hitButton(const QPoint &position) const override { return capsule().contains(position); }

    // QAbstractButton paints nothing itself, so the pressed, focused and disabled looks all have
    // to be drawn here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &colors = palette();
        QColor fill = quaternaryColor(colors);
        if (isDown())
            fill = panel::withOpacity(panel::primaryLabelColor(colors), 0.2);
        painter.fillPath(capsule(), fill);
        if (hasFocus()) {
            painter.setPen(QPen(panel::accentColor(colors), 1.5));
            painter.drawPath(capsule());
        }

        const QFont titleFont = panel::styleFont(panel::TextStyle::callout);
        const QFont keysFont = shortcutFont();
        const QFontMetricsF titleMetrics(titleFont), keysMetrics(keysFont);
        const qreal titleWidth = titleMetrics.horizontalAdvance(text());
        const qreal keysWidth = m_shortcut.isEmpty() ? 0 : kShortcutGap + keysMetrics.horizontalAdvance(m_shortcut);
        // Centres title, gap and shortcut as one group. With a 60 px title and 30 px of keys,
        // keysWidth is 36 and left is (196 - 60 - 36) / 2 = 50, so the title starts at 50 and the
        // keys at 50 + 60 + 6 = 116. Without a shortcut the gap goes too and the title is centred
        // alone.
        const qreal left = (width() - titleWidth - keysWidth) / 2;
        // Disabling fades the two texts only; the capsule's fill stays as it is.
        const qreal enabledOpacity = isEnabled() ? 1.0 : 0.45;

        painter.setFont(titleFont);
        painter.setPen(panel::withOpacity(panel::primaryLabelColor(colors), enabledOpacity));
        painter.drawText(QRectF(left, 0, titleWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (!m_shortcut.isEmpty()) {
            painter.setFont(keysFont);
            painter.setPen(panel::withOpacity(panel::secondaryLabelColor(colors), enabledOpacity));
            painter.drawText(QRectF(left + titleWidth + kShortcutGap, 0, keysWidth, height()),
                             Qt::AlignVCenter | Qt::AlignLeft, m_shortcut);
        }
    }

private:
    QPainterPath capsule() const
    {
        QPainterPath path;
        const QRectF bounds = QRectF(rect());
        // A radius of half the height makes the ends half circles: 12 px for the 24 px button.
        // Painting and hit testing share this path and so can't drift apart.
        path.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        return path;
    }

    QString m_shortcut;
};

} // namespace detail

SecureItemLockedView::SecureItemLockedView(QWidget *parent)
    : SecureItemLockedView(SecureItemLockedState::defaultRequests(), parent)
{}

SecureItemLockedView::SecureItemLockedView(SecureItemLockedState::RequestFactory makeRequest, QWidget *parent)
    : QWidget(parent), m_state(std::move(makeRequest))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    outer->setSpacing(0);
    auto *content = new QWidget(this);
    content->setMaximumWidth(kMaximumWidth);
    // Centred by stretches rather than by alignment: an aligned item is measured for wrapping at
    // the whole width but placed at its narrower hint, which squeezes the wrapped prompt.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The content takes nearly all of a narrow row because of the 100 to 1 stretch, but stops at
    // its maximum width. In a view 800 px wide the row has 752 px, the content gets 360 and the
    // stretches 196 on each side.
    row->addWidget(content, 100);
    row->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kSpacing);

    // 1. The lock (hidden from accessibility), the cue at its bottom-trailing corner, and the
    //    cue's text below while the cue is shown.
    auto *symbolPart = new QVBoxLayout;
    symbolPart->setSpacing(4);
    // The frame has no layout on purpose: the lock fills it by fixed geometry, and render() places
    // the cue over it by coordinates.
    m_lockFrame = new QWidget(content);
    m_lockFrame->setFixedSize(kLockFrame, kLockFrame);
    m_lock = new QLabel(m_lockFrame);
    m_lock->setGeometry(0, 0, kLockFrame, kLockFrame);
    m_lock->setAlignment(Qt::AlignCenter);
    m_lock->setAccessibleName(QString());
    symbolPart->addWidget(m_lockFrame, 0, Qt::AlignHCenter);
    m_cueCaption = new QLabel(EmbeddedFingerprintCue::cueText(), content);
    m_cueCaption->setAlignment(Qt::AlignCenter);
    m_cueCaption->setTextFormat(Qt::PlainText);
    // Layouts give hidden widgets no room, so the caption, like the error label below, takes up
    // space only once render() shows it.
    m_cueCaption->hide();
    symbolPart->addWidget(m_cueCaption);
    stack->addLayout(symbolPart);

    // 2. Title and prompt, 4 px apart.
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel(content);
    m_prompt = new QLabel(content);
    for (QLabel *label : {m_title, m_prompt}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        // Without this QLabel guesses whether a text is markup; as plain text, angle brackets are
        // shown as typed.
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    // Set once, here: render() changes the prompt but never the title.
    m_title->setText(strings::text("Secure Item Is Locked"));
    stack->addLayout(texts);

    // 3. The primary button; the hidden unlock is a shortcut of the window.
    m_button = new detail::LockedViewButton(content);
    stack->addWidget(m_button, 0, Qt::AlignHCenter);
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_state.performPrimaryAction(); });
    m_primaryShortcut = new QShortcut(QKeySequence(m_passwordKeys), this);
    // A window shortcut works wherever the focus is in the window. If a second enabled shortcut
    // there has the same keys, Qt emits activatedAmbiguously instead of activated and the lambda
    // doesn't run, so the password and unlock keys must differ.
    m_primaryShortcut->setContext(Qt::WindowShortcut);
    connect(m_primaryShortcut, &QShortcut::activated, this, [this] { m_state.performPrimaryAction(); });
    m_unlockShortcut = new QShortcut(QKeySequence(m_unlockKeys), this);
    m_unlockShortcut->setContext(Qt::WindowShortcut);
    connect(m_unlockShortcut, &QShortcut::activated, this, [this] { m_state.unlock(); });

    // 4. The owner's last failure.
    m_error = new QLabel(content);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->hide();
    stack->addWidget(m_error);

    // Comes after all children exist, because render() uses them without null checks. The signal
    // only reports later changes, so the first state is drawn by the direct call below.
    connect(&m_state, &SecureItemLockedState::changed, this, &SecureItemLockedView::render);
    restyle();
    render();
}

SecureItemLockedView::~SecureItemLockedView() = default;

// Affects the two shortcuts only; the button can still be clicked. render() combines the flag with
// the state's buttonsEnabled(), so turning the keys on can't revive shortcuts the state has
// disabled.
void SecureItemLockedView::setKeysEnabled(bool enabled)
{
    if (enabled == m_keysEnabled)
        return;
    m_keysEnabled = enabled;
    render();
}

// The keys are stored twice, in the member that render() makes the button's label from and in the
// QShortcut that reacts to them. Both must change together, or the label names keys that do
// nothing.
void SecureItemLockedView::setUnlockShortcut(QKeyCombination keys)
{
    m_unlockKeys = keys;
    m_unlockShortcut->setKey(QKeySequence(keys));
    render();
}

void SecureItemLockedView::setPasswordShortcut(QKeyCombination keys)
{
    m_passwordKeys = keys;
    m_primaryShortcut->setKey(QKeySequence(keys));
    render();
}

QString SecureItemLockedView::titleText() const
{
    return m_title->text();
}

QString SecureItemLockedView::promptText() const
{
    return m_prompt->text();
}

QString SecureItemLockedView::primaryButtonTitle() const
{
    return m_button->text();
}

QString SecureItemLockedView::primaryButtonShortcutText() const
{
    return m_button->shortcut();
}

std::optional<QString> SecureItemLockedView::errorText() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the whole view is off screen, and the error would then go unreported.
    if (m_error->isHidden())
        return std::nullopt;
    return m_error->text();
}

QColor SecureItemLockedView::errorColor() const
{
    return m_error->palette().color(QPalette::WindowText);
}

bool SecureItemLockedView::isPrimaryButtonEnabled() const
{
    return m_button->isEnabled();
}

void SecureItemLockedView::clickPrimaryButton()
{
    // Takes the same path as a mouse click, and like one does nothing while the button is
    // disabled.
    m_button->click();
}

void SecureItemLockedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_onScreen pairs the two handlers: a repeated show or hide event is dropped, so viewShown()
    // and cancelAuthentication() take turns.
    if (m_onScreen)
        return;
    m_onScreen = true;
    m_state.viewShown();
}

void SecureItemLockedView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!m_onScreen)
        return;
    m_onScreen = false;
    // A hide event also comes when a parent is hidden, so a request doesn't go on behind a
    // placeholder that has left the screen.
    m_state.cancelAuthentication();
}

void SecureItemLockedView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The children have fonts and palettes of their own, which don't fully follow the view's, so
    // they are derived again. restyle() sets them on the children and not on the view, so it
    // doesn't lead back here.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        restyle();
}

// Safe to repeat at any time on the GUI thread: it reads the whole state anew and keeps a cue that
// still belongs to the current request.
void SecureItemLockedView::render()
{
    const bool showsCue = m_state.showsEmbeddedAuthentication() && m_state.authentication();
    // A new request always gets a new cue.
    if (m_cue && (!showsCue || m_cue->request() != m_state.authentication())) {
        // Later: this may run inside the cue's own signal.
        m_cue->hide();
        m_cue->deleteLater();
        // Cleared by hand, because the QPointer would empty itself only once the cue is really
        // destroyed. The next block needs it empty now: when request A gives way to B, A's cue is
        // dropped and B's is built in the same pass.
        m_cue = nullptr;
    }
    if (showsCue && !m_cue) {
        m_cue = new EmbeddedFingerprintCue(m_state.authentication(), m_lockFrame);
        const int corner = kLockFrame - EmbeddedFingerprintCue::kSize;
        // Puts the cue's far edges on the frame's. In a right-to-left layout the trailing side is
        // the left one, hence x = 0.
        m_cue->move(layoutDirection() == Qt::RightToLeft ? 0 : corner, corner);
        // Connected before show(), so that a ready signal sent while the cue is being shown isn't
        // missed. The explicit show() is needed because Qt doesn't show a child added to a parent
        // that is already visible.
        connect(m_cue, &EmbeddedFingerprintCue::ready, &m_state, &SecureItemLockedState::embeddedViewDidBecomeReady);
        m_cue->show();
    }
    if (m_cue)
        m_cue->setEvaluating(m_state.phase() == Phase::embedded);
    m_cueCaption->setVisible(showsCue);

    m_prompt->setText(m_state.prompt());
    m_button->setLabel(m_state.primaryTitle(),
                       shortcutText(m_state.showsEmbeddedAuthentication() ? m_passwordKeys : m_unlockKeys));
    const bool enabled = m_state.buttonsEnabled();
    m_button->setEnabled(enabled);
    m_primaryShortcut->setEnabled(enabled && m_keysEnabled);
    m_unlockShortcut->setEnabled(enabled && m_keysEnabled);
    m_error->setVisible(m_state.error().has_value());
    m_error->setText(m_state.error().value_or(QString()));
}

void SecureItemLockedView::restyle()
{
    // The colours come from the active group: derived while the view is disabled (the editor's form
    // during a load), they would be the disabled grey's and stay so once it is enabled.
    QPalette base = palette();
    base.setCurrentColorGroup(QPalette::Active);
    // The colour and the screen's pixel ratio are fixed in the pixmap, so a palette change needs a
    // new one.
    m_lock->setPixmap(
        panel::symbolPixmap(QStringLiteral("lock.fill"), kLockSymbol, quaternaryColor(base), devicePixelRatioF()));
    m_title->setFont(panel::styleFont(panel::TextStyle::headline));
    const QFont callout = panel::styleFont(panel::TextStyle::callout);
    m_prompt->setFont(callout);
    m_error->setFont(callout);
    m_cueCaption->setFont(panel::styleFont(panel::TextStyle::caption));

    QPalette secondary = base;
    // Without a group, setColor() sets the colour for every group, so these labels look the same
    // while the view is disabled. The red below works the same way.
    secondary.setColor(QPalette::WindowText, panel::secondaryLabelColor(base));
    m_prompt->setPalette(secondary);
    m_cueCaption->setPalette(secondary);
    QPalette red = base;
    red.setColor(QPalette::WindowText, redColor(base));
    m_error->setPalette(red);
}

} // namespace lumetra
