// Saving report workbooks from the workspace with an injected save dialog: the applied query and its file
// name, replacing a file, cancelling, a changed supervision context during the download or while the dialog
// is open, a withdrawn permission, a failed write and the platform's refusals.

#include "pagesfixture.h"

#include "app/themedlabel.h"
#include "support/workbookzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QToolButton>

using namespace pagestest;
using namespace std::chrono_literals;

// The refusals table keeps a Reply in a data column and reads it back with QFETCH, which goes
// through QVariant and so needs the type declared to Qt's meta-type system.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

const QByteArray kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
// Body of the successful downloads and the yardstick for the saved files. The broken cases are
// judged against it too, one of them being this same archive with its end cut off.
const QByteArray kWorkbook = tarnel::testing::workbookArchive();

// What the injected save dialog was asked, kept for the test to inspect. The done callback is held
// rather than called, so a test decides when the user answers: a path saves, an empty string
// cancels.
struct Dialog {
    bool opened = false;
    QString folder;
    QString suggested;
    std::function<void(const QString &)> done;
};

} // namespace

// The export tests follow one chain: the server is given an answer, exportWorkbook starts the
// download, the injected dialog records its arguments, and the test calls dialog.done to end the
// export. The dialog record is renewed before every test function and data row, while the
// temporary folder is shared by the whole run, so files saved by earlier tests are still there and
// a new test needs a file name of its own.
class TestReportExport : public QObject {
    Q_OBJECT
private:
    Dialog dialog;
    QTemporaryDir files;

    QString readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QStringLiteral("<none>");
    }

    void routeExport(Rig &rig, const QString &path, Reply reply) { rig.server.route("GET", path, std::move(reply)); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so an opening
    // recorded by one row cannot satisfy the wait of the next.
    void init()
    {
        dialog = Dialog{};
        SupervisorWorkspace::setSaveDialog([this](QWidget *window, const QString &folder, const QString &name,
                                               std::function<void(const QString &)> done) {
            QVERIFY(window);
            dialog.opened = true;
            dialog.folder = folder;
            dialog.suggested = name;
            dialog.done = std::move(done);
        });
    }

    // Runs after a failed test as well, so the hook, which captures this object, does not outlive
    // the test that needed it.
    void cleanup() { SupervisorWorkspace::setSaveDialog({}); }

    void appliedQueryAndFileName_data()
    {
        // The kind travels as an int and is cast back to ReportExport::Case in the test. The
        // suffix column is the expected value of the query flag that tells two exports on the same
        // path apart, for instance detail and summary.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("detail") << int(ReportExport::detail) << "/api/reports/export"
                                << ""
                                << "reporte-detalle";
        QTest::newRow("summary") << int(ReportExport::summary) << "/api/reports/export"
                                 << "1"
                                 << "reporte-resumen";
        QTest::newRow("changes") << int(ReportExport::changes) << "/api/reports/agent-states/export"
                                 << "1"
                                 << "estados-cambios";
        QTest::newRow("overflows") << int(ReportExport::overflows) << "/api/reports/overflows/export"
                                   << ""
                                   << "desbordes";
    }

    void appliedQueryAndFileName()
    {
        QFETCH(int, kind);
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(QString, prefix);
        Rig rig(supervisor);
        routeExport(rig, path, Reply::raw(200, kWorkbook, kWorkbookType));
        auto view = rig.open(SupervisorPage::reports);
        // Taken before the filters are edited, so that the expected dates and the request are both
        // measured against the query the report on screen was made with.
        const ReportQuery applied = *rig.client->appliedReportQuery.get();
        // Filters edited after the consultation are not what the file holds.
        ReportQuery edited = applied;
        edited.from = QStringLiteral("2025-06-01");
        edited.agent = QStringLiteral("201");
        view->editQuery(edited);

        view->exportWorkbook(ReportExport::Case(kind));
        // Checked before the event loop runs again: the export counts as running from the call
        // itself, not from the first network event.
        QVERIFY(view->exporting());
        view->redrawNow();
        QCOMPARE(view->exportButton()->text(), QStringLiteral("Exportando…"));
        QVERIFY(!view->exportButton()->isEnabled());
        // The wait runs the event loop, which lets the download finish and the dialog open. The
        // 5000 ms are a ceiling and not a delay, since the wait ends as soon as the condition
        // holds.
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        QCOMPARE(dialog.suggested, prefix + "-" + applied.from + "-" + applied.to + ".xlsx");
        const Request request = rig.server.requests("GET", path).first();
        QCOMPARE(request.queryValue("from"), applied.from);
        // The edited query carries agent 201, the applied one none. An agent in the request would
        // mean that the unapplied filters had leaked into the export.
        QCOMPARE(request.queryValue("agent"), QString());
        // The agent-state export is told apart by "detail", the other kinds by "summary". So the
        // changes row expects detail=1, the summary row expects summary=1, and the remaining rows
        // expect no value for summary.
        QCOMPARE(request.queryValue(kind == ReportExport::changes ? "detail" : "summary"), suffix);
        // A finished download does not end the export. It stays running, with the dialog open,
        // until done is called.
        QVERIFY(view->exporting());

        const QString target = files.filePath(prefix + ".xlsx");
        // The write happens inside this call: the next line reads the file without giving the
        // event loop a turn.
        dialog.done(target);
        QCOMPARE(readAll(target), QString::fromLatin1(kWorkbook));
        QVERIFY(!view->exporting());
        QVERIFY(view->exportError().isEmpty());
        view->redrawNow();
        QCOMPARE(view->exportButton()->text(), QStringLiteral("Exportar Excel"));
        QVERIFY(view->exportButton()->isEnabled());
    }

    void replacesAnExistingFileWhole()
    {
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType));
        auto view = rig.open(SupervisorPage::summary);
        // The target starts with 4096 bytes of other content. Comparing the whole file afterwards
        // would reveal old bytes left behind by a partial overwrite, or new content appended to
        // the old.
        const QString target = files.filePath("existing.xlsx");
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(4096, 'o'));
        }
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        dialog.done(target);
        QCOMPARE(readAll(target), QString::fromLatin1(kWorkbook));
    }

    void cancelled()
    {
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType));
        auto view = rig.open(SupervisorPage::summary);
        // The folder may already hold files from earlier tests, so the check is that the listing
        // stays the same, not that it is empty.
        const QStringList before = QDir(files.path()).entryList(QDir::Files);
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        // An empty path is the answer of a user who closed the dialog. It ends the export with
        // neither a file nor an error message.
        dialog.done(QString());
        QVERIFY(!view->exporting());
        QVERIFY(view->exportError().isEmpty());
        QCOMPARE(QDir(files.path()).entryList(QDir::Files), before);
        view->redrawNow();
        QCOMPARE(view->exportButton()->text(), QStringLiteral("Exportar Excel"));
    }

    void noAppliedQuery()
    {
        Rig rig(supervisor);
        // The report's answer is held back for 500 ms, so at the moment of the export no query has
        // been applied yet. The workspace is built directly here, and the check on
        // appliedReportQuery below confirms that starting point.
        rig.server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(reportAnswer())).after(500ms));
        auto view = std::make_unique<SupervisorWorkspace>(*rig.client, SupervisorPage::summary);
        view->show();
        QVERIFY(!rig.client->appliedReportQuery.get());
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(!view->exporting());
        // Gives a request started by mistake the time to reach the server before the requests are
        // counted.
        QTest::qWait(50);
        QCOMPARE(rig.server.requests("GET", "/api/reports/export").size(), 0);
        QVERIFY(rig.settled());
    }

    void contextChangesDuringTheDownload()
    {
        Rig rig(supervisor);
        // The 400 ms keep the download under way while the user's permissions change below.
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType).after(400ms));
        auto view = rig.open(SupervisorPage::summary);
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(rig.server.waitForRequests(1));
        // The same user gets other permissions: the supervision key changes.
        PBXUser user = *rig.client->user.get();
        user.permissions->append(QStringLiteral("history.read"));
        rig.client->user.set(user);
        QVERIFY(QTest::qWaitFor([&] { return !view->exporting(); }, 5000));
        // Longer than the 400 ms of the delayed answer, so that the answer has had time to arrive.
        // Even then it must neither open a dialog nor leave an error.
        QTest::qWait(500);
        QVERIFY(!dialog.opened);
        QVERIFY(view->exportError().isEmpty());
    }

    void contextChangesWhileTheDialogIsOpen_data()
    {
        // Both directions matter: gaining an unrelated permission drops the pending save just as
        // losing the export permission does.
        QTest::addColumn<bool>("withdrawExport");
        QTest::newRow("another permission set") << false;
        QTest::newRow("export withdrawn") << true;
    }

    void contextChangesWhileTheDialogIsOpen()
    {
        QFETCH(bool, withdrawExport);
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType));
        auto view = rig.open(SupervisorPage::summary);
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        PBXUser user = *rig.client->user.get();
        if (withdrawExport)
            user.permissions->removeAll(QStringLiteral("reports.export"));
        else
            user.permissions->append(QStringLiteral("history.read"));
        rig.client->user.set(user);
        const QString target = files.filePath("late.xlsx");
        // The user answers a dialog that belongs to the former context. The callback must still be
        // callable, write nothing, and end the export without a message.
        dialog.done(target);
        QVERIFY(!QFile::exists(target));
        QVERIFY(!view->exporting());
        QVERIFY(view->exportError().isEmpty());
    }

    void exportGoesOnWhenThePageIsLeft()
    {
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType).after(200ms));
        auto view = rig.open(SupervisorPage::summary);
        QWidget window;
        window.show();
        view->exportWorkbook(ReportExport::detail);
        view.reset();
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        const QString target = files.filePath("left.xlsx");
        dialog.done(target);
        QCOMPARE(readAll(target), QString::fromLatin1(kWorkbook));
    }

    void writeFailure()
    {
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType));
        auto view = rig.open(SupervisorPage::summary);
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        // The parent folders do not exist, so the file cannot be opened for writing. Saving does
        // not create them.
        dialog.done(files.filePath("missing/folder/report.xlsx"));
        QVERIFY(!view->exporting());
        // The system's own description of the failure, alone.
        QSaveFile probe(files.filePath("missing/folder/report.xlsx"));
        // Fails in the same way on the same path, which yields the expected message in whatever
        // wording and language the system uses instead of a fixed text.
        QVERIFY(!probe.open(QIODevice::WriteOnly));
        QVERIFY(!probe.errorString().isEmpty());
        QCOMPARE(view->exportError(), probe.errorString());
        view->redrawNow();
        // Looks at the last line because other errors of the page may stand before this one.
        QCOMPARE(view->errorLines().last(), view->exportError());
        // The next export starts without the old message.
        dialog.opened = false;
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(view->exportError().isEmpty());
        // The flag was lowered before the second export. Left raised by the first dialog, it would
        // end this wait at once.
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        // Answers the second dialog too, so that no export is left pending when the test ends.
        dialog.done(QString());
    }

    void suggestedNames_data()
    {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        // The days alone name the file: neither the agent nor the grouping is part of it.
        QTest::newRow("all agents by day") << ""
                                           << "day"
                                           << "reporte-resumen-2025-01-01-2025-03-31.xlsx";
        QTest::newRow("one agent by week") << "201"
                                           << "week"
                                           << "reporte-resumen-2025-01-01-2025-03-31.xlsx";
    }

    void suggestedNames()
    {
        QFETCH(QString, agent);
        QFETCH(QString, group);
        QFETCH(QString, name);
        // Filled by position: from, to, agent, group. The function under test is static and takes
        // the query as an argument, so no server or workspace is needed.
        const ReportQuery query{QStringLiteral("2025-01-01"), QStringLiteral("2025-03-31"), agent, group};
        QCOMPARE(SupervisorWorkspace::suggestedFileName(ReportExport::summary, query), name);
    }

    void savedWhereAndStartsThereNextTime()
    {
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", Reply::raw(200, kWorkbook, kWorkbookType));
        auto view = rig.open(SupervisorPage::summary);
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        // Never the program's working folder: a folder of the user's.
        QVERIFY(QFileInfo(dialog.folder).isDir());
        QVERIFY(QDir(dialog.folder) != QDir::current());
        // The folder has to exist before done is called, since a save into a missing folder fails.
        QDir(files.path()).mkdir(QStringLiteral("reportes"));
        const QString target = files.filePath("reportes/marzo.xlsx");
        dialog.done(target);
        QCOMPARE(view->exportNotice(), QStringLiteral("Guardado en ") + QDir::toNativeSeparators(target));
        view->redrawNow();
        auto *saved = view->findChild<ThemedLabel *>(QStringLiteral("exportSaved"));
        QVERIFY(saved && saved->isVisibleTo(view.get()));
        QCOMPARE(saved->text(), view->exportNotice());

        // Clears the first opening as well as its folder, so the comparison below cannot pass on
        // values left from the first export.
        dialog = Dialog{};
        view->exportWorkbook(ReportExport::summary);
        // The notice of the previous save goes away as soon as a new export starts, before its
        // outcome is known.
        QVERIFY(view->exportNotice().isEmpty());
        QVERIFY(QTest::qWaitFor([this] { return dialog.opened; }, 5000));
        // The second dialog starts in the folder of the last saved file. Comparing QDir objects
        // rather than strings tolerates different spellings of the same folder.
        QCOMPARE(QDir(dialog.folder), QDir(files.filePath("reportes")));
        dialog.done(QString());
    }

    void brokenWorkbookIsNeverSaved_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray whole = kWorkbook;
        QTest::newRow("signature only") << QByteArray("PK\x03\x04 workbook bytes");
        // The start of the archive is intact and its tail is missing. A zip file keeps its end
        // record there, 22 bytes when it has no comment, so losing 30 bytes damages the archive
        // although its signature still looks right.
        QTest::newRow("cut short") << whole.left(whole.size() - 30);
        QTest::newRow("error page") << QByteArray("<html><body>502 Bad Gateway</body></html>");
    }

    void brokenWorkbookIsNeverSaved()
    {
        QFETCH(QByteArray, body);
        Rig rig(supervisor);
        // Status and content type are those of a good export, which leaves the body as the one
        // thing that can give the broken file away.
        routeExport(rig, "/api/reports/export", Reply::raw(200, body, kWorkbookType));
        auto view = rig.open(SupervisorPage::summary);
        const QString target = files.filePath("good.xlsx");
        {
            QFile good(target);
            QVERIFY(good.open(QIODevice::WriteOnly));
            good.write(kWorkbook);
        }
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([&] { return !view->exporting(); }, 5000));
        // Refused before anyone is asked where to save it: nothing written, and the user is told.
        QVERIFY(!dialog.opened);
        QCOMPARE(view->exportError(),
            QStringLiteral("PBX entregó un archivo dañado o incompleto, no un libro de Excel. No se guardó nada; "
                           "vuelve a exportar en un momento."));
        QCOMPARE(readAll(target), QString::fromLatin1(kWorkbook));
        QVERIFY(view->exportNotice().isEmpty());
    }

    void refusals_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("500 with a text") << Reply::json(500, QByteArray("{\"error\":\"Reporte no disponible.\"}"))
                                         << "Reporte no disponible.";
        // The body is not JSON, so there is no platform text to show and the message falls back to
        // the status code.
        QTest::newRow("500 without") << Reply::raw(500, "oops") << "No se pudo exportar el reporte (HTTP 500).";
        QTest::newRow("500 with an empty text")
            << Reply::json(500, QByteArray("{\"error\":\"\"}")) << "No se pudo exportar el reporte (HTTP 500).";
        // The JSON text decodes to spaces and a line break. Text without visible characters counts
        // as no text, which again leads to the message with the status.
        QTest::newRow("409 with a text of spaces")
            << Reply::json(409, QByteArray("{\"error\":\"  \\n \"}")) << "No se pudo exportar el reporte (HTTP 409).";
        // Status 200 is not enough: the content type is wrong here, and that has its own message,
        // different from the one for a damaged workbook.
        QTest::newRow("not a workbook") << Reply::raw(200, "<html>", "text/html")
                                        << "PBX no entregó un archivo Excel válido dentro del límite de tamaño.";
        // A refusal by permission reads as any other refusal: the platform's text, else the status.
        QTest::newRow("403 with a text") << Reply::json(
            403, QByteArray("{\"error\":\"Permiso requerido: reports.export\"}"))
                                         << "Permiso requerido: reports.export";
        QTest::newRow("403 without") << Reply::raw(403, "denied") << "No se pudo exportar el reporte (HTTP 403).";
    }

    void refusals()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, message);
        Rig rig(supervisor);
        routeExport(rig, "/api/reports/export", reply);
        auto view = rig.open(SupervisorPage::reports);
        view->exportWorkbook(ReportExport::detail);
        QVERIFY(QTest::qWaitFor([&] { return !view->exporting(); }, 5000));
        QCOMPARE(view->exportError(), message);
        QVERIFY(!dialog.opened);
        view->redrawNow();
        // Comparing the whole list shows that the refusal appears once and that no general message
        // is added to it.
        QCOMPARE(view->errorLines(), QStringList{message});
    }
};

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestReportExport)
#include "tst_reportexport.moc"
