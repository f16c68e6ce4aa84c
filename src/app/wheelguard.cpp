#include "app/wheelguard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>

namespace tarnel {

namespace {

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
        if (event->type() != QEvent::Polish && event->type() != QEvent::Wheel)
            return false;
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control || !wheelChangesValue(control))
            return false;
        if (event->type() == QEvent::Polish) {
            // Qt's own policy for these controls lets the wheel give them the focus, and with it the wheel.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (control->hasFocus())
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

} // namespace tarnel
