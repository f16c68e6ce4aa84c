// Tooltips in the real window, in both appearances: the tip over the callbacks board's call button reads the number as
// written, in the theme's text colour on the theme's card, however the button itself is coloured.

#include "platform/signedinfixture.h"
#include "support/testplatform.h"
#include "support/tooltip.h"
#include "windowfixture.h"
#include "workspace/callbacksboard.h"

#include <QAbstractButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolTip>

using namespace tarnel;
using tarnel::testing::Reply;

namespace {

// An upper bound only: the platform's answer and the window's redraws come later on a loaded machine.
constexpr int kPlatformWait = 30000;

// One inbound callback with no attempts yet. The caller's name carries markup and an accent, while
// the tip expected below is built from the "from" number alone.
QByteArray callbacks()
{
    const QJsonObject callback{
        {"call",
            QJsonObject{{"id", "c1"}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"},
                {"createdAt", "2025-03-01T10:00:00Z"}, {"callbackName", QStringLiteral("Ana <b>Pérez</b>")}}},
        {"attempts", QJsonArray()}};
    return fixture::bytes(QJsonObject{{"entries", QJsonArray{callback}}, {"more", false}});
}

} // namespace

class TestToolTips : public QObject {
    Q_OBJECT
private:
    windowtest::WindowSetup w;

private Q_SLOTS:
    // With motion on, a new page is a moving picture for a while and its controls stay hidden, the
    // call button among them.
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup()
    {
        // QTest runs this after a failed row too, so the scheme one row forces never reaches the
        // next.
        w.stop();
        PBXTheme::setColorScheme(std::nullopt);
    }

    void readableInBothAppearances_data()
    {
        QTest::addColumn<ColorScheme>("scheme");
        QTest::newRow("light") << ColorScheme::light;
        QTest::newRow("dark") << ColorScheme::dark;
    }

    void readableInBothAppearances()
    {
        QFETCH(ColorScheme, scheme);
        tarnel::testing::TestPlatform server;
        // Both routes are in place before the sign-in and the page change that lead to their
        // requests.
        fixture::routeSignIn(server, fixture::member("u1", {"phone.use", "callbacks.read"}),
            fixture::bytes(fixture::capabilities({}, {})));
        server.route("GET", "/api/callbacks", Reply::json(200, callbacks()));
        w.start();
        w.window->resize(1366, 768);
        PBXTheme::setColorScheme(scheme);
        QVERIFY(fixture::signIn(w.pbx(), server));
        w.phone().section.set(QStringLiteral("callbacks"));
        windowtest::settle();
        auto *board = w.window->findChild<CallbacksBoard *>();
        QVERIFY(board);
        QAbstractButton *call = nullptr;
        // The buttons are looked up afresh on every poll, because the row exists only once the
        // platform's answer has been drawn.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (QAbstractButton *button : board->findChildren<QAbstractButton *>()) {
                    if (button->accessibleName() == u"Devolver llamada" && button->isVisible())
                        call = button;
                }
                return call != nullptr;
            },
            kPlatformWait));
        windowtest::settle();
        QLabel *tip = tarnel::testing::pointAtForTip(call);
        QVERIFY(tip);
        // A failed check below returns from the function at once; the guard takes the tip down on
        // that way out too.
        const auto drop = qScopeGuard([] { tarnel::testing::dropToolTip(); });
        // The ten digits 3001234567 are grouped 3-3-4.
        QCOMPARE(tarnel::testing::asDrawn(tip), QStringLiteral("Devolver llamada a 300 123 4567"));
        const qreal contrast = tarnel::testing::drawnContrast(tip);
        // 4.5 to 1 is the WCAG AA minimum for normal-size text; a failure prints the ratio
        // measured.
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
};

int main(int argc, char **argv)
{
    // Declared before the test object, so it outlives the window that object holds.
    QApplication application(argc, argv);
    TestToolTips test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tooltips.moc"
