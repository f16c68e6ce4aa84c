// The window at the small desktop sizes agents use (1280x720, 1366x768): on the softphone page every button of
// every call state can be seen, directly or by scrolling the panel, and no text of the panel is cut off
// without an ellipsis.

#include "app/themedlabel.h"
#include "softphone/consultbanner.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <functional>

using namespace tarnel;
using namespace windowtest;

namespace {

using Setup = std::function<void(PhoneModel &)>;

const QString longPeer = QStringLiteral("sip:paciente-con-un-nombre-largo@central.clinicanorte.example.co:5060");

void putInState(PhoneModel &model, const QString &state)
{
    model.profile.set(phonetest::manualLine());
    model.registered.set(true);
    model.engineRunning.set(true);
    if (state != u"idle") {
        model.peer.set(longPeer);
        model.sipID.set(QStringLiteral("call-1"));
    }
    if (state == u"active")
        model.startedAt.set(QDateTime::currentDateTimeUtc());
    model.callState.set(state);
}

QScrollArea *enclosingScrollArea(QWidget *widget, QWidget *top)
{
    for (QWidget *w = widget->parentWidget(); w && w != top; w = w->parentWidget()) {
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            return scroll;
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestWindowFit : public QObject {
    Q_OBJECT
private:
    WindowSetup w;

    WebSoftphoneView *panel() const { return w.window->findChild<WebSoftphoneView *>(); }

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup() { w.stop(); }

    void softphonePageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("consult");
        for (const QSize size : {QSize(1280, 720), QSize(1366, 768)}) {
            const QByteArray at = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
            QTest::newRow(at + " idle") << size << "idle" << false << false;
            QTest::newRow(at + " ringing") << size << "incoming" << false << false;
            QTest::newRow(at + " in a call") << size << "active" << false << false;
            QTest::newRow(at + " in a call, keypad open") << size << "active" << true << false;
            QTest::newRow(at + " consulting, the caller parked") << size << "active" << false << true;
        }
    }

    void softphonePageFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, state);
        QFETCH(bool, keypad);
        QFETCH(bool, consult);
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        signIn(w.pbx(), {QStringLiteral("phone.use")});
        w.window->resize(size);
        settle();
        // The window can be that small: nothing below it forces a taller window than the screen.
        QCOMPARE(w.window->size(), size);
        QVERIFY(panel() && panel()->isVisible());

        putInState(w.phone(), state);
        if (consult) {
            Consult parked;
            parked.heldPeer = longPeer;
            parked.heldSince = QDateTime::currentDateTimeUtc();
            parked.to = QStringLiteral("1002");
            w.phone().consult.set(parked);
        }
        settle();
        if (keypad) {
            auto *toggle = panel()->findChild<QAbstractButton *>(QStringLiteral("keypadToggle"));
            QVERIFY(toggle && toggle->isVisible());
            toggle->click();
            QVERIFY(panel()->showDTMF());
        }
        settle();

        // A call's own control ("Contestar", "Colgar") is brought into view by itself.
        if (state != u"idle") {
            ControlCell *main = panel()->controlCell(
                state == u"incoming" ? WebSoftphoneView::ControlKind::answer : WebSoftphoneView::ControlKind::hangup);
            QVERIFY(main);
            QCOMPARE(main->visibleRegion().boundingRect(), main->rect());
        }

        // Every button of the window can be seen: where it is, or by scrolling the area that holds it.
        const QRect windowRect = w.window->rect();
        int buttons = 0;
        for (QAbstractButton *button : w.window->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || button->window() != w.window.get() || button->size().isEmpty())
                continue;
            ++buttons;
            if (QScrollArea *scroll = enclosingScrollArea(button, w.window.get())) {
                scroll->ensureWidgetVisible(button, 0, 0);
                settle();
            }
            const QRect shown = button->visibleRegion().boundingRect();
            QVERIFY2(shown == button->rect(),
                qPrintable(QStringLiteral("«%1» (%2) shows %3x%4 of %5x%6")
                               .arg(button->accessibleName().isEmpty() ? button->text() : button->accessibleName(),
                                   QString::fromLatin1(button->metaObject()->className()))
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(button->width())
                               .arg(button->height())));
            QVERIFY(windowRect.contains(QRect(button->mapTo(w.window.get(), QPoint(0, 0)), button->size())));
        }
        QVERIFY(buttons > 5);

        // No text of the panel is cut: single lines either fit or end in "…".
        for (QLabel *label : panel()->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                continue;
            auto *themed = qobject_cast<ThemedLabel *>(label);
            if (themed && themed->elideMode() != Qt::ElideNone) {
                const QString shown = themed->shownText();
                QVERIFY2(shown == label->text() || shown.endsWith(QChar(0x2026)), qPrintable(shown));
                continue;
            }
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() + 1 >= needed,
                qPrintable(QStringLiteral("«%1» has %2 of %3").arg(label->text()).arg(label->width()).arg(needed)));
        }

        if (consult) {
            // The parked caller's row: the long address gives way with "…", the way back shows whole.
            auto *banner = panel()->findChild<ConsultBanner *>();
            QVERIFY(banner && banner->isVisible());
            auto *peer = banner->findChild<ThemedLabel *>(QStringLiteral("heldPeer"));
            QVERIFY(peer);
            QVERIFY(peer->shownText().endsWith(QChar(0x2026)));
            QVERIFY(banner->rect().contains(
                QRect(banner->returnButton()->mapTo(banner, QPoint(0, 0)), banner->returnButton()->size())));
        }
    }
};

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
