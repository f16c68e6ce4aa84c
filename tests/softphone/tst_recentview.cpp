// The recent calls page over a phone model: filters and the missed count, row looks, the empty states,
// clearing (also under the missed filter, also the stored copy) and calling back through the dial field.

#include "incallfixture.h"

#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "softphone/plaintextbutton.h"
#include "softphone/recentview.h"

#include <QScopeGuard>
#include <QSettings>
#include <QTest>

using namespace tarnel;
using namespace phonetest;
using namespace incalltest;

namespace {

// "m" missed, "i" answered inbound, "o" answered outbound, "u" unanswered outbound; newest first.
QList<RecentCall> history(const QString &kinds)
{
    // Each letter makes one call, and its position gives the number and the age. "mioum" yields
    // 300 to 304, dated 14:30, 14:20, 14:10, 14:00 and 13:50, with the missed ones at 300 and 304.
    // An empty text gives an empty list.
    QList<RecentCall> calls;
    int n = 0;
    for (const QChar kind : kinds) {
        RecentCall call;
        call.peer = QStringLiteral("sip:30%1@pbx.provider.test").arg(n);
        // The two flags are derived separately: "m" and "i" are inbound, "i" and "o" are answered.
        // "u" sets neither, and so would any other letter, so a mistyped kind passes silently as
        // an unanswered outgoing call.
        call.inbound = kind == u'm' || kind == u'i';
        call.answered = kind == u'i' || kind == u'o';
        // A fixed day in local time, stepping back 600 seconds per call, keeps the list newest
        // first and independent of when the test runs.
        call.date = QDateTime(QDate(2024, 5, 6), QTime(14, 30)).addSecs(-600 * n);
        calls << call;
        ++n;
    }
    return calls;
}

// Collects the text each row displays, such as "300", not the stored address, in the order of the
// rows.
QStringList peers(const RecentView &view)
{
    QStringList list;
    for (const RecentRow *row : view.rows())
        list << row->peerText();
    return list;
}

// Finds a chip by its key, not its caption. An unknown key gives null, and the tests use the
// result without checking it, so pass only "all" or "missed".
RecentFilterChip *chip(const RecentView &view, const QString &key)
{
    for (RecentFilterChip *c : view.filterChips()) {
        if (c->key() == key)
            return c;
    }
    return nullptr;
}

} // namespace

class TestRecentView : public QObject {
    Q_OBJECT

private:
    // Shared by all the tests of the class; init() resets it before each one, and before each row
    // of a table, so recorded calls and engine commands don't carry over.
    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void filters()
    {
        const auto model = env.model(false);
        RecentView view(*model);
        QStringList titles;
        for (const RecentFilterChip *c : view.filterChips())
            titles << c->key() + u'=' + c->text();
        // Key and caption are joined into one text per chip, so a single comparison covers the
        // number of chips, their order and the pairing of both.
        QCOMPARE(titles, QStringList({"all=Todas", "missed=Perdidas"}));
        QCOMPARE(view.filter(), QStringLiteral("all"));
        QVERIFY(chip(view, "all")->isSelected());
    }

    void listing_data()
    {
        // The badge counts missed calls in the whole history, whatever the filter: "mioum" gives 2
        // under either. The clear button also depends on the history and not on the visible rows,
        // hence the "no missed call" row, where the list is empty and the button is still offered.
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("clearShown");
        QTest::addColumn<QString>("emptyTitle");
        QTest::addColumn<QString>("emptySymbol");
        QTest::newRow("empty") << ""
                               << "all" << QStringList() << 0 << false << "Todavía no hay llamadas"
                               << "clock";
        QTest::newRow("empty, missed") << ""
                                       << "missed" << QStringList() << 0 << false << "No hay llamadas perdidas"
                                       << "phone.arrow.down.left";
        QTest::newRow("all, newest first") << "mioum"
                                           << "all" << QStringList{"300", "301", "302", "303", "304"} << 2 << true << ""
                                           << "";
        QTest::newRow("missed only") << "mioum"
                                     << "missed" << QStringList{"300", "304"} << 2 << true << ""
                                     << "";
        QTest::newRow("no missed call") << "iou"
                                        << "missed" << QStringList() << 0 << true << "No hay llamadas perdidas"
                                        << "phone.arrow.down.left";
        QTest::newRow("badge under all") << "mmmi"
                                         << "all" << QStringList{"300", "301", "302", "303"} << 3 << true << ""
                                         << "";
    }

    void listing()
    {
        QFETCH(QString, kinds);
        QFETCH(QString, filter);
        QFETCH(QStringList, listed);
        QFETCH(int, badge);
        QFETCH(bool, clearShown);
        QFETCH(QString, emptyTitle);
        QFETCH(QString, emptySymbol);
        const auto model = env.model(false);
        model->history.set(history(kinds));
        RecentView view(*model);
        // The chip is clicked even when its filter is already in force, as with "all" on a new
        // view, so a repeated choice has to leave a correct list too.
        chip(view, filter)->click();
        QCOMPARE(view.filter(), filter);
        QCOMPARE(chip(view, filter)->isSelected(), true);
        QCOMPARE(peers(view), listed);
        // The static function that picks the calls must agree with the rows the widget built from
        // the same history.
        QCOMPARE(RecentView::listed(model->history.get(), filter).size(), listed.size());
        QCOMPARE(chip(view, "missed")->badge(), badge);
        QCOMPARE(chip(view, "all")->badge(), 0);
        // The view is never shown here, so isVisible() would be false for every child. isHidden()
        // reports only whether the button itself was hidden.
        QCOMPARE(!view.clearButton()->isHidden(), clearShown);
        QCOMPARE(view.showsEmptyState(), listed.isEmpty());
        // The empty texts are compared only when nothing is listed; the other table rows carry
        // blank placeholders for them.
        if (listed.isEmpty()) {
            QCOMPARE(view.emptyTitle(), emptyTitle);
            QCOMPARE(view.emptySymbol(), emptySymbol);
        }
    }

    void filterKeepsOrder()
    {
        // Goes to the missed filter and back, then compares both the displayed rows and the
        // model's own list, since a view that sorted or trimmed the history in place would spoil
        // the second one.
        const auto model = env.model(false);
        const QList<RecentCall> calls = history("mioum");
        model->history.set(calls);
        RecentView view(*model);
        const QStringList before = peers(view);
        chip(view, "missed")->click();
        chip(view, "all")->click();
        QCOMPARE(peers(view), before);
        QCOMPARE(model->history.get(), calls);
    }

    // A filter change and "Borrar lista" move the list (rows coming and going, or the empty state coming), unless
    // reduce motion is on; at rest the list shows its new rows with nothing left over them.
    void listChangesMove_data()
    {
        // The action is a comma-separated list of steps. "missed" and "all" click that chip,
        // "clear" clicks the clear button, and "none" clicks the missed chip over a history
        // without missed calls.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("reduceMotion");
        const QStringList missed{QStringLiteral("300"), QStringLiteral("304")};
        const QStringList all{QStringLiteral("300"), QStringLiteral("301"), QStringLiteral("302"),
            QStringLiteral("303"), QStringLiteral("304")};
        // Each of the four cases runs with and without reduced motion, eight rows in total; the
        // suffix keeps their names distinct.
        for (const bool reduce : {false, true}) {
            const QString suffix = reduce ? QStringLiteral(" under reduce motion") : QString();
            QTest::newRow(qPrintable(QStringLiteral("rows leave") + suffix)) << "missed" << missed << reduce;
            QTest::newRow(qPrintable(QStringLiteral("rows enter") + suffix)) << "missed,all" << all << reduce;
            QTest::newRow(qPrintable(QStringLiteral("to the empty state") + suffix))
                << "none" << QStringList() << reduce;
            QTest::newRow(qPrintable(QStringLiteral("list cleared") + suffix)) << "clear" << QStringList() << reduce;
        }
    }
    void listChangesMove()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, shown);
        QFETCH(bool, reduceMotion);
        const auto model = env.model(false);
        // "iou" has no missed call, so choosing that filter leads to the empty state. "mioum"
        // keeps 300 and 304 on screen under the same click.
        model->history.set(history(action == "none" ? "iou" : "mioum"));
        RecentView view(*model);
        view.resize(700, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        PBXTheme::setReduceMotion(reduceMotion);
        // The setting is static and would reach later tests. The guard restores it on every way
        // out, including the early return of a failed check.
        const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });
        for (const QString &step : action.split(u',')) {
            // Each step must start at rest. In "missed,all" the second click would otherwise
            // overlap the motion of the first, and the running count could not tell which click
            // had started it.
            QTRY_COMPARE(PictureTransition::running(), 0);
            const int before = PictureTransition::running();
            if (step == "clear")
                view.clearButton()->click();
            else if (step == "none")
                chip(view, "missed")->click();
            else
                chip(view, step)->click();
            // A motion shows itself as it starts; a short one may be over by the next line.
            QCOMPARE(PictureTransition::running() > before, !reduceMotion);
        }
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        // Objects released with deleteLater() stay children of the view until their deferred
        // deletion is delivered. Sending those events here makes the search below find only
        // transitions that were really left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(view.findChildren<PictureTransition *>().isEmpty());
        QStringList numbers;
        for (const RecentRow *row : view.rows()) {
            QVERIFY(row->isVisible());
            // A graphics effect left on a row would go on altering how it is painted after the
            // motion is over.
            QCOMPARE(row->graphicsEffect(), nullptr);
            numbers << row->peerText();
        }
        QCOMPARE(numbers, shown);
        // The placeholder has to match the final rows: it shows after "none" and "clear" and is
        // gone when any row is left.
        QCOMPARE(view.showsEmptyState(), shown.isEmpty());
    }

    // Rows that leave fade where they were and stay in sight though the list shrinks at once; rows that enter come
    // down from the top edge of their place, which opens with them from nothing.
    void rowsMoveInSight()
    {
        const auto model = env.model(false);
        // Five calls, two of them missed: choosing "missed" sends off 301, 302 and 303, and going
        // back to "all" brings the same three in. Both counts of 3 below come from this.
        model->history.set(history("mioum"));
        RecentView view(*model);
        view.resize(700, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(PictureTransition::running(), 0);
        chip(view, "missed")->click();
        // The list takes its new height in the turns the layouts need.
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Departing rows are looked for as fading transitions among the view's children, because
        // view.rows() no longer lists them after the click.
        int leaving = 0;
        for (const PictureTransition *ghost : view.findChildren<PictureTransition *>()) {
            if (ghost->kind() != PictureTransition::Kind::fade || !PictureTransition::running())
                continue;
            ++leaving;
            // visibleRegion() leaves out what the parents clip, so it shows whether the shrunken
            // list cuts a ghost off. At least half must stay visible: a ghost 60 pixels high needs
            // 30. Doubling the seen height avoids rounding an odd one.
            const QRect seen = ghost->visibleRegion().boundingRect();
            QVERIFY2(seen.height() * 2 >= ghost->height(), qPrintable(QString::number(seen.height())));
        }
        QCOMPARE(leaving, 3);
        // The rows have to be at rest before the next click, or transitions of the departure could
        // be counted among the arrivals.
        QTRY_COMPARE(PictureTransition::running(), 0);

        chip(view, "all")->click();
        int entering = 0;
        // Only rows with a transition of their own count as entering; of() gives null for 300 and
        // 304, which were on screen all along.
        for (RecentRow *row : view.rows())
            if (const PictureTransition *motion = PictureTransition::of(row)) {
                ++entering;
                QCOMPARE(motion->kind(), PictureTransition::Kind::topEdge);
                // Checked straight after the click, before the event loop can advance the motion,
                // so the row must already start at zero height and not flash at full size first.
                QCOMPARE(row->height(), 0);
            }
        QCOMPARE(entering, 3);
        QTRY_COMPARE(PictureTransition::running(), 0);
        for (const RecentRow *row : view.rows()) {
            // A row that kept its starting height of zero would be listed and still be invisible,
            // so the end height is checked as well as the end of the motion.
            QVERIFY(row->height() > 0);
            QCOMPARE(row->graphicsEffect(), nullptr);
        }
    }

    void rows_data()
    {
        // The icon follows the direction alone. The tone separates missed, answered inbound and
        // outgoing calls, and the two outgoing cases share "info". Only a missed call gets the
        // accent status colour and "Devolver llamada".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("statusColor");
        QTest::addColumn<QString>("button");
        QTest::newRow("missed") << "m"
                                << "accent"
                                << "phone.arrow.down.left"
                                << "Perdida · no se contestó en este dispositivo"
                                << "accent"
                                << "Devolver llamada";
        QTest::newRow("answered inbound") << "i"
                                          << "ok"
                                          << "phone.arrow.down.left"
                                          << "Entrante · contestada"
                                          << "muted"
                                          << "Volver a llamar";
        QTest::newRow("answered outbound") << "o"
                                           << "info"
                                           << "phone.arrow.up.right"
                                           << "Saliente · contestada"
                                           << "muted"
                                           << "Volver a llamar";
        QTest::newRow("unanswered outbound") << "u"
                                             << "info"
                                             << "phone.arrow.up.right"
                                             << "Saliente · sin respuesta"
                                             << "muted"
                                             << "Volver a llamar";
    }

    void rows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, tone);
        QFETCH(QString, icon);
        QFETCH(QString, status);
        QFETCH(QString, statusColor);
        QFETCH(QString, button);
        const RecentCall call = history(kind).first();
        // The look is checked twice: first as the plain result of rowCase(), then through a row
        // built from the same call. This tells a wrong choice of look from a widget that fails to
        // apply it.
        const RecentView::RowCase look = RecentView::rowCase(call);
        // Colour tokens are compared by name, so a mismatch prints readable words.
        QCOMPARE(tokenName(look.tone), tone);
        QCOMPARE(look.icon, icon);
        QCOMPARE(look.status, status);
        QCOMPARE(tokenName(look.statusColor), statusColor);
        QCOMPARE(look.callBack, button);

        const auto model = env.model(false);
        model->history.set({call});
        RecentView view(*model);
        // value(0) gives null for an empty list, where first() would assert, so a missing row ends
        // as an ordinary test failure on the next line.
        const RecentRow *row = view.rows().value(0);
        QVERIFY(row);
        QCOMPARE(row->peerText(), QStringLiteral("300"));
        QCOMPARE(row->statusText(), status);
        QCOMPARE(row->callBackButton()->text(), button);
        // The system's own locale and zone.
        const QDateTime local = call.date.toLocalTime();
        // The expected time and date are formatted with the system locale instead of being written
        // out, so the test holds on machines with other languages or clock formats.
        QCOMPARE(row->timeText(), QLocale::system().toString(local.time(), QLocale::ShortFormat));
        QCOMPARE(row->dateText(), QLocale::system().toString(local.date(), QStringLiteral("ddd d MMM")));
        // The number and the time keep their digits in cells of one width.
        for (const QString &name : {QStringLiteral("peer"), QStringLiteral("time")})
            QVERIFY(row->findChild<ThemedLabel *>(name)->hasSteadyDigits());
    }

    void samePeerStaysTwoRows()
    {
        // Two calls from one number must not be merged. history() gives them different numbers, so
        // the second takes over the first one's peer. Their ids still have to differ, which is
        // what keeps the rows apart.
        QList<RecentCall> calls = history("mm");
        calls[1].peer = calls[0].peer;
        const auto model = env.model(false);
        model->history.set(calls);
        RecentView view(*model);
        QCOMPARE(view.rows().size(), 2);
        QVERIFY(view.rows().at(0)->call().id != view.rows().at(1)->call().id);
    }

    void newCallsAppear()
    {
        const auto model = env.model(false);
        RecentView view(*model);
        QVERIFY(view.showsEmptyState());
        RecentCall call = history("m").first();
        // The call arrives after the view was built, and no event loop turn runs before the
        // checks, so the view must take it up during recordRecent() itself: row, badge and clear
        // button together.
        model->recordRecent(call);
        QCOMPARE(peers(view), QStringList{"300"});
        QCOMPARE(chip(view, "missed")->badge(), 1);
        QVERIFY(!view.clearButton()->isHidden());
    }

    void clearEmptiesEverything_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("all") << "all";
        QTest::newRow("missed") << "missed";
    }

    void clearEmptiesEverything()
    {
        // Clearing has to remove the whole history and not just what the filter lets through:
        // under "missed", 301, 302 and 303 are hidden and must go too.
        QFETCH(QString, filter);
        const auto model = env.model(false);
        for (const RecentCall &call : history("mioum"))
            model->recordRecent(call);
        // Makes sure that a stored copy exists before clearing, so the later check that the key is
        // gone proves something.
        QVERIFY(QSettings().contains(QStringLiteral("recentCalls.v1")));
        RecentView view(*model);
        chip(view, filter)->click();
        view.clearButton()->click();
        QVERIFY(model->history->isEmpty());
        QVERIFY(!QSettings().contains(QStringLiteral("recentCalls.v1")));
        // Clearing leaves the user's filter as it was, and the view falls to the empty state of
        // that filter.
        QCOMPARE(view.filter(), filter);
        QVERIFY(view.showsEmptyState());
        QVERIFY(view.clearButton()->isHidden());
        QCOMPARE(chip(view, "missed")->badge(), 0);
        // Still empty after a restart.
        const auto restarted = env.model(true);
        QVERIFY(restarted->history->isEmpty());
    }

    void callBack_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("dial");
        // Separators inside the number are dropped and the plus is kept: "+57 300-123" becomes
        // "+57300123". A user part without digits leaves nothing to dial, so the field ends up
        // empty.
        QTest::newRow("number") << "sip:+57 300-123@pbx.provider.test"
                                << "+57300123";
        QTest::newRow("anonymous") << "sip:anonymous@pbx.provider.test"
                                   << "";
    }

    void callBack()
    {
        QFETCH(QString, peer);
        QFETCH(QString, dial);
        const auto model = env.model(false);
        RecentCall call = history("m").first();
        call.peer = peer;
        model->history.set({call});
        model->section.set(QStringLiteral("recent"));
        // An old number in the field shows that calling back overwrites it, even with an empty
        // text for "anonymous".
        model->setDial(QStringLiteral("999"));
        RecentView view(*model);
        view.rows().first()->callBackButton()->click();
        QCOMPARE(model->dial(), dial);
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        // Calling back only fills the field and switches the section; no command may reach the
        // engine until the user dials.
        QVERIFY(env.engine->commands.isEmpty());
    }

    void callBackDisabledDuringACall()
    {
        const auto model = env.model(false);
        model->history.set(history("mi"));
        model->section.set(QStringLiteral("recent"));
        RecentView view(*model);
        // The call comes in while the rows already exist, so the view has to lock them in response
        // to the model, not just when it builds them.
        putInState(*model, QStringLiteral("incoming"));
        for (const RecentRow *row : view.rows()) {
            QVERIFY(!row->callBackButton()->isEnabled());
            // click() does nothing on a disabled button, so the dial field stays empty, as this
            // test never set it, and the section stays on "recent".
            row->callBackButton()->click();
        }
        QCOMPARE(model->dial(), QString());
        QCOMPARE(model->section.get(), QStringLiteral("recent"));
        // Chips and clearing stay usable.
        chip(view, "missed")->click();
        QCOMPARE(view.filter(), QStringLiteral("missed"));
        QVERIFY(view.clearButton()->isEnabled());
        model->callState.set(QStringLiteral("idle"));
        // The missed filter is still on, so the first row is 300, the missed call. It has to be
        // usable again once the state is idle, although the list was filtered during the call.
        QVERIFY(view.rows().first()->callBackButton()->isEnabled());
    }
};

QTEST_MAIN(TestRecentView)
#include "tst_recentview.moc"
