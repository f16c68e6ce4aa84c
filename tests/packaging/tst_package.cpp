// What the Debian package holds, read back with dpkg-deb: its name and control fields, dependencies computed
// from the program plus the run-time list, and the installed files (program, desktop entry, icons, metainfo),
// all named by the application id.

#include "appid.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <optional>

namespace {

// Names the desktop entry, metainfo and icons. The program file and the doc directory are called
// "tarnel" instead and don't follow this value.
const QString appId = QStringLiteral(TARNEL_APP_ID);

// Returns the standard output, or nullopt if the program can't start, crashes, exits with a
// non-zero code or needs more than 120 seconds. Its error output goes to the test's own, so
// messages can be read in the log without mixing into the text that the tests parse.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The architecture of the machine running the test, without the line end that dpkg prints; empty
// if dpkg fails. The package is therefore expected to be built for this machine.
QString architecture()
{
    return QString::fromLatin1(run(QStringLiteral("dpkg"), {"--print-architecture"}).value_or(QByteArray()).trimmed());
}

// Bare file names; package() puts the directory in front.
QStringList packages()
{
    return QDir(QStringLiteral(TARNEL_TEST_PACKAGE_DIR)).entryList({QStringLiteral("*.deb")}, QDir::Files);
}

// Gives an empty path unless there is exactly one package, so an old build left in the directory
// is not picked by chance. initTestCase() checks the count before this is used.
QString package()
{
    const QStringList found = packages();
    return found.size() == 1 ? QDir(QStringLiteral(TARNEL_TEST_PACKAGE_DIR)).filePath(found.first()) : QString();
}

// Takes the text before '#' on a line as a package name and skips lines with nothing there. A file
// that can't be opened gives an empty list, which depends_data() notices.
QStringList runtimePackages()
{
    QFile file(QStringLiteral(TARNEL_SOURCE_DIR "/packaging/runtime-packages"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString name = QString::fromUtf8(line.left(line.indexOf('#')).trimmed());
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

// "Key=value" lines of the desktop entry's main group.
QMap<QString, QString> desktopKeys(const QString &path)
{
    QFile file(path);
    QMap<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    // Stays false until the main group's header and turns false again at the next group. Keys of a
    // later group, such as a "Name" of an action, would otherwise replace those of the entry,
    // since insert() overwrites.
    bool main = false;
    // The value is all that follows the first '=', so a further '=' inside it is kept. A
    // translated key such as "Name[es]" is stored under that full name, apart from "Name".
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            main = line == u"[Desktop Entry]";
        else if (main && line.contains(u'=') && !line.startsWith(u'#'))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

// Share of pixels whose channels differ by more than a quarter of their range.
double differingShare(const QImage &a, const QImage &b)
{
    // Brings both images to one format without premultiplied alpha, so that their channels can be
    // compared directly.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // Images of unequal size can't be compared pixel by pixel and count as wholly different.
    if (x.size() != y.size())
        return 1.0;
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            // The channel that differs most decides, alpha included. A difference of exactly 64
            // does not count yet; 65 does.
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            differing += most > 64 ? 1 : 0;
        }
    }
    // In an image of 16 by 16, 5 differing pixels of 256 give about 0.0195 and 6 give about
    // 0.0234, on either side of the 0.02 that icons() allows.
    return double(differing) / (x.width() * x.height());
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private:
    // Holds the unpacked tree and deletes it when the test object is destroyed.
    QTemporaryDir root;

    // The path has to be relative, as in "usr/bin/tarnel": QTemporaryDir returns an empty string
    // for an absolute one.
    QString installed(const QString &path) const { return root.filePath(path); }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, because package() is empty for any other count. A failure in this slot
        // keeps Qt Test from running the remaining tests.
        QCOMPARE(packages().size(), 1);
        QVERIFY(root.isValid());
        // Extracts the files without installing them, so neither root rights nor the dependencies
        // are needed.
        QVERIFY(run(QStringLiteral("dpkg-deb"), {"-x", package(), root.path()}));
    }

    // For version 1.2.0 on amd64 the name would be tarnel_1.2.0_amd64.deb.
    void fileName()
    {
        QCOMPARE(QFileInfo(package()).fileName(),
            QStringLiteral("tarnel_%1_%2.deb").arg(QStringLiteral(TARNEL_PROJECT_VERSION), architecture()));
    }

    void control_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("Package") << "Package"
                                 << "tarnel";
        QTest::newRow("Version") << "Version" << TARNEL_PROJECT_VERSION;
        QTest::newRow("Architecture") << "Architecture" << architecture();
        QTest::newRow("Maintainer") << "Maintainer" << TARNEL_PACKAGE_MAINTAINER;
        QTest::newRow("Section") << "Section"
                                 << "comm";
        QTest::newRow("Priority") << "Priority"
                                  << "optional";
    }
    // Asked for a single field, dpkg-deb prints the value without the field name, so trimming the
    // line end is enough. If the command fails, the value is empty and the comparison fails.
    void control()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QCOMPARE(QString::fromUtf8(
                     run(QStringLiteral("dpkg-deb"), {"-f", package(), field}).value_or(QByteArray()).trimmed()),
            value);
    }

    // The libraries the program links, as dpkg-shlibdeps found them, and the run-time list.
    void depends_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *library : {"libc6", "libqt6widgets6", "libqt6network6", "libqt6multimedia6", "libqt6keychain1",
                 "libssl3", "libpulse0", "libre0", "librem0", "libwebrtc-audio-processing1"})
            QTest::newRow(library) << QString::fromLatin1(library);
        const QStringList runtime = runtimePackages();
        // Guards against an unreadable or empty list, which would add no rows and let the run-time
        // packages go unchecked.
        QVERIFY(runtime.contains(QStringLiteral("qt6-qpa-plugins")));
        // The prefix keeps these rows apart from a library row of the same name.
        for (const QString &name : runtime)
            QTest::newRow(qPrintable(QStringLiteral("run time: ") + name)) << name;
    }
    void depends()
    {
        QFETCH(QString, name);
        const QString depends
            = QString::fromUtf8(run(QStringLiteral("dpkg-deb"), {"-f", package(), "Depends"}).value_or(QByteArray()));
        QStringList names;
        // Reduces an entry to its package name: " libpulse0 (>= 0.99.1)" is trimmed and cut at the
        // first space, leaving "libpulse0".
        for (const QString &entry : depends.split(u',', Qt::SkipEmptyParts)) {
            // Each alternative of "a | b" is listed, so a package offered as one of several
            // choices counts as present.
            for (const QString &alternative : entry.split(u'|'))
                names << alternative.trimmed().section(u' ', 0, 0);
        }
        // Compares whole names, so a longer name that merely contains the wanted one is not
        // enough. The full field is shown on failure.
        QVERIFY2(names.contains(name), qPrintable(depends));
    }

    // Paths are written without a leading slash, as installed() requires.
    void files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("program") << "usr/bin/tarnel";
        QTest::newRow("desktop entry") << QStringLiteral("usr/share/applications/%1.desktop").arg(appId);
        QTest::newRow("metainfo") << QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(appId);
        QTest::newRow("copyright") << "usr/share/doc/tarnel/copyright";
        QTest::newRow("changelog") << "usr/share/doc/tarnel/changelog.gz";
        QTest::newRow("scalable icon") << QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(appId);
        // The sizes come from the build as text separated by spaces; "16 48" would give the rows
        // "16 px icon" and "48 px icon". "%1" stands twice in the path and both places receive the
        // size.
        for (const QString &side : QStringLiteral(TARNEL_ICON_SIZES).split(u' '))
            QTest::newRow(qPrintable(side + QStringLiteral(" px icon")))
                << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(side, appId);
    }
    void files()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(installed(path)).isFile(), qPrintable(path));
    }

    // Extraction keeps the file modes, so the executable bit seen here is the one in the package.
    // A section called .debug_info would mean that debugging data was left in.
    void programIsExecutableAndStripped()
    {
        const QFileInfo program(installed(QStringLiteral("usr/bin/tarnel")));
        QVERIFY(program.isExecutable());
        const std::optional<QByteArray> sections = run(QStringLiteral("readelf"), {"-S", program.filePath()});
        QVERIFY(sections);
        QVERIFY(!sections->contains(".debug_info"));
    }

    // The program is built as Debian builds its own: full RELRO with every symbol bound at start-up, a stack
    // protector and the checked buffer functions (which sanitizer and unoptimised builds leave out on purpose).
    void programIsHardened()
    {
        const QString program = installed(QStringLiteral("usr/bin/tarnel"));
        // -W keeps readelf from wrapping or shortening long lines, so the searches below see
        // complete names.
        const std::optional<QByteArray> headers = run(QStringLiteral("readelf"), {"-W", "-l", "-d", program});
        QVERIFY(headers);
        QVERIFY(headers->contains("GNU_RELRO"));
        // Linkers record immediate binding in different ways: as BIND_NOW, or as the NOW flag in
        // the FLAGS_1 entry. Either is accepted.
        QVERIFY(headers->contains("BIND_NOW") || (headers->contains("(FLAGS_1)") && headers->contains("NOW")));
        // The dynamic symbols remain after stripping, because the loader needs them to resolve
        // imported functions.
        const std::optional<QByteArray> symbols = run(QStringLiteral("readelf"), {"-W", "--dyn-syms", program});
        QVERIFY(symbols);
        QVERIFY(symbols->contains("__stack_chk_fail"));
        // Finds names such as "__memcpy_chk@", where "@" introduces the symbol version.
        // "__stack_chk_fail" can't match, since "_chk" must come right before "@".
        if (TARNEL_TEST_FORTIFIED)
            QVERIFY(QRegularExpression(QStringLiteral("__\\w+_chk@")).match(QString::fromLatin1(*symbols)).hasMatch());
    }

    // The documents a Debian package carries: the newest changelog entry is this version, and the copyright file
    // carries the notices of the font and the icons the program embeds.
    void documents()
    {
        // Decompresses to standard output and leaves the installed file as it is.
        const std::optional<QByteArray> changelog
            = run(QStringLiteral("gzip"), {"-dc", installed(QStringLiteral("usr/share/doc/tarnel/changelog.gz"))});
        QVERIFY(changelog);
        // The newest entry stands at the top. The closing parenthesis belongs to the match:
        // without it, version 1.2 would also accept an entry for 1.2.1.
        QVERIFY2(changelog->startsWith("tarnel (" TARNEL_PROJECT_VERSION ") "), changelog->left(80).constData());
        QFile copyright(installed(QStringLiteral("usr/share/doc/tarnel/copyright")));
        QVERIFY(copyright.open(QIODevice::ReadOnly));
        const QByteArray text = copyright.readAll();
        for (const char *notice : {"SIL OPEN FONT LICENSE Version 1.1", "The Figtree Project Authors", "License: ISC",
                 "Lucide Icons and Contributors", "Cole Bemis"})
            QVERIFY2(text.contains(notice), notice);
    }

    // What a distribution checks before taking a package: lintian finds no error.
    void lintianFindsNoError()
    {
        // Started directly and not through run(), which drops the output on failure, just when the
        // findings are wanted. Merging the channels puts them all into the failure message.
        QProcess lintian;
        lintian.setProcessChannelMode(QProcess::MergedChannels);
        // Warnings don't fail the test, only errors do. Lifting the display limit has repeated
        // tags listed in full.
        lintian.start(QStringLiteral("lintian"), {"--fail-on", "error", "--no-tag-display-limit", package()});
        QVERIFY2(lintian.waitForFinished(120000), "lintian did not finish");
        const QByteArray output = lintian.readAll();
        QVERIFY2(lintian.exitStatus() == QProcess::NormalExit && lintian.exitCode() == 0, output.constData());
    }

    void desktopEntry_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("Type") << "Type"
                              << "Application";
        QTest::newRow("Name") << "Name"
                              << "Tarnel";
        QTest::newRow("Exec") << "Exec"
                              << "tarnel";
        QTest::newRow("Icon") << "Icon" << appId;
        QTest::newRow("Categories") << "Categories"
                                    << "Network;Telephony;";
        // Qt's class of the window on X11 is the application's name.
        QTest::newRow("StartupWMClass") << "StartupWMClass"
                                        << "Tarnel";
        // One window, said the way the format version the distribution's validator knows allows.
        QTest::newRow("Version") << "Version"
                                 << "1.4";
        QTest::newRow("X-GNOME-SingleWindow") << "X-GNOME-SingleWindow"
                                              << "true";
    }
    // A missing key, or an entry that can't be opened, reads as an empty value and so differs from
    // the expected text.
    void desktopEntry()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto keys = desktopKeys(installed(QStringLiteral("usr/share/applications/%1.desktop").arg(appId)));
        QCOMPARE(keys.value(key), value);
    }

    // The entry as installed passes the distribution's own validator, warnings included.
    void desktopEntryPassesTheValidator()
    {
        QProcess validator;
        validator.setProcessChannelMode(QProcess::MergedChannels);
        validator.start(QStringLiteral("desktop-file-validate"),
            {installed(QStringLiteral("usr/share/applications/%1.desktop").arg(appId))});
        QVERIFY2(validator.waitForFinished(120000), "desktop-file-validate did not finish");
        const QByteArray output = validator.readAll();
        QVERIFY2(validator.exitStatus() == QProcess::NormalExit && validator.exitCode() == 0, output.constData());
        // The validator can exit with 0 after printing warnings, so the output must be empty as
        // well.
        QVERIFY2(output.trimmed().isEmpty(), output.constData());
    }

    // Reads the keys without a language suffix, so Spanish is the entry's default text and not a
    // translation under "[es]". Looking for one word leaves the rest of the wording free.
    void desktopEntryInSpanish()
    {
        const auto keys = desktopKeys(installed(QStringLiteral("usr/share/applications/%1.desktop").arg(appId)));
        QVERIFY(keys.value(QStringLiteral("GenericName")).contains(QStringLiteral("Teléfono")));
        QVERIFY(keys.value(QStringLiteral("Comment")).contains(QStringLiteral("llamadas")));
    }

    void icons_data()
    {
        QTest::addColumn<int>("side");
        for (const QString &side : QStringLiteral(TARNEL_ICON_SIZES).split(u' '))
            QTest::newRow(qPrintable(side + QStringLiteral(" px"))) << side.toInt();
    }
    // Each image is the scalable icon drawn at its size: one mark.
    void icons()
    {
        QFETCH(int, side);
        const QImage image(installed(QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(appId)));
        // Checked before the pixels, so a wrong size is reported as such and not as a share of 1.
        QCOMPARE(image.size(), QSize(side, side));
        QSvgRenderer svg(installed(QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(appId)));
        QVERIFY(svg.isValid());
        QImage drawn(side, side, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; without the fill, the area outside the drawing
        // would not be reliably clear.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        // Without a target rectangle the drawing is scaled to the painter's whole area, here side
        // by side pixels.
        svg.render(&painter);
        // Ends the painting before the image is read.
        painter.end();
        QVERIFY2(differingShare(image, drawn) < 0.02, qPrintable(QString::number(differingShare(image, drawn))));
        // The ink disc fills the middle, the corners stay clear.
        QVERIFY(qAlpha(image.pixel(side / 4, side / 2)) == 255);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }

    // Collects the elements in one pass through the XML and compares them afterwards.
    void metainfo()
    {
        QFile file(installed(QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(appId)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString id;
        QString launchable;
        QStringList releases;
        QStringList images;
        QMap<QString, int> captions; // by language, "" for the untranslated one
        QMap<QString, int> summaries;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = xml.name();
            // Taken before readElementText(), which moves the reader on to the end tag, where the
            // attributes are gone. Without the attribute the language is an empty string, the key
            // of the untranslated text.
            const QString language = xml.attributes().value(QStringLiteral("xml:lang")).toString();
            if (name == u"id")
                id = xml.readElementText();
            else if (name == u"launchable")
                launchable = xml.readElementText();
            else if (name == u"release")
                releases << xml.attributes().value(QStringLiteral("version")).toString() + u' '
                        + xml.attributes().value(QStringLiteral("date")).toString();
            else if (name == u"image")
                images << xml.readElementText();
            else if (name == u"caption")
                ++captions[language];
            else if (name == u"summary")
                ++summaries[language];
        }
        // Comes before the comparisons, because the loop also ends at a parse error and the values
        // gathered so far would be incomplete. Markup nested in an element read by
        // readElementText() raises such an error too.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(id, appId);
        QCOMPARE(launchable, appId + QStringLiteral(".desktop"));
        // Compares the whole list, so there must be exactly one release, with version and date
        // joined by a space, as in "1.2.0 2024-05-06".
        QCOMPARE(releases, QStringList{QStringLiteral(TARNEL_PROJECT_VERSION " " TARNEL_RELEASE_DATE)});
        QCOMPARE(summaries.value(QString()), 1);
        QCOMPARE(summaries.value(QStringLiteral("es")), 1);
        // Every screenshot has its caption in both languages and is one of the pictures of the repository.
        QVERIFY(!images.isEmpty());
        QCOMPARE(captions.value(QString()), images.size());
        QCOMPARE(captions.value(QStringLiteral("es")), images.size());
        for (const QString &image : images) {
            // Takes the last part of the address: "pictures/main.png" gives "main.png", which must
            // exist among the screenshots in the source tree.
            const QString name = image.section(u'/', -1);
            QVERIFY2(
                QFileInfo::exists(QStringLiteral(TARNEL_SOURCE_DIR "/docs/screenshots/") + name), qPrintable(name));
        }
    }
};

// Creates a GUI application, so a Qt platform plugin must be able to load; without a display that
// can be "offscreen".
QTEST_MAIN(TestPackage)
#include "tst_package.moc"
