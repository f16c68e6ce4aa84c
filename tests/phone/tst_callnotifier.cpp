// The notification texts and the routing of a click on a notification to the phone model. What goes over
// the bus, and which signals are believed, is tested against a fake notification service on a private bus
// (integration_notifications.cpp).

#include "phone/callnotifier.h"
#include "phone/phonefixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace phonetest;

namespace {

// Turns a flag column into an optional. An empty text that is present stays an optional holding an
// empty string, which is not the same as nullopt.
std::optional<QString> maybe(const QString &text, bool present)
{
    return present ? std::optional(text) : std::nullopt;
}

} // namespace

// The tests call the notifier's text builders directly and feed clicks in through respond(), so no
// notification has to be shown. A click is judged by three effects: the model's section, the
// commands the fake engine recorded and the number of activation requests.
class TestCallNotifier : public QObject {
    Q_OBJECT

    Environment env;

private Q_SLOTS:
    void init() { env.reset(); }

    void incomingContent_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("hasCompany");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("body");
        QTest::newRow("caller and company") << "3001234567" << true << "Acme S.A.S."
                                            << "3001234567";
        // A missing company gives an empty subtitle; the number moves nowhere else.
        QTest::newRow("no company") << "+573001234567" << false << ""
                                    << "+573001234567";
        // An empty caller is replaced in the body only, and the company still fills the subtitle.
        QTest::newRow("private number") << "" << true << "Acme S.A.S."
                                        << "Número privado";
    }

    void incomingContent()
    {
        QFETCH(QString, from);
        QFETCH(bool, hasCompany);
        QFETCH(QString, subtitle);
        QFETCH(QString, body);
        const CallNotifier::Content content
            = CallNotifier::incomingContent(from, maybe(QStringLiteral("Acme S.A.S."), hasCompany));
        QCOMPARE(content.title, QStringLiteral("Llamada entrante"));
        QCOMPARE(content.subtitle, subtitle);
        QCOMPARE(content.body, body);
    }

    void callbacksContent_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");
        QTest::addColumn<std::optional<QString>>("phone");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<bool>("again");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // Qt Test requires each value in a row to have exactly its column's type, so the absent
        // case is a typed optional here rather than a bare std::nullopt.
        const std::optional<QString> none;
        const std::optional<QString> phone = QStringLiteral("3001234567");
        const std::optional<QString> name = QStringLiteral("María Gómez");
        // With a count of 1 the body's first line is name, separator, phone. The second line
        // counts the total, here 3, and not the new requests.
        QTest::newRow("one, named") << 1 << 3 << phone << name << false << "Nueva devolución solicitada"
                                    << "María Gómez · 3001234567\n3 devoluciones por contactar.";
        // The "again" title needs a count of 1. A total of 1 takes the singular "devolución".
        QTest::newRow("one again") << 1 << 1 << phone << none << true << "Volvió a pedir devolución"
                                   << "3001234567\n1 devolución por contactar.";
        // An empty name counts as no name, so the phone stands alone without a separator.
        QTest::newRow("one, empty name") << 1 << 2 << phone << std::optional(QString()) << false
                                         << "Nueva devolución solicitada"
                                         << "3001234567\n2 devoluciones por contactar.";
        QTest::newRow("one, name without phone") << 1 << 2 << none << name << false << "Nueva devolución solicitada"
                                                 << "María Gómez\n2 devoluciones por contactar.";
        // An empty phone that is present still takes its place after the name.
        QTest::newRow("one, name and empty phone")
            << 1 << 2 << std::optional(QString()) << name << false << "Nueva devolución solicitada"
            << "María Gómez · \n2 devoluciones por contactar.";
        // Without a name, an empty phone adds no first line at all, not even a blank one.
        QTest::newRow("one, no name, empty phone")
            << 1 << 1 << std::optional(QString()) << none << false << "Nueva devolución solicitada"
            << "1 devolución por contactar.";
        // From two requests on, the title carries the count and the body only the total. Title and
        // body take their numbers separately: 2 in one, 1 in the other.
        QTest::newRow("two") << 2 << 1 << none << none << false << "2 solicitudes de devolución"
                             << "1 devolución por contactar.";
        // The flag has no effect once the count is above 1, and a total of 0 takes the plural.
        QTest::newRow("twelve, again ignored") << 12 << 0 << none << none << true << "12 solicitudes de devolución"
                                               << "0 devoluciones por contactar.";
        // A count of 0 shares the title of a single new request instead of showing a zero.
        QTest::newRow("none") << 0 << 4 << none << none << false << "Nueva devolución solicitada"
                              << "4 devoluciones por contactar.";
    }

    void callbacksContent()
    {
        QFETCH(int, count);
        QFETCH(int, total);
        QFETCH(std::optional<QString>, phone);
        QFETCH(std::optional<QString>, name);
        QFETCH(bool, again);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const CallNotifier::Content content = CallNotifier::callbacksContent(count, total, phone, name, again);
        QCOMPARE(content.title, title);
        QCOMPARE(content.subtitle, QString());
        QCOMPARE(content.body, body);
    }

    void routing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("ringing");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<int>("activations");
        const int incoming = int(CallNotifier::Kind::incoming);
        const int callbacks = int(CallNotifier::Kind::callbacks);
        // Commands read "number:argument", so "2:" is the answer command with an empty argument.
        QTest::newRow("answer") << incoming << "ANSWER" << true << "phone" << QStringList{"2:"} << 1;
        QTest::newRow("click while ringing") << incoming << "default" << true << "phone" << QStringList{} << 1;
        // Once nothing rings, a late click on a call notification has no effect: the section stays
        // as it was, no command goes out and no activation is requested.
        QTest::newRow("answer after the caller hung up")
            << incoming << "ANSWER" << false << "summary" << QStringList{} << 0;
        QTest::newRow("click after the caller hung up")
            << incoming << "default" << false << "summary" << QStringList{} << 0;
        QTest::newRow("callbacks while ringing") << callbacks << "default" << true << "callbacks" << QStringList{} << 1;
        // The answer key counts only on a call notification. Here it acts as a plain click, and
        // the ringing call is not answered.
        QTest::newRow("callbacks, answer key") << callbacks << "ANSWER" << true << "callbacks" << QStringList{} << 1;
        QTest::newRow("callbacks when idle") << callbacks << "default" << false << "callbacks" << QStringList{} << 1;
    }

    void routing()
    {
        QFETCH(int, kind);
        QFETCH(QString, action);
        QFETCH(bool, ringing);
        QFETCH(QString, section);
        QFETCH(QStringList, commands);
        QFETCH(int, activations);
        const auto model = env.model(false);
        if (ringing)
            model->receive(
                QStringLiteral("incoming"), QStringLiteral("sip:3001234567@pbx.test"), QStringLiteral("call-1"), 0);
        // Set after the call has come in, so that a change of section can only come from
        // respond(). "summary" is also what the rows without effect expect to find unchanged. The
        // recorded commands are cleared for the same reason.
        model->section.set(QStringLiteral("summary"));
        env.engine->commands.clear();
        CallNotifier notifier;
        QSignalSpy activated(&notifier, &CallNotifier::activationRequested);

        // Nothing waits for the event loop afterwards, so respond() has to finish its work before
        // it returns.
        notifier.respond(CallNotifier::Kind(kind), action);
        QCOMPARE(model->section.get(), section);
        QCOMPARE(env.engine->commandTexts(), commands);
        QCOMPARE(activated.size(), activations);
    }

    void routingWithoutAModel()
    {
        // The notifier is never handed a model, so this test depends on the models of earlier
        // tests being gone. With none active, both kinds of click are dropped without an
        // activation request.
        QVERIFY(!PhoneModel::active());
        CallNotifier notifier;
        QSignalSpy activated(&notifier, &CallNotifier::activationRequested);
        notifier.respond(CallNotifier::Kind::callbacks, QStringLiteral("default"));
        notifier.respond(CallNotifier::Kind::incoming, QStringLiteral("ANSWER"));
        QCOMPARE(activated.size(), 0);
    }

    void offUntilSetUp()
    {
        // Tests and tools never reach the desktop's notification service.
        QVERIFY(!CallNotifier::shared().available());
        const auto model = env.model(false);
        model->receive(
            QStringLiteral("incoming"), QStringLiteral("sip:3001234567@pbx.test"), QStringLiteral("call-1"), 0);
        QVERIFY(!CallNotifier::shared().available());
        // The bell does not depend on notifications being available; an incoming call still rings.
        QCOMPARE(env.output->played(), QStringList{QStringLiteral("bell")});
    }
};

QTEST_GUILESS_MAIN(TestCallNotifier)
#include "tst_callnotifier.moc"
