#include "app/wheelguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>

namespace tarnel {

namespace {

// Set on a control while the user's own click, Tab or shortcut gave it the keys.
const char *const kChosen = "tarnelKeysChosen";

// The controls whose value the wheel changes: menus, spin boxes and the date and time fields.
bool wheelChangesValue(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::Wheel && type != QEvent::FocusIn && type != QEvent::FocusOut)
            return false;
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control || !wheelChangesValue(control))
            return false;
        switch (type) {
        case QEvent::Polish:
            // Qt's own policy for these controls lets the wheel give them the focus, and with it the wheel.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::MouseFocusReason:
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                // A dialog that opens announces its first control as if tabbed to, before it has the keys: only a
                // control that holds them was chosen.
                control->setProperty(kChosen, type == QEvent::FocusIn && control->hasFocus());
                break;
            // The control's own list closing, or its window coming back, returns the keys as they were given.
            case Qt::PopupFocusReason:
            case Qt::ActiveWindowFocusReason:
                break;
            default:
                // Moved by the program: a sheet opening on the control, a refused save marking it.
                control->setProperty(kChosen, false);
                break;
            }
            return false;
        default:
            break;
        }
        if (keysChosenByUser(control))
            return false;
        // Refused rather than eaten: Qt hands a refused wheel to the control's parents, up to the scrolling page.
        event->ignore();
        return true;
    }
};

} // namespace

void installWheelGuard()
{
    static QPointer<WheelGuard> installed;
    if (installed || !qApp)
        return;
    installed = new WheelGuard(qApp);
    qApp->installEventFilter(installed);
}

bool keysChosenByUser(const QWidget *control)
{
    return control->hasFocus() && control->property(kChosen).toBool();
}

} // namespace tarnel
