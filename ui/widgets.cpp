#include "ui/widgets.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QStyleOption>
#include <QTextCharFormat>
#include <QtMath>

#include "ui/keys.h"

namespace {

// "&Start" -> "<u>S</u>tart"; "&&" stands for a literal "&".
QString CaptionToRichText(const QString& caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c == QLatin1Char('&') && i + 1 < caption.size()) {
            const QChar next = caption.at(++i);
            if (next == QLatin1Char('&'))
                out += QStringLiteral("&amp;");
            else
                out += QStringLiteral("<u>") + QString(next).toHtmlEscaped() + QStringLiteral("</u>");
        } else {
            out += QString(c).toHtmlEscaped();
        }
    }
    return out;
}

// Whether the caption shows differently as plain text: an underlined key, or
// white space that the rich form folds.
bool NeedsRichText(const QString& caption)
{
    if (!caption.isEmpty() && (caption.front() == QLatin1Char(' ') || caption.back() == QLatin1Char(' ')))
        return true;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption.at(i);
        if (c == QLatin1Char('&') || !c.isPrint() || (c.isSpace() && c != QLatin1Char(' '))
            || (c == QLatin1Char(' ') && caption.at(i - 1) == QLatin1Char(' ')))
            return true;
    }
    return false;
}

// Password boxes show "*" for each character, whatever the platform's style
// would use.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// "&Start" -> "Start" with the key's place (-1: none); empty when the caption
// needs more than an underlined key to show as its rich form does.
std::optional<std::pair<QString, qsizetype>> KeyedText(const QString& caption)
{
    QString text;
    qsizetype key = -1;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        QChar c = caption.at(i);
        if (c == QLatin1Char('&') && i + 1 < caption.size()) {
            c = caption.at(++i);
            if (c != QLatin1Char('&')) {
                if (key >= 0)
                    return std::nullopt;
                key = text.size();
            }
        }
        text += c;
    }
    if (text.isEmpty() || NeedsRichText(QString(text).replace(QLatin1Char('&'), QLatin1Char('x'))))
        return std::nullopt;
    return std::make_pair(text, key);
}

// Space, Enter and Return press the control that holds the focus.
bool IsPressKey(const QKeyEvent& event)
{
    const int key = event.key();
    return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)
        && !(event.modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
}

// Takes a press key's press for a control that acts; other keys go on to the
// window's own commands.
bool TakePress(const ControlAccess& access, QKeyEvent* event)
{
    if (!access.acts() || !IsPressKey(*event))
        return false;
    NoteKeyPress(*event);
    event->accept();
    return true;
}

// The release of a press key acts once, however long the key was held;
// other keys are left unaccepted for the window.
bool TakeRelease(const ControlAccess& access, QKeyEvent* event)
{
    if (!access.acts() || !IsPressKey(*event)) {
        event->ignore();
        return false;
    }
    event->accept();
    return !event->isAutoRepeat();
}

// Two pixels around the control, never over it, whatever the desktop's style.
class MarkStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_FocusFrame_AboveWidget || hint == SH_FocusFrame_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

class MarkFrame : public QFocusFrame {
public:
    explicit MarkFrame(QWidget* parent) : QFocusFrame(parent)
    {
        auto* style = new MarkStyle;
        style->setParent(this);
        setStyle(style);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!widget())
            return;
        QPainter painter(this);
        painter.setPen(QPen(widget()->palette().color(QPalette::WindowText), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(0, 0, width() - 1, height() - 1);
    }
};

// A picture drawn at the screen's pixel ratio still covers its size in the
// window's own units.
QSize ShownSize(const QPixmap& picture) { return picture.deviceIndependentSize().toSize(); }

}   // namespace

TLabel::TLabel(QWidget* parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setContentsMargins(0, 0, 0, 0);
    setMargin(0);
}

void TLabel::setCaption(const QString& caption)
{
    FCaption = caption;
    ShowCaption();
    if (FAutoSize)
        adjustSize();
}

void TLabel::setAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    ShowCaption();
}

// A rich label holds a text document of its own, some 15 KB, and the first
// one costs milliseconds at start. Plain text shows the same pixels where the
// label takes the size of its text, no key is underlined and no white space
// is folded; a laid-out line does where only the key or the size differs.
void TLabel::ShowCaption()
{
    FKeyed.reset();
    const auto keyed = KeyedText(FCaption);
    if (FAutoSize && !NeedsRichText(FCaption)) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setText(FCaption);
    } else if (keyed) {
        // What the rich form's document lays out, without the document: the
        // same line with the same underlined run, centred in a size of its own.
        FKeyed = std::make_unique<QTextLayout>(keyed->first, font());
        QTextCharFormat underline;
        underline.setFontUnderline(true);
        if (keyed->second >= 0)
            FKeyed->setFormats({{int(keyed->second), 1, underline}});
        FKeyed->beginLayout();
        QTextLine line = FKeyed->createLine();
        line.setPosition(QPointF(0, 0));
        FKeyed->endLayout();
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setText(keyed->first);
        updateGeometry();
    } else {
        setTextFormat(Qt::RichText);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setText(CaptionToRichText(FCaption));
    }
}

QSize TLabel::sizeHint() const
{
    if (!FKeyed)
        return QLabel::sizeHint();
    const QTextLine line = FKeyed->lineAt(0);
    return QSize(qCeil(line.naturalTextWidth()), qCeil(line.height()));
}

QSize TLabel::minimumSizeHint() const { return FKeyed ? sizeHint() : QLabel::minimumSizeHint(); }

void TLabel::paintEvent(QPaintEvent* event)
{
    if (!FKeyed) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? foregroundRole() : QPalette::Text));
    FKeyed->draw(&painter, QPointF(0, std::max((height() - sizeHint().height()) / 2, 0)));
}

void TLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange && FKeyed) {
        ShowCaption();
        adjustSize();
    }
}

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// Keys other than a press go on to the window, never to a rich caption's
// text control.
void TLabel::keyPressEvent(QKeyEvent* event)
{
    if (!TakePress(FAccess, event))
        event->ignore();
}

void TLabel::keyReleaseEvent(QKeyEvent* event)
{
    if (TakeRelease(FAccess, event))
        Q_EMIT clicked();
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::keyPressEvent(QKeyEvent* event)
{
    if (!TakePress(FAccess, event))
        event->ignore();
}

void TImage::keyReleaseEvent(QKeyEvent* event)
{
    if (TakeRelease(FAccess, event))
        Q_EMIT clicked();
}

void TImage::setPicture(const QPixmap& picture)
{
    FDraw = nullptr;
    FPicture = picture;
    if (FAutoSize && !FPicture.isNull())
        resize(ShownSize(FPicture));
    if (!FInPaint)
        update();
}

void TImage::setStale(std::function<void()> draw) { FDraw = std::move(draw); }

void TImage::DrawIfStale() const
{
    if (!FDraw)
        return;
    const std::function<void()> draw = std::move(FDraw);
    FDraw = nullptr;
    draw();
}

const QPixmap& TImage::picture() const
{
    DrawIfStale();
    if (FPicture.isNull() && !FSource.isEmpty())
        FPicture = DecodePicture(FSource, FShownOnly);
    return FPicture;
}

void TImage::setSource(const QString& resource, bool shownOnly)
{
    FSource = resource;
    FShownOnly = shownOnly;
    FPicture = QPixmap();
}

void TImage::releasePicture()
{
    if (!FSource.isEmpty())
        FPicture = QPixmap();
}

QPixmap DecodePicture(const QString& resource, bool shownOnly)
{
    QImageReader reader(resource);
    QImage image = reader.read();
    // Three bytes a pixel instead of four, the same pixels on the screen;
    // drawing converts on the way. Painting on it would not blend the same.
    if (shownOnly && !image.hasAlphaChannel())
        return QPixmap::fromImage(image.convertToFormat(QImage::Format_RGB888), Qt::NoFormatConversion);
    return QPixmap::fromImage(std::move(image));
}

void TImage::setAutoSize(bool autoSize)
{
    FAutoSize = autoSize;
    if (FAutoSize && !FPicture.isNull())
        resize(ShownSize(FPicture));
}

void TImage::paintEvent(QPaintEvent* event)
{
    FInPaint = true;
    DrawIfStale();
    FInPaint = false;
    if (FPicture.isNull())
        return;
    // In bands too low for the raster engine to hand to its thread pool:
    // pool threads would stay 30 s with their stacks and then wake the
    // program to end. The limit counts the screen's pixels.
    constexpr int kBandPixels = 64;
    const int bandHeight = std::max(1, static_cast<int>(kBandPixels / devicePixelRatioF()));
    const qreal ratio = FPicture.devicePixelRatio();
    const QRect area = event->rect() & QRect(QPoint(0, 0), ShownSize(FPicture));
    QPainter painter(this);
    for (int top = area.top(); top <= area.bottom(); top += bandHeight) {
        const QRect band(area.left(), top, area.width(), std::min(bandHeight, area.bottom() + 1 - top));
        painter.drawPixmap(band, FPicture,
                           QRectF(band.x() * ratio, band.y() * ratio, band.width() * ratio, band.height() * ratio));
    }
}

void TImage::mousePressEvent(QMouseEvent* event) { Q_EMIT mousePressed(event->button()); }

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

TShape::TShape(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents, false); }

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    setContentsMargins(0, 0, 0, 0);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* style = new StarPasswordStyle;
    style->setParent(this);
    setStyle(style);
    PlaceText();
}

void TEdit::setMarked(bool marked)
{
    if (!marked) {
        setPalette(QPalette());
        return;
    }
    QPalette pal = palette();
    pal.setColor(QPalette::Base, QColor(0xFF, 0x00, 0x00));
    pal.setColor(QPalette::Text, QColor(0xFF, 0xFF, 0xFF));
    setPalette(pal);
}

// A line edit centres the font's line in the box; where the line is taller
// than the 13-pixel box (Verdana's is over 13 at 11 pixels) that cuts off the
// descenders. The line sits on the box's bottom instead: what room there is
// to spare lies above the capitals.
void TEdit::PlaceText()
{
    const QFontMetrics metrics(font());
    // Top-aligned, a line edit puts its line one pixel below the text rect's top.
    setTextMargins(0, height() - metrics.height() - 1, 0, 0);
}

void TEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    PlaceText();
}

void TEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        PlaceText();
}

void TEdit::keyPressEvent(QKeyEvent* event)
{
    NoteKeyPress(*event);
    // An Alt chord is a window command (acted on at release), never typing.
    if (event->modifiers() & Qt::AltModifier) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    const int key = CommandKey(*event);
    OnKeyRelease(*event, [this, key](Qt::KeyboardModifiers modifiers) { Q_EMIT keyReleased(key, modifiers); });
    event->accept();   // the window must not see this key a second time
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    Q_EMIT entered();
}

TFocusMark::TFocusMark(QWidget* window) : QObject(window), FFrame(new MarkFrame(window))
{
    FFrame->setObjectName(QStringLiteral("focusMark"));
    FFrame->hide();
}

void TFocusMark::watch(QWidget* control) { control->installEventFilter(this); }

bool TFocusMark::shown() const { return FFrame->widget() != nullptr; }

void TFocusMark::Mark(QWidget* control)
{
    const bool marked = control && FByKeyboard && !qobject_cast<QLineEdit*>(control) && control->hasFocus();
    FFrame->setWidget(marked ? control : nullptr);
    if (!marked)
        FFrame->hide();
}

bool TFocusMark::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            FByKeyboard = true;
            break;
        case Qt::OtherFocusReason:   // handed on by the program: as it was
            break;
        default:   // the mouse, or the window's activation
            FByKeyboard = false;
            break;
        }
        Mark(control);
        break;
    case QEvent::FocusOut:
        Mark(nullptr);
        break;
    case QEvent::KeyPress:
        if (IsPressKey(*static_cast<QKeyEvent*>(event)) && control->hasFocus() && !qobject_cast<QLineEdit*>(control)) {
            FByKeyboard = true;
            Mark(control);
        }
        break;
    case QEvent::Hide:
        // A view closing hides the focused control; Qt would hand the focus
        // on as if Tab were pressed, and mark a control for a mouse user.
        if (control->isHidden() && control->hasFocus() && (!FByKeyboard || qobject_cast<QLineEdit*>(control)))
            control->clearFocus();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
