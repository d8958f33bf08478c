/*
 * Finds the contrast of drawn text by rendering a widget twice at the same size. The first render
 * goes to a paint device that discards shapes and images but records each text item, while an
 * event filter notes which widget is painting. The second fills an ordinary image, and the
 * recorded boxes are then looked up in it to find the background colour. Both renders must use the
 * same pixel coordinates, or the boxes would point at the wrong pixels. `illegibleTexts` then
 * picks out the failures from the measured list.
 */
#include "support/TextContrast.h"

#include "app/ui/LegibleStyle.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace lumetra::test {

namespace {

// Which widget's paint event runs: an application-wide filter sees every paint event the render
// sends, in order.
class PaintingWidgetFilter final : public QObject {
public:
    // The filter runs before the widget handles its paint event, so `current` is already right
    // when the text arrives. Returning false lets the event go on to the widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            current = static_cast<QWidget *>(watched);
        return false;
    }

    QPointer<QWidget> current;
};

// The name is stored beside the guarded pointer, so a record can still be described if its widget
// is destroyed.
struct RecordedText {
    QString text;
    QPointer<QWidget> widget;
    QString widgetName;
    QRectF box;
    QColor color;
};

// Draws nothing: it keeps each text item with the pen, transform and clips it is drawn with.
class TextRecordingEngine final : public QPaintEngine {
public:
    // Claiming all features makes QPainter pass transform and opacity on as state instead of
    // emulating them, and `updateState` relies on that.
    explicit TextRecordingEngine(const PaintingWidgetFilter &painting)
        : QPaintEngine(QPaintEngine::AllFeatures), m_painting(painting)
    {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    // Only the parts flagged as dirty are read; the others keep their values from earlier calls.
    void updateState(const QPaintEngineState &state) override
    {
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyOpacity)
            m_opacity = state.opacity();
    }

    using QPaintEngine::drawEllipse;
    using QPaintEngine::drawLines;
    using QPaintEngine::drawPoints;
    using QPaintEngine::drawPolygon;
    using QPaintEngine::drawRects;
    // These empty bodies replace base class versions that would break some shapes down into other
    // primitives. Text that was already painted into a pixmap is therefore not recorded.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawLines(const QLineF *, int) override {}
    void drawRects(const QRectF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPoints(const QPointF *, int) override {}

    void drawTextItem(const QPointF &origin, const QTextItem &item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        // The origin lies on the baseline, so the top is found by subtracting the ascent. With
        // origin (10, 20), ascent 12, descent 3 and width 40 the box is (10, 8) sized 40 × 15; a
        // translation by (5, 5) moves it to (15, 13).
        QRectF box = m_transform.mapRect(
            QRectF(origin.x(), origin.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        // The painter's clip is in logical coordinates and needs the same mapping as the text. A
        // clip that is not rectangular counts by its bounding rectangle.
        if (painter() && painter()->hasClipping())
            box &= m_transform.mapRect(painter()->clipBoundingRect());
        // The system clip is already in device coordinates, so it is not mapped. An empty region
        // is taken to mean that none is set.
        if (!systemClip().isEmpty())
            box &= QRectF(systemClip().boundingRect());
        if (box.isEmpty())
            return;
        QColor color = m_pen.color();
        // Opacity is folded into the alpha: alpha 0.8 under opacity 0.5 becomes 0.4.
        color.setAlphaF(color.alphaF() * m_opacity);
        QWidget *widget = m_painting.current;
        QString widgetName;
        if (widget) {
            widgetName = QString::fromLatin1(widget->metaObject()->className());
            if (!widget->objectName().isEmpty())
                widgetName += QLatin1Char('#') + widget->objectName();
        }
        texts.append({text, widget, widgetName, box, color});
    }

    QList<RecordedText> texts;

private:
    const PaintingWidgetFilter &m_painting;
    QTransform m_transform;
    QPen m_pen;
    qreal m_opacity = 1.0;
};

// A device of the widget's size and resolution that paints through the recording engine.
class TextRecordingDevice final : public QPaintDevice {
public:
    // The reference image is never painted on; it supplies the size and resolution that `metric`
    // reports, matching those of an image of the same size.
    TextRecordingDevice(QSize size, const PaintingWidgetFilter &painting)
        : m_reference(size, QImage::Format_ARGB32_Premultiplied), m_engine(painting)
    {}

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<RecordedText> &texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_reference.width();
        case PdmHeight:
            return m_reference.height();
        case PdmWidthMM:
            return m_reference.widthMM();
        case PdmHeightMM:
            return m_reference.heightMM();
        case PdmNumColors:
            return m_reference.colorCount();
        case PdmDepth:
            return m_reference.depth();
        case PdmDpiX:
            return m_reference.logicalDpiX();
        case PdmDpiY:
            return m_reference.logicalDpiY();
        case PdmPhysicalDpiX:
            return m_reference.physicalDpiX();
        case PdmPhysicalDpiY:
            return m_reference.physicalDpiY();
        // A fixed ratio of 1 keeps recorded boxes in the same pixels as the picture they are
        // looked up in.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QImage m_reference;
    mutable TextRecordingEngine m_engine;
};

// The colour most pixels of `box` in `picture` hold, other than the text's own colour: the box of a
// single glyph on a gradient (a button's mnemonic letter, drawn as an item of its own) holds more
// pixels of the glyph's one colour than of any one row of the gradient. Only a box that holds
// nothing but the text's colour has it as its background.
QColor prevailingColor(const QImage &picture, const QRect &box, QRgb textColour)
{
    // `box` must lie within `picture`; the caller intersects the two first. If 40 of 100 pixels
    // have the text's colour, 35 are grey and 25 white, the result is grey.
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    QRgb prevailing = textColour;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (qRgb(qRed(it.key()), qGreen(it.key()), qBlue(it.key())) ==
            qRgb(qRed(textColour), qGreen(textColour), qBlue(textColour)))
            continue;
        if (it.value() > most) {
            most = it.value();
            prevailing = it.key();
        }
    }
    // `fromRgb` drops the alpha, giving the opaque colour that `composed` needs as its lower
    // layer.
    return QColor::fromRgb(prevailing);
}

// Disabled text, or the light shadow some styles draw under disabled menu and list items.
bool inDisabledColour(const QWidget *widget, const QColor &color)
{
    const QPalette &palette = widget->palette();
    if (palette.color(QPalette::Disabled, QPalette::Light).rgba() == color.rgba())
        return true;
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        const QColor disabled = palette.color(QPalette::Disabled, role);
        // The colour must also differ from the active one: in a palette where both are equal, a
        // match would exempt ordinary text.
        if (disabled.rgba() == color.rgba() && palette.color(QPalette::Active, role).rgba() != disabled.rgba())
            return true;
    }
    return false;
}

} // namespace

QColor composed(const QColor &top, const QColor &bottom)
{
    const double alpha = top.alphaF();
    // Black at alpha 0.5 over white gives 0 × 0.5 + 1 × 0.5 = 0.5 in each channel, a middle grey.
    const auto channel = [alpha](double over, double under) { return over * alpha + under * (1.0 - alpha); };
    return QColor::fromRgbF(float(channel(top.redF(), bottom.redF())), float(channel(top.greenF(), bottom.greenF())),
                            float(channel(top.blueF(), bottom.blueF())));
}

QString DrawnText::describe() const
{
    QString shown = text.simplified();
    // Longer text is cut to 39 characters plus an ellipsis, so at most 40 are shown.
    if (shown.size() > 40)
        shown = shown.left(39) + QChar(0x2026);
    return QStringLiteral("\"%1\" (%2 at %3,%4 %5x%6): %7 on %8, %9:1")
        .arg(shown, widget.isEmpty() ? QStringLiteral("?") : widget)
        .arg(box.x())
        .arg(box.y())
        .arg(box.width())
        .arg(box.height())
        .arg(color.name(), background.name())
        .arg(ratio, 0, 'f', 2);
}

QList<DrawnText> measureTextContrast(QWidget *widget)
{
    PaintingWidgetFilter painting;
    TextRecordingDevice recorder(widget->size(), painting);
    // Installed for the recording render only, and removed before `painting` goes out of scope.
    qApp->installEventFilter(&painting);
    widget->render(&recorder);
    qApp->removeEventFilter(&painting);

    QImage picture(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // Pixels the widget leaves unpainted then count as the window's background colour.
    picture.fill(widget->palette().color(QPalette::Window));
    widget->render(&picture);

    QList<DrawnText> measured;
    for (const RecordedText &recorded : recorder.texts()) {
        // `toAlignedRect` rounds outwards: a span from 10.4 to 30.7 covers pixels 10 to 30. The
        // intersection keeps the pixel reads inside the picture.
        const QRect box = recorded.box.toAlignedRect() & picture.rect();
        if (box.isEmpty())
            continue;
        DrawnText text;
        text.text = recorded.text;
        text.widget = recorded.widgetName;
        text.box = box;
        // The background comes first because translucent text has no final colour until it is
        // blended with it.
        text.background = prevailingColor(picture, box, recorded.color.rgb());
        text.color = composed(recorded.color, text.background);
        text.ratio = appearance::contrastRatio(text.color, text.background);
        // The recorded colour is compared, not the blended one, since palette entries are
        // unblended. Text without a known widget counts as active.
        text.inactive =
            recorded.widget && (!recorded.widget->isEnabled() || inDisabledColour(recorded.widget, recorded.color));
        measured.append(text);
    }
    return measured;
}

QList<DrawnText> illegibleTexts(const QList<DrawnText> &texts, double minimum)
{
    QList<DrawnText> below;
    for (const DrawnText &text : texts) {
        // The limit itself passes: with a minimum of 4.5, a ratio of 4.5 is accepted and 4.48 is
        // reported.
        if (!text.inactive && text.ratio < minimum)
            below.append(text);
    }
    return below;
}

} // namespace lumetra::test
