#include "app/keyboard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>
#include <QVariant>

namespace tarnel {

namespace {

const char *const kFocusHome = "tarnelFocusHome";

class ReturnActivation : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        // Check boxes and radio buttons keep Space; Return there is the form's, not a toggle.
        if (!button || !button->hasFocus() || !button->isEnabled() || qobject_cast<QCheckBox *>(button)
            || qobject_cast<QRadioButton *>(button))
            return false;
        // The focused button takes Return before a window's own Return shortcut (a form's default action).
        if (event->type() == QEvent::ShortcutOverride) {
            key->accept();
            return true;
        }
        if (key->isAutoRepeat())
            return true;
        if (auto *tool = qobject_cast<QToolButton *>(button);
            tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup) {
            tool->showMenu();
            return true;
        }
        button->click();
        return true;
    }
};

} // namespace

void installReturnActivation()
{
    static QPointer<ReturnActivation> installed;
    if (installed || !qApp)
        return;
    installed = new ReturnActivation(qApp);
    qApp->installEventFilter(installed);
}

void submitOnReturn(const QList<QLineEdit *> &fields, QAbstractButton *submit)
{
    for (QLineEdit *field : fields) {
        QObject::connect(field, &QLineEdit::returnPressed, submit, [submit] {
            if (submit->isEnabled() && submit->isVisible())
                submit->click();
        });
    }
}

void setFocusHome(QWidget *view, QWidget *target)
{
    view->setProperty(kFocusHome, QVariant::fromValue(QPointer<QWidget>(target)));
}

QWidget *focusHomeFor(QWidget *page, QWidget *lost)
{
    if (!page)
        return nullptr;
    const QList<QWidget *> views = page->findChildren<QWidget *>();
    for (QWidget *view : views) {
        const QVariant value = view->property(kFocusHome);
        if (!value.isValid())
            continue;
        QWidget *target = value.value<QPointer<QWidget>>();
        if (!target || !target->isVisible() || !target->isEnabled() || !view->isVisible())
            continue;
        if (lost && (lost == view || view->isAncestorOf(lost)))
            continue;
        return target;
    }
    return nullptr;
}

} // namespace tarnel
