// The client's published state, its permission flags and session keys, and what a reset restores.

#include "platformfixture.h"

#include "models/pbxinstance.h"

#include <QRegularExpression>
#include <QTest>

using namespace fixture;

namespace {

// Turns the permission flags into a list of the names that are on, so one comparison covers them
// all and a failure shows which flag differs.
QStringList flagsOf(const PBXClient &client)
{
    QStringList on;
    // The order of this array is part of the contract: QStringList compares position by position,
    // so expected lists in flags_data() must follow it. For example, "contacts" has to come before
    // "agentWorkspace".
    const std::pair<const char *, bool> flags[] = {
        {"operations", client.operationsAllowed()},
        {"reports", client.reportsAllowed()},
        {"reportExport", client.reportExportAllowed()},
        {"forms", client.formsAllowed()},
        {"appointments", client.appointmentsAllowed()},
        {"appointmentsManage", client.appointmentsManageAllowed()},
        {"appointmentsBook", client.appointmentsBookAllowed()},
        {"callbacks", client.callbacksAllowed()},
        {"history", client.historyAllowed()},
        {"contacts", client.contactsAllowed()},
        {"agentWorkspace", client.agentWorkspaceAllowed()},
    };
    for (const auto &[name, value] : flags)
        if (value)
            on << QString::fromLatin1(name);
    return on;
}

// Decodes a complete user and then replaces its permissions. std::nullopt stands for a user
// without any permission list, which is not the same as an empty list, and the tests need both.
PBXUser userWith(const std::optional<QStringList> &permissions, const QString &id = QStringLiteral("u1"))
{
    PBXUser u = decodedUser(user(id));
    u.permissions = permissions;
    return u;
}

// Goes through the JSON decoder instead of filling the fields directly. Granted and enabled stay
// separate arguments because a module has to be in both lists to count.
PBXCapabilities modules(const QStringList &granted, const QStringList &enabled)
{
    return PBXCapabilities::fromJson(capabilities(granted, enabled));
}

} // namespace

// Most tests here write the published properties directly and read back what the client derives
// from them, with no server involved; only the reset test signs in and logs out against a
// TestPlatform. Each test makes its own client on its own temporary directory, so stored settings
// and state cannot pass from one test to the next.
class TestClientState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fixes the state of a client that has never signed in. resetRestoresInitialValues() expects
    // most of these values again after a logout.
    void initialValues()
    {
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        // With no address stored in the fresh directory, the brisolda origin is the default.
        QCOMPARE(client->baseURL.get(), PBXInstance(PBXInstance::brisolda).origin());
        QVERIFY(client->announcements.get().isEmpty());
        QVERIFY(client->companies.get().isEmpty());
        QCOMPARE(client->loginStatus(), qint64(0));
        QVERIFY(!client->user.get());
        QVERIFY(client->avatarImage.get().isNull());
        QVERIFY(client->forms.get().isEmpty());
        QVERIFY(!client->report.get());
        QCOMPARE(client->error.get(), QString());
        QCOMPARE(client->busy.get(), false);
        QCOMPARE(client->isDemo.get(), false);
        QVERIFY(!client->capabilities.get());
        QCOMPARE(client->companySlug.get(), QString());
        QCOMPARE(client->appointmentCatalog.get(), AppointmentCatalog::empty());
        // Not every identifier starts out empty: this version is already a real UUID before any
        // agenda has been loaded.
        QVERIFY(!client->agendaVersion.get().isNull());
        QVERIFY(client->pendingCallbackKeys.get().isEmpty());
        QCOMPARE(client->pendingCallbackCount(), 0);
        QVERIFY(!client->operations.get());
        QCOMPARE(client->operationsConnected.get(), false);
        QVERIFY(!client->operationsReceivedAt.get());
        QVERIFY(client->reportAgents.get().isEmpty());
        QVERIFY(!client->agentStates.get());
        QVERIFY(!client->overflows.get());
        QVERIFY(client->reportErrors.get().isEmpty());
        QVERIFY(!client->appliedReportQuery.get());
        QVERIFY(!client->supervisorSIP.get());
        QVERIFY(flagsOf(*client).isEmpty());
        QCOMPARE(client->workspaceModule(), WorkspaceModule::unavailable);
        // The origin belongs to a session, so it is empty here even though baseURL already has a
        // value.
        QCOMPARE(client->origin(), QString());
        // Origin, company and user ID are joined by "|". With all three empty only the two
        // separators remain.
        QCOMPARE(client->sessionScope(), QStringLiteral("||"));
        // QUuid prints lower-case digits, while the client's key uses capitals, hence toUpper()
        // before the comparison.
        const QString generation = client->generation().toString(QUuid::WithoutBraces).toUpper();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(generation)
                    .hasMatch());
        // The key is generation, origin, company, user ID and permissions, which takes four
        // separators. With no session, everything after the generation is empty and "||||" is
        // left.
        QCOMPARE(client->supervisionKey(), generation + QStringLiteral("||||"));
    }

    // The stored address has outer blanks, a capitalised scheme and host, and a path. None of that
    // may be normalised when the client loads it.
    void storedOriginIsTakenUnchanged()
    {
        QTemporaryDir dir;
        // The QSettings object is a temporary, so it is destroyed, and its change written to the
        // file, at the end of this statement, before makeClient() reads the same directory.
        QSettings(dir.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("pbxURL"), QStringLiteral(" HTTP://Old.Example/path "));
        const auto client = makeClient(dir);
        QCOMPARE(client->baseURL.get(), QStringLiteral(" HTTP://Old.Example/path "));
    }

    // Subscribers are told about writes, not about changes of value, and anyChange() fires for
    // writes to every property used here. Code that listens must therefore tolerate repeated
    // notifications with an equal value.
    void everyWriteNotifies()
    {
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        int slugWrites = 0;
        int keyWrites = 0;
        int anyWrites = 0;
        int photoWrites = 0;
        client->companySlug.subscribe(this, [&] { ++slugWrites; });
        client->pendingCallbackKeys.subscribe(this, [&] { ++keyWrites; });
        client->avatarImage.subscribe(this, [&] { ++photoWrites; });
        connect(client->anyChange(), &ChangeNotifier::changed, this, [&] { ++anyWrites; });

        client->companySlug.set(QStringLiteral("acme"));
        // Writes the value already held, on purpose: the count of 2 below shows that equal values
        // are not filtered out.
        client->companySlug.set(QStringLiteral("acme"));
        QCOMPARE(slugWrites, 2);
        // An edit in place through modify() has to notify just as set() does.
        client->pendingCallbackKeys.modify([](QSet<QString> &keys) { keys.insert(QStringLiteral("k1")); });
        client->pendingCallbackKeys.modify([](QSet<QString> &keys) { keys.insert(QStringLiteral("k2")); });
        QCOMPARE(keyWrites, 2);
        QCOMPARE(client->pendingCallbackCount(), 2);
        // Two slug writes and two key writes make four.
        QCOMPARE(anyWrites, 4);

        // The same user written again notifies, and the photo is left alone.
        client->user.set(userWith(QStringList{}));
        // Going from no user to u1 also writes the photo once, although the test never touches
        // avatarImage itself.
        QCOMPARE(photoWrites, 1);
        client->user.set(userWith(QStringList{}));
        QCOMPARE(photoWrites, 1);
        // The four earlier writes, two user writes and the single photo write give 7. A second
        // photo write for the unchanged user would make it 8.
        QCOMPARE(anyWrites, 4 + 2 + 1);
    }

    // Permissions and the permissionListPresent flag are separate columns because a QStringList
    // cannot say "absent". The expected names are listed in the order used by flagsOf().
    void flags_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("permissionListPresent");
        QTest::addColumn<bool>("capabilitiesPresent");
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("expected");

        const QStringList both{"forms", "appointments"};
        // Capabilities alone turn nothing on; without a user the permission column is ignored.
        QTest::newRow("signed out") << false << QStringList{"reports.read"} << true << true << both << both
                                    << QStringList{};
        // An absent list grants nothing, even with both modules available.
        QTest::newRow("no permission list") << true << QStringList{} << false << true << both << both << QStringList{};
        // Contacts and the agent workspace follow from crm.read alone; only the forms flag also
        // needs its module.
        QTest::newRow("crm.read without the forms module")
            << true << QStringList{"crm.read"} << true << true << QStringList{} << QStringList{}
            << QStringList{"contacts", "agentWorkspace"};
        // Gives the same result as the row above, so missing capabilities behave like an empty set
        // of modules.
        QTest::newRow("crm.read before capabilities arrive")
            << true << QStringList{"crm.read"} << true << false << QStringList{} << QStringList{}
            << QStringList{"contacts", "agentWorkspace"};
        QTest::newRow("crm.read with the forms module") << true << QStringList{"crm.read"} << true << true << both
                                                        << both << QStringList{"forms", "contacts", "agentWorkspace"};
        // Booking and managing both depend on appointments.read. Without it they open nothing, not
        // even contacts.
        QTest::newRow("book and manage without read") << true << QStringList{"appointments.book", "appointments.manage"}
                                                      << true << true << both << both << QStringList{};
        // Contacts is on here without crm.read. The next row shows that appointments.read by
        // itself is not enough for that.
        QTest::newRow("appointments complete")
            << true << QStringList{"appointments.read", "appointments.book", "appointments.manage"} << true << true
            << both << both
            << QStringList{"appointments", "appointmentsManage", "appointmentsBook", "contacts", "agentWorkspace"};
        QTest::newRow("appointments read only") << true << QStringList{"appointments.read"} << true << true << both
                                                << both << QStringList{"appointments", "agentWorkspace"};
        // This row and the next prove that a module must be both granted and enabled. The agent
        // workspace goes off too, because here it rests on appointments alone.
        QTest::newRow("module granted not enabled") << true << QStringList{"appointments.read"} << true << true
                                                    << QStringList{"appointments"} << QStringList{} << QStringList{};
        QTest::newRow("module enabled not granted") << true << QStringList{"appointments.read"} << true << true
                                                    << QStringList{} << QStringList{"appointments"} << QStringList{};
        // Exporting builds on reading: the export permission has no effect by itself.
        QTest::newRow("export without read")
            << true << QStringList{"reports.export"} << true << true << both << both << QStringList{};
        QTest::newRow("reports with export") << true << QStringList{"reports.read", "reports.export"} << true << true
                                             << both << both << QStringList{"reports", "reportExport"};
        // Permission names are matched with case, so "REPORTS.READ" is not "reports.read".
        QTest::newRow("capitals grant nothing")
            << true << QStringList{"REPORTS.READ", "Crm.Read"} << true << true << both << both << QStringList{};
        // These flags need no module, which is why the row leaves the capabilities out altogether.
        QTest::newRow("operations, callbacks, history")
            << true << QStringList{"operations.read", "callbacks.read", "history.read"} << true << false
            << QStringList{} << QStringList{} << QStringList{"operations", "callbacks", "history", "agentWorkspace"};
    }

    void flags()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, permissions);
        QFETCH(bool, permissionListPresent);
        QFETCH(bool, capabilitiesPresent);
        QFETCH(QStringList, granted);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        // A signed-out row never sets a user, so the client keeps its initial empty one.
        if (signedIn)
            client->user.set(userWith(permissionListPresent ? std::optional(permissions) : std::nullopt));
        if (capabilitiesPresent)
            client->capabilities.set(modules(granted, enabled));
        QCOMPARE(flagsOf(*client), expected);
    }

    // When both modules are usable, the origin decides: kelvast opens appointments and any other
    // origin in the table opens forms. With only one usable module, the origin plays no part.
    void workspaceModule_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("origin");
        // The enum travels as an int, so it needs no metatype declaration.
        QTest::addColumn<int>("expected");
        const QString kelvast = PBXInstance(PBXInstance::kelvast).origin();
        const QString brisolda = PBXInstance(PBXInstance::brisolda).origin();
        const QStringList both{"crm.read", "appointments.read"};
        const QStringList modules{"forms", "appointments"};
        QTest::newRow("both on the kelvast origin") << both << modules << kelvast << int(WorkspaceModule::appointments);
        QTest::newRow("both on another origin") << both << modules << brisolda << int(WorkspaceModule::forms);
        // The origin has to match exactly; the same host with ":443" appended is treated as a
        // different origin and gets forms.
        QTest::newRow("both, kelvast host with an explicit port")
            << both << modules << kelvast + QStringLiteral(":443") << int(WorkspaceModule::forms);
        QTest::newRow("both, signed out origin") << both << modules << QString() << int(WorkspaceModule::forms);
        // The user holds both permissions, but the forms module is missing. The next row reaches a
        // single module the other way, by leaving out the appointments permission.
        QTest::newRow("appointments only")
            << both << QStringList{"appointments"} << brisolda << int(WorkspaceModule::appointments);
        QTest::newRow("forms only") << QStringList{"crm.read"} << modules << kelvast << int(WorkspaceModule::forms);
        QTest::newRow("neither") << QStringList{"phone.use"} << modules << kelvast << int(WorkspaceModule::unavailable);
    }

    void workspaceModule()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, modules);
        QFETCH(QString, origin);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        client->user.set(userWith(permissions));
        // The "::" is required because the fetched variable modules hides the helper function of
        // the same name. The list is passed twice so that every module named is both granted and
        // enabled.
        client->capabilities.set(::modules(modules, modules));
        // No sign-in takes place, so the origin is set through the test access class. The row with
        // an empty origin skips this and keeps the initial value.
        if (!origin.isEmpty())
            PBXClientTestAccess::setAuthenticatedOrigin(*client, origin);
        QCOMPARE(int(client->workspaceModule()), expected);
    }

    // The scope identifies origin, company and user, while the supervision key adds the generation
    // and the permissions. A change of permissions therefore alters the key but leaves the scope
    // as it was.
    void sessionKeys_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("permissionListPresent");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("keyTail");
        QTest::newRow("sorted permissions")
            << true << QStringList{"reports.read", "operations.read"} << true << "https://pbx.example.com|acme|u-9"
            << "|https://pbx.example.com|acme|u-9|operations.read,reports.read";
        // The server may list permissions in any order; sorting them keeps the key stable, so this
        // row expects the same key as the one before.
        QTest::newRow("other order, same key")
            << true << QStringList{"operations.read", "reports.read"} << true << "https://pbx.example.com|acme|u-9"
            << "|https://pbx.example.com|acme|u-9|operations.read,reports.read";
        // Sorting does not remove duplicates: b, a, b becomes "a,b,b".
        QTest::newRow("a permission listed twice")
            << true << QStringList{"b", "a", "b"} << true << "https://pbx.example.com|acme|u-9"
            << "|https://pbx.example.com|acme|u-9|a,b,b";
        // The sort goes by character code and not by the rules of a language: B is 0x42, a 0x61, b
        // 0x62 and é 0xE9, so the capital comes first and the accented letter last.
        QTest::newRow("code-point order")
            << true << QStringList{"b", "B", "\u00e9", "a"} << true << "https://pbx.example.com|acme|u-9"
            << QStringLiteral("|https://pbx.example.com|acme|u-9|B,a,b,\u00e9");
        QTest::newRow("empty list") << true << QStringList{} << true << "https://pbx.example.com|acme|u-9"
                                    << "|https://pbx.example.com|acme|u-9|";
        // The key does not distinguish an absent list from an empty one, although PBXUser does.
        QTest::newRow("absent list") << true << QStringList{} << false << "https://pbx.example.com|acme|u-9"
                                     << "|https://pbx.example.com|acme|u-9|";
        // Without a user the separators stay in place: the scope ends in "|" and the key tail in
        // "||", for an empty ID and empty permissions.
        QTest::newRow("no user") << false << QStringList{} << false << "https://pbx.example.com|acme|"
                                 << "|https://pbx.example.com|acme||";
    }

    void sessionKeys()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, permissions);
        QFETCH(bool, permissionListPresent);
        QFETCH(QString, scope);
        QFETCH(QString, keyTail);
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        PBXClientTestAccess::setAuthenticatedOrigin(*client, QStringLiteral("https://pbx.example.com"));
        client->companySlug.set(QStringLiteral("acme"));
        if (signedIn)
            client->user.set(
                userWith(permissionListPresent ? std::optional(permissions) : std::nullopt, QStringLiteral("u-9")));
        QCOMPARE(client->origin(), QStringLiteral("https://pbx.example.com"));
        QCOMPARE(client->sessionScope(), scope);
        // The generation differs between clients, so the table can only state the tail; the head
        // is read from the client itself.
        QCOMPARE(client->supervisionKey(), client->generation().toString(QUuid::WithoutBraces).toUpper() + keyTail);
    }

    // Signs in, gives the published values something other than their defaults, logs out, and then
    // checks both sides: what belongs to the session is cleared, and what belongs to the client or
    // its login form survives. A new session property should be written before the logout and
    // checked after it.
    void resetRestoresInitialValues()
    {
        TestPlatform server;
        routeSignIn(server, user(QStringLiteral("u1"), {"crm.read"}), bytes(capabilities({"forms"}, {"forms"})));
        server.route("GET", "/api/auth/me", Reply::json(200, bytes(user(QStringLiteral("u1"), {"crm.read"}))));
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        QVERIFY(signIn(*client, server));
        const QList<PBXCompanyOption> companies{{QStringLiteral("acme"), QStringLiteral("Acme")}};
        client->companies.set(companies);
        client->announcements.set({PBXAnnouncement{QStringLiteral("a1"), QStringLiteral("Hola")}});
        client->pendingCallbackKeys.set({QStringLiteral("k")});
        client->appointmentError.set(QStringLiteral("x"));
        client->appointmentsBusy.set(true);
        client->agentWorkspaceError.set(QStringLiteral("x"));
        client->agentWorkspaceBusy.set(true);
        client->operationsError.set(QStringLiteral("x"));
        client->operationsReceivedAt.set(QDateTime::currentDateTimeUtc());
        client->reportsLoading.set(true);
        client->reportErrors.set({{QStringLiteral("summary"), QStringLiteral("x")}});
        client->reportsUpdatedAt.set(QDateTime::currentDateTimeUtc());
        // Default-constructed contents are enough from here on, because the checks after the
        // logout only ask whether a value is present.
        client->forms.set({DynamicForm{}});
        client->report.set(Report{});
        client->operations.set(OperationsSnapshot{});
        client->reportAgents.set({ReportAgent{}});
        client->agentStates.set(AgentStatesReport{});
        client->overflows.set(OverflowReport{});
        client->appliedReportQuery.set(ReportQuery{});
        client->supervisorSIP.set(SIPDirectorySummary{});
        // This error and the busy flag are written to show that the reset leaves them alone, in
        // contrast to the module errors and busy flags above.
        client->error.set(QStringLiteral("kept"));
        client->busy.set(true);
        // These values are saved before the logout because they are not fixed constants: one must
        // be different afterwards and the other two must be the same.
        const QUuid agendaVersion = client->agendaVersion.get();
        const QUuid generation = client->generation();
        const QString baseURL = client->baseURL.get();

        QVERIFY(awaitTask(client->logout()).succeeded());

        QVERIFY(!client->user.get());
        QCOMPARE(client->origin(), QString());
        // A new generation also changes supervisionKey(), so even the same user signing in again
        // does not get the old key back.
        QVERIFY(client->generation() != generation);
        QVERIFY(!client->capabilities.get());
        QCOMPARE(client->companySlug.get(), QString());
        QCOMPARE(client->isDemo.get(), false);
        QVERIFY(client->announcements.get().isEmpty());
        QVERIFY(client->pendingCallbackKeys.get().isEmpty());
        QCOMPARE(client->appointmentError.get(), QString());
        QCOMPARE(client->appointmentsBusy.get(), false);
        QCOMPARE(client->agentWorkspaceError.get(), QString());
        QCOMPARE(client->agentWorkspaceBusy.get(), false);
        QCOMPARE(client->operationsError.get(), QString());
        QVERIFY(!client->operationsReceivedAt.get());
        QCOMPARE(client->reportsLoading.get(), false);
        QVERIFY(client->reportErrors.get().isEmpty());
        QVERIFY(!client->reportsUpdatedAt.get());
        QVERIFY(client->forms.get().isEmpty());
        QVERIFY(!client->report.get());
        QVERIFY(!client->operations.get());
        QVERIFY(client->reportAgents.get().isEmpty());
        QVERIFY(!client->agentStates.get());
        QVERIFY(!client->overflows.get());
        QVERIFY(!client->appliedReportQuery.get());
        QVERIFY(!client->supervisorSIP.get());
        QVERIFY(flagsOf(*client).isEmpty());
        // Left as they were.
        QCOMPARE(client->baseURL.get(), baseURL);
        QCOMPARE(client->companies.get(), companies);
        // The status of the last login outlives the session: it stays at 200 and does not return
        // to the initial 0.
        QCOMPARE(client->loginStatus(), qint64(200));
        QCOMPARE(client->error.get(), QStringLiteral("kept"));
        QCOMPARE(client->busy.get(), true);
        // Logging out does not count as a new version of the agenda, so the identifier is kept
        // although the session has gone.
        QCOMPARE(client->agendaVersion.get(), agendaVersion);
    }
};

// As no window is needed, a QCoreApplication is enough to run the awaited sign-in and logout. The
// moc include has to follow the class it describes.
QTEST_GUILESS_MAIN(TestClientState)
#include "tst_clientstate.moc"
