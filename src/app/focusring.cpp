#include "app/focusring.h"

#include "app/keyboard.h"
#include "app/pbxtheme.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tarnel {

namespace {

const char *const kOwnRing = "tarnelOwnFocusRing";

// A field takes typing: it shows where the caret went even after a click.
bool takesText(const QWidget *control)
{
    if (qobject_cast<const QLineEdit *>(control) || qobject_cast<const QAbstractSpinBox *>(control))
        return true;
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->isEditable();
    return qobject_cast<const QTextEdit *>(control) || qobject_cast<const QPlainTextEdit *>(control);
}

} // namespace

FocusRing::FocusRing(QWidget *window)
    : QWidget(window)
    , m_window(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("focusRing"));
    hide();
    qApp->installEventFilter(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QWidget *FocusRing::target() const
{
    return isVisible() ? m_target.data() : nullptr;
}

QRect FocusRing::ringRect() const
{
    if (!target())
        return {};
    return QRect(m_target->mapTo(m_window, QPoint(0, 0)), m_target->size())
        .adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

void FocusRing::drawsOwnRing(QWidget *control)
{
    control->setProperty(kOwnRing, true);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (auto *control = qobject_cast<QWidget *>(watched); control && control->window() == m_window)
            follow(control, static_cast<QFocusEvent *>(event)->reason());
        break;
    case QEvent::FocusOut:
        if (watched == m_target && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            follow(nullptr, Qt::OtherFocusReason);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ChildAdded:
        for (const QPointer<QWidget> &link : std::as_const(m_chain)) {
            if (link == watched) {
                schedulePlace();
                break;
            }
        }
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget *control, Qt::FocusReason reason)
{
    if (control == this || control == m_window)
        control = nullptr;
    if (control && (control->property(kOwnRing).toBool() || control->focusPolicy() == Qt::NoFocus))
        control = nullptr;
    // The ring follows the keyboard: Tab (or a shortcut) turns it on, a click turns it off. A click shows where the
    // pointer is already; focus moved by the program shows only while the user works by keyboard. A field shows
    // it whenever it takes the focus (the caret is there).
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
        m_keyboard = true;
    else if (reason == Qt::MouseFocusReason)
        m_keyboard = false;
    // A sheet that opens gives the keys to its first control: the ring shows where they went, so that the next key
    // changes nothing out of sight.
    if (control && !m_keysGiven && reason == Qt::ActiveWindowFocusReason && qobject_cast<QDialog *>(m_window))
        m_keyboard = true;
    m_keysGiven = m_keysGiven || control;
    if (control && !takesText(control) && !m_keyboard)
        control = nullptr;
    watchChain(false);
    m_target = control;
    watchChain(true);
    if (control)
        scrollIntoView(control, kMargin + 8);
    place();
}

void FocusRing::watchChain(bool watch)
{
    if (!watch) {
        m_chain.clear();
        return;
    }
    for (QWidget *w = m_target; w; w = w->parentWidget()) {
        m_chain.append(w);
        if (w == m_window)
            break;
    }
}

void FocusRing::schedulePlace()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_placeQueued = false;
            place();
        },
        Qt::QueuedConnection);
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible() || !m_target->hasFocus()) {
        hide();
        return;
    }
    const QRect control(m_target->mapTo(m_window, QPoint(0, 0)), m_target->size());
    const QRect ring = control.adjusted(-kMargin, -kMargin, kMargin, kMargin);
    // Scroll areas cut the ring where they cut the control; on a side where the control shows whole, the ring
    // reaches past the area's edge (a row of chips no taller than the chips).
    QRect clip = m_window->rect();
    for (QWidget *w = m_target->parentWidget(); w && w != m_window; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w->parentWidget()); area && area->viewport() == w) {
            QRect view(w->mapTo(m_window, QPoint(0, 0)), w->size());
            view.setLeft(control.left() >= view.left() ? view.left() - kMargin : view.left());
            view.setTop(control.top() >= view.top() ? view.top() - kMargin : view.top());
            view.setRight(control.right() <= view.right() ? view.right() + kMargin : view.right());
            view.setBottom(control.bottom() <= view.bottom() ? view.bottom() + kMargin : view.bottom());
            clip &= view;
        }
    }
    m_clip = ring & clip;
    if (m_clip.isEmpty()) {
        hide();
        return;
    }
    setGeometry(m_clip);
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    if (!m_target)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(QRect(m_target->mapTo(m_window, QPoint(0, 0)), m_target->size())
                                   .adjusted(-kMargin, -kMargin, kMargin, kMargin)
                                   .translated(-pos()))
                            .adjusted(1, 1, -1, -1);
    const qreal radius = std::min<qreal>(10, ring.height() / 2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PBXTheme::accent.resolve(), 2));
    painter.drawRoundedRect(ring, radius, radius);
}

} // namespace tarnel
