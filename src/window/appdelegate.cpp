#include "window/appdelegate.h"

#include "app/focusring.h"
#include "app/keyboard.h"
#include "engine/bridge.h"
#include "phone/callnotifier.h"
#include "phone/phonemodel.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tarnel {

namespace {

QCoro::Task<> stopAndQuit(QPointer<PhoneModel> phone, std::function<void()> quit)
{
    if (phone)
        co_await phone->waitForEngineStop(AppDelegate::engineStopLimit);
    quit();
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_confirmation([this](QWidget *parent) {
        QMessageBox *box = confirmationBox(parent);
        m_question = box;
        box->exec();
        const bool close = box->clickedButton() && box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole;
        delete box;
        return close;
    })
    // Not quit(): since Qt 6 it first asks every window to close and gives up when one refuses; the quit was
    // decided here already.
    , m_quit([] { QCoreApplication::exit(0); })
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    CallNotifier::shared().setUp();
}

QMessageBox *AppDelegate::confirmationBox(QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Tarnel"));
    box->setText(QStringLiteral("¿Cerrar Tarnel?"));
    box->setInformativeText(
        QStringLiteral("Se terminará la llamada y se perderán los cambios del formulario que no hayas guardado."));
    QPushButton *back = box->addButton(QStringLiteral("Volver"), QMessageBox::RejectRole);
    box->addButton(QStringLiteral("Cerrar"), QMessageBox::AcceptRole);
    box->setDefaultButton(back);
    box->setEscapeButton(back);
    // The default button shows that Return answers it, with the ring the keys' holder wears.
    new FocusRing(box);
    setFocusHome(box, back);
    focusFirstStopWhenShown(box);
    return box;
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate(QWidget *parent, bool mayAsk)
{
    PhoneModel *phone = PhoneModel::active();
    if (phone) {
        const bool unsaved = phone->inCall() || phone->formDirty() || phone->workspaceDirty();
        if (unsaved && mayAsk && !m_confirmation(parent) && !m_forced)
            return TerminateReply::cancel;
        // The stop is sent whether or not the engine runs; a stopped engine just refuses it.
        phone->disconnect();
    } else {
        cc_command(7, "");
    }
    return TerminateReply::now;
}

bool AppDelegate::requestTermination(QWidget *parent, Termination::Reason reason)
{
    if (m_terminating)
        return true;
    if (m_asking) {
        // A second request while the question is open (the window closed again behind the alert) waits for it;
        // the desktop's log-out does not: it closes the question and the quit goes on.
        if (Termination::mayAsk(reason))
            return false;
        m_forced = true;
        if (m_question)
            m_question->reject();
        return true;
    }
    m_asking = true;
    m_forced = false;
    const TerminateReply reply = applicationShouldTerminate(parent, Termination::mayAsk(reason));
    m_asking = false;
    if (reply == TerminateReply::cancel)
        return false;
    m_terminating = true;
    stopAndQuit(QPointer<PhoneModel>(PhoneModel::active()), m_quit);
    return true;
}

} // namespace tarnel
