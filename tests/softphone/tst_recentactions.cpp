// The recent-calls page's actions, clicked as the user does: taking a listed number back to the dial field,
// the call-back button's text and its lock during a call, clearing the list for good and the filter choices,
// which never reorder nor change the stored list.

#include "phone/phonefixture.h"
#include "softphone/plaintextbutton.h"
#include "softphone/recentview.h"

#include <QSettings>
#include <QTest>

using namespace tarnel;
using namespace phonetest;

namespace {

// Builds a call from the parts these tests vary and sets no id. The date counts back from now in
// UTC, so minutesAgo = 3 gives a moment 180 seconds ago, and larger values mean older calls.
RecentCall recent(const QString &peer, bool inbound, bool answered, int minutesAgo = 0)
{
    RecentCall call;
    call.peer = peer;
    call.inbound = inbound;
    call.answered = answered;
    call.date = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return call;
}

// Reads the full stored addresses in the order the rows stand on the page, repeats included, so
// comparing two results catches a reordering as well as a missing row.
QStringList peersOf(const RecentView &view)
{
    QStringList peers;
    for (RecentRow *row : view.rows())
        peers << row->call().peer;
    return peers;
}

} // namespace

// Qt Test runs the private slots in turn, and a slot whose name ends in _data fills the table for
// the slot of the same name without it. init() runs before each table row too, so no row inherits
// the settings or engine commands of the one before.
class TestRecentActions : public QObject {
    Q_OBJECT

private:
    Environment env;

    // Sends a real press and release at the button's centre instead of calling its click() slot.
    // The button needs its final geometry for this, so the tests size the view, show it and wait
    // for its window first.
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

private Q_SLOTS:
    void init() { env.reset(); }

    void callBackPutsTheNumberInTheDialField_data()
    {
        // The dial column holds what must be left of the address: scheme, host, port and
        // parameters go, a leading plus stays, and a name without digits gives an empty text.
        // "Devolver llamada" belongs only to inbound calls that were not answered; an unanswered
        // outgoing one still reads "Volver a llamar".
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("inbound");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("button");
        QTest::newRow("missed") << "sip:3001234567@pbx.provider.test" << true << false << "3001234567"
                                << "Devolver llamada";
        QTest::newRow("answered") << "sip:3001234567@pbx.provider.test" << true << true << "3001234567"
                                  << "Volver a llamar";
        QTest::newRow("outgoing, unanswered")
            << "sip:1002@pbx.provider.test:5060;transport=udp" << false << false << "1002"
            << "Volver a llamar";
        QTest::newRow("a plus sign kept") << "sip:+5716001234@pbx.provider.test" << true << true << "+5716001234"
                                          << "Volver a llamar";
        QTest::newRow("a name only") << "sip:anonymous@pbx.provider.test" << true << false << ""
                                     << "Devolver llamada";
    }

    void callBackPutsTheNumberInTheDialField()
    {
        QFETCH(QString, peer);
        QFETCH(bool, inbound);
        QFETCH(bool, answered);
        auto model = env.model(false);
        model->recordRecent(recent(peer, inbound, answered));
        // A number left in the field beforehand shows that calling back replaces it. In the "a
        // name only" row the expected text is empty, which an untouched field could not satisfy.
        model->setDial(QStringLiteral("999"));
        model->section.set(QStringLiteral("recent"));
        RecentView view(*model);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QAbstractButton *button = view.rows().first()->callBackButton();
        QTEST(button->accessibleName(), "button");
        click(button);
        // QTEST compares with the named column of the current table row, so no QFETCH is needed
        // for "dial" or "button".
        QTEST(model->dial(), "dial");
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        // Nothing is dialled.
        QVERIFY(env.engine->commands.isEmpty());
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
    }

    void callBackIsLockedDuringACall_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("dialing") << "dialing";
        QTest::newRow("incoming") << "incoming";
        QTest::newRow("active") << "active";
    }

    void callBackIsLockedDuringACall()
    {
        QFETCH(QString, state);
        auto model = env.model(false);
        // One missed inbound and one answered outgoing call, so the lock is checked on rows with
        // either button text.
        model->recordRecent(recent(QStringLiteral("sip:3001@pbx.provider.test"), true, false));
        model->recordRecent(recent(QStringLiteral("sip:3002@pbx.provider.test"), false, true));
        model->setDial(QStringLiteral("57"));
        model->section.set(QStringLiteral("recent"));
        RecentView view(*model);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The state changes after the rows exist, and no event loop turn runs before the checks,
        // so the view has to lock its buttons within this very call.
        model->callState.set(state);
        for (RecentRow *row : view.rows()) {
            QVERIFY(!row->callBackButton()->isEnabled());
            click(row->callBackButton());
        }
        // Both values were set before the view was built, so a click that got through would show
        // as a changed number or as a move to the "phone" section.
        QCOMPARE(model->dial(), QStringLiteral("57"));
        QCOMPARE(model->section.get(), QStringLiteral("recent"));
        // The filters and the list's clearing stay usable.
        QVERIFY(view.clearButton()->isEnabled());
        for (RecentFilterChip *chip : view.filterChips())
            QVERIFY(chip->isEnabled());

        // The lock follows the state both ways: the same view must free its buttons once the call
        // is over.
        model->callState.set(QStringLiteral("idle"));
        for (RecentRow *row : view.rows())
            QVERIFY(row->callBackButton()->isEnabled());
    }

    void clearingIsForGood()
    {
        auto model = env.model(false);
        model->recordRecent(recent(QStringLiteral("sip:3001@pbx.provider.test"), true, true, 3));
        model->recordRecent(recent(QStringLiteral("sip:3002@pbx.provider.test"), true, false, 1));
        // Recording alone must already have written the list to the settings; without this check,
        // the one after clearing could pass with nothing ever stored.
        QVERIFY(QSettings().contains(QStringLiteral("recentCalls.v1")));
        RecentView view(*model);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Under "missed" the answered call is hidden, and it goes too.
        view.setFilter(QStringLiteral("missed"));
        // Only 3002, inbound and unanswered, passes the filter; 3001 was answered.
        QCOMPARE(view.rows().size(), 1);
        QVERIFY(view.clearButton()->isVisible());
        click(view.clearButton());
        QVERIFY(model->history->isEmpty());
        // The key itself has to go; an empty list stored under it would fail here.
        QVERIFY(!QSettings().contains(QStringLiteral("recentCalls.v1")));
        // Clearing empties the list but leaves the chosen filter in force.
        QCOMPARE(view.filter(), QStringLiteral("missed"));
        QVERIFY(view.rows().isEmpty());
        QVERIFY(!view.clearButton()->isVisible());
        // A restart finds nothing.
        QVERIFY(env.model()->history->isEmpty());
    }

    void filtersNeverReorder()
    {
        auto model = env.model(false);
        // Recorded from oldest to newest, with 3001 missed twice around another call. A filter
        // that merged calls by number or regrouped them would change the lists compared below.
        model->recordRecent(recent(QStringLiteral("sip:3001@pbx.provider.test"), true, false, 5));
        model->recordRecent(recent(QStringLiteral("sip:3002@pbx.provider.test"), false, true, 4));
        model->recordRecent(recent(QStringLiteral("sip:3001@pbx.provider.test"), true, false, 3));
        model->recordRecent(recent(QStringLiteral("sip:3003@pbx.provider.test"), true, true, 2));
        // A copy of the value taken before any click, so the last comparison covers every field
        // that the equality of RecentCall looks at, not just the addresses.
        const QList<RecentCall> stored = model->history.get();
        RecentView view(*model);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QStringList all = peersOf(view);
        QCOMPARE(all.size(), 4);

        QList<RecentFilterChip *> chips = view.filterChips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->text(), QStringLiteral("Todas"));
        QCOMPARE(chips[1]->text(), QStringLiteral("Perdidas"));
        click(chips[1]);
        QCOMPARE(view.filter(), QStringLiteral("missed"));
        // Of the four calls, the ones 5 and 3 minutes old are missed, both from 3001. 3002 was
        // outgoing and 3003 was answered, so two equal entries remain.
        QCOMPARE(peersOf(view), (QStringList{"sip:3001@pbx.provider.test", "sip:3001@pbx.provider.test"}));
        // Choosing the filter in force again changes nothing.
        click(chips[1]);
        QCOMPARE(view.rows().size(), 2);
        click(chips[0]);
        QCOMPARE(view.filter(), QStringLiteral("all"));
        // Going back to "Todas" must bring the hidden rows back to their old places, not append
        // them.
        QCOMPARE(peersOf(view), all);
        QCOMPARE(model->history.get(), stored);
    }
};

// Supplies main() and runs the slots above. The class is declared in a .cpp file, so its moc
// output has to be included after it, or the meta-object code would be missing at link time.
QTEST_MAIN(TestRecentActions)
#include "tst_recentactions.moc"
