// The call panel redraws once per event-loop turn, however many writes of the phone model a single engine
// event makes (parking the caller for a consult, the parked caller coming back, the end of a call), and that one
// redraw shows the model's final state, never a half-updated one.

#include "softphone/consultbanner.h"
#include "softphone/dialpad.h"
#include "softphone/panelfixture.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"

#include <QTest>

using namespace tarnel;
using namespace phonetest;
using namespace paneltest;

namespace {

const QString callerURI = QStringLiteral("sip:3001234567@pbx.provider.test");

PBXAgent ana()
{
    return agent(QStringLiteral("a1"), QStringLiteral("Ana"), QStringLiteral("1002"), QStringLiteral("available"));
}

QString consultTarget(const PhoneModel &model)
{
    return model.profile->destination(ana().extension);
}

// A consult with Ana: the caller parked, the engine dialling and then connected to her.
void consultAna(PhoneModel &model)
{
    model.startConsult(ana());
    model.receive(QStringLiteral("outgoing"), consultTarget(model), QStringLiteral("call-2"), 0);
    model.receive(QStringLiteral("established"), consultTarget(model), QStringLiteral("call-2"), 0);
}

} // namespace

class TestPanelRefresh : public QObject {
    Q_OBJECT

private:
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void oneRedrawPerTurn_data()
    {
        QTest::addColumn<Setup>("before");
        QTest::addColumn<Setup>("burst");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("banner");

        QTest::newRow("a consult parks the caller") << Setup() << Setup(consultAna) << "active" << true;
        QTest::newRow("the parked caller comes back") << Setup([](PhoneModel &model) {
            consultAna(model);
            model.returnToCaller();
            model.receive(QStringLiteral("closed"), consultTarget(model), QStringLiteral("call-2"), 0);
        }) << Setup([](PhoneModel &model) {
            model.receive(QStringLiteral("consult_resumed"), callerURI, QStringLiteral("call-1"), 0);
        }) << "active" << false;
        QTest::newRow("the call ends") << Setup() << Setup([](PhoneModel &model) {
            model.receive(QStringLiteral("closed"), callerURI, QStringLiteral("call-1"), 0);
        }) << "idle" << false;
    }

    void oneRedrawPerTurn()
    {
        QFETCH(Setup, before);
        QFETCH(Setup, burst);
        QFETCH(QString, state);
        QFETCH(bool, banner);

        // A signed-in agent on a registered line, in an answered call linked to the platform, the caller on hold.
        auto model = env.model(false);
        PBXUser user;
        user.id = QStringLiteral("u1");
        user.name = QStringLiteral("Agente");
        model->pbx().user.set(user);
        model->profile.set(manualLine());
        model->registered.set(true);
        model->engineRunning.set(true);
        establish(*model, QStringLiteral("call-1"), callerURI);
        linkCall(*model, {ana()});
        model->held.set(true);

        WebSoftphoneView panel(*model, model->pbx());
        panel.resize(352, 860);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        if (before)
            before(*model);
        settle();

        int writes = 0;
        connect(model->anyChange(), &ChangeNotifier::changed, &panel, [&writes] { ++writes; });
        const int drawn = panel.refreshCount();
        burst(*model);
        QCOMPARE(model->callState.get(), state);
        // Many writes, none of them drawn yet: the panel waits for the end of the turn.
        QVERIFY2(writes > 5, qPrintable(QString::number(writes)));
        QCOMPARE(panel.refreshCount(), drawn);

        settle();
        QCOMPARE(panel.refreshCount(), drawn + 1);
        settle();
        QCOMPARE(panel.refreshCount(), drawn + 1);

        // The one redraw shows where the model ended up.
        const PhoneModel &m = *model;
        QCOMPARE(panel.statusPill()->text(), WebSoftphoneView::status(m));
        QCOMPARE(tokenName(panel.statusPill()->color()), tokenName(WebSoftphoneView::statusColor(m)));
        QCOMPARE(panel.findChild<QWidget *>(QStringLiteral("title"))->accessibleName(), WebSoftphoneView::title(m));
        QStringList captions;
        for (const WebSoftphoneView::Control &control : WebSoftphoneView::controls(m))
            captions << control.caption;
        QStringList shown;
        for (const ControlCell *cell : panel.controlCells())
            shown << cell->caption();
        QCOMPARE(shown, captions);
        QCOMPARE(shown.contains(QStringLiteral("Terminar consulta")), banner);
        QCOMPARE(panel.findChild<ConsultBanner *>() != nullptr, banner);
        QCOMPARE(panel.dialPad()->isVisible(), WebSoftphoneView::keypadShown(m, false));
    }
};

QTEST_MAIN(TestPanelRefresh)
#include "tst_panelrefresh.moc"
