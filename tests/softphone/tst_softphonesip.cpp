// tarnel-test: sipp
// The call panel end to end, with the real engine and a SIP peer: a number typed on the keyboard, "Llamar", the
// call up ("En llamada" and its clock), a DTMF key from the pad, "Colgar", and the call found among the recent
// calls, whose call-back button puts the number back into the dial field.

#include "phone/realenginefixture.h"
#include "softphone/dialpad.h"
#include "softphone/recentview.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"
#include "support/sipp.h"
#include "support/taskrunner.h"

#include <QStackedWidget>
#include <QTest>

using namespace tarnel;
using namespace tarnel::test;
using namespace phonetest;

class TestSoftphoneSip : public QObject {
    Q_OBJECT

private:
    Environment env;

    ControlCell *control(const WebSoftphoneView &panel, const QString &caption)
    {
        for (ControlCell *cell : panel.controlCells()) {
            if (cell->caption() == caption)
                return cell;
        }
        return nullptr;
    }

    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

private Q_SLOTS:
    void init() { env.reset(); }

    void callFromThePanel()
    {
        // The line's server registers it and answers the numbers dialled on it.
        Sipp server(QStringLiteral("registrar_callee.xml"));
        server.setCalls(0);
        server.setSdpPort(freeMediaPort());
        QVERIFY2(server.start(), qPrintable(server.error()));
        const SIPProfile line = testProfile(server.port());

        RealEnginePhone phone(env, line);
        PhoneModel &model = phone.model;

        WebSoftphoneView panel(model, model.pbx());
        panel.setRinger(env.ringer.get());
        panel.resize(352, 860);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.statusPill()->text(), QStringLiteral("Desconectado"));

        QVERIFY(testing::awaitTask(model.connect()).succeeded());
        QVERIFY2(model.message->isEmpty(), qPrintable(model.message.get()));
        QTRY_COMPARE_WITH_TIMEOUT(panel.statusPill()->text(), QStringLiteral("Disponible"), kWait);

        // Typed on the keyboard into the dial field, each digit with its tone.
        DialField *field = panel.dialField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("3001"));
        QCOMPARE(model.dial(), QStringLiteral("3001"));
        QCOMPARE(env.output->played(), (QStringList{"key3", "key0", "key0", "key1"}));
        settle();
        ControlCell *call = control(panel, QStringLiteral("Llamar"));
        QVERIFY(call && call->tile()->isEnabled());
        click(call->tile());
        QCOMPARE(model.callState.get(), QStringLiteral("dialing"));
        settle();
        QCOMPARE(panel.statusPill()->text(), QStringLiteral("Llamando"));

        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("active"), kWait);
        settle();
        QCOMPARE(panel.statusPill()->text(), QStringLiteral("En llamada"));
        QCOMPARE(panel.findChild<QStackedWidget *>(QStringLiteral("numberLine"))->currentWidget()->accessibleName(),
            QStringLiteral("Duración de la llamada"));
        QVERIFY(!panel.dialPad()->isVisible());

        // A tone from the pad goes out at once.
        click(panel.findChild<QAbstractButton *>(QStringLiteral("keypadToggle")));
        click(panel.dialPad()->button(QStringLiteral("5")));
        QCOMPARE(model.dtmfTrail.get(), QStringLiteral("5"));
        QVERIFY(env.output->played().endsWith(QStringLiteral("key5")));

        ControlCell *hangup = control(panel, QStringLiteral("Colgar"));
        QVERIFY(hangup);
        click(hangup->tile());
        QTRY_COMPARE_WITH_TIMEOUT(model.callState.get(), QStringLiteral("idle"), kWait);
        settle();
        QCOMPARE(panel.statusPill()->text(), QStringLiteral("Disponible"));
        QVERIFY(!panel.showDTMF());
        QVERIFY(model.dial().isEmpty());

        // The call is among the recent calls; calling back brings the number back to the panel.
        model.section.set(QStringLiteral("recent"));
        RecentView recents(model);
        recents.show();
        QCOMPARE(recents.rows().size(), 1);
        RecentRow *row = recents.rows().first();
        QCOMPARE(row->peerText(), QStringLiteral("3001"));
        QVERIFY(row->call().answered);
        QVERIFY(!row->call().inbound);
        click(row->callBackButton());
        QCOMPARE(model.section.get(), QStringLiteral("phone"));
        QCOMPARE(model.dial(), QStringLiteral("3001"));
        QCOMPARE(panel.dialField()->text(), QStringLiteral("3001"));

        QVERIFY(model.command(7, QString()));
        QTRY_VERIFY_WITH_TIMEOUT(!model.engineRunning.get(), kWait);
        settle();
        QCOMPARE(panel.statusPill()->text(), QStringLiteral("Desconectado"));
        server.stop();
    }
};

QTEST_MAIN(TestSoftphoneSip)
#include "tst_softphonesip.moc"
