// The account page's records and pure rules: the profile answer and its save body, the professions, the
// pending e-mail line as Markdown with hostile addresses, the identity line and the web password's local checks.

#include "account/accountprofile.h"
#include "account/accountview.h"
#include "models/pbxuser.h"

#include <QJsonDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

using namespace tarnel;

namespace {

// Feeds fixed input to the account page's rules and compares the results, without building a view.
// Most checks are Qt Test tables: the slot ending in _data fills the rows, and the slot of the
// same name runs once per row and fetches its columns by name. Profile JSON goes through
// decodeProfile, the save body is parsed back from its bytes, and the pending-address Markdown is
// laid out by render, so the checks see what Qt would show and not the escaped source.
Profile decodeProfile(const QByteArray &text)
{
    // Nothing is caught here: profileRefusals needs json::DecodeError to reach its own check.
    return json::decode<Profile>(text);
}

// What the page's Markdown label shows: the plain text, the bold runs and whether anything became a link,
// an image, a list, a heading or a second paragraph.
struct Rendered {
    QString plain;
    // One entry per fragment. Qt may split a bold stretch into several fragments, so join them
    // before comparing.
    QStringList bold;
    // Set for images as well as links.
    bool link = false;
    int blocks = 0;
    // Covers lists and headings. A plain second paragraph leaves it false and shows in the block
    // count instead.
    bool structure = false;
};

// Walks the blocks for lists and headings, then the fragments of each block for links, images and
// weight. A fragment is a run of text with a single character format, so one look at its format is
// enough.
Rendered render(const QString &markdown)
{
    QTextDocument document;
    // The default feature set is the GitHub dialect, which also links bare URLs and reads
    // strikethrough and tables; the address rows count on that.
    document.setMarkdown(markdown);
    Rendered out;
    out.plain = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        ++out.blocks;
        if (block.textList() || block.blockFormat().headingLevel() > 0)
            out.structure = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() || !format.anchorHref().isEmpty() || format.isImageFormat())
                out.link = true;
            if (format.fontWeight() >= QFont::Bold)
                out.bold << fragment.text();
        }
    }
    return out;
}

} // namespace

// Holds no members and has no init or cleanup: each row builds its own input, so a slot or row can
// run alone.
class TestAccountProfile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void profileDecodes()
    {
        // The unknown key "other" must be ignored, not refused.
        const Profile p = decodeProfile(R"({"name":"Ana","email":"ana@x.co","document":"123","contactPhone":"300",
            "profession":"derecho","professionalCard":"TP-1","pendingEmail":{"email":"new@x.co",
            "expiresAt":"2026-12-16T20:00:00Z"},"emailSent":true,"other":1})");
        QCOMPARE(p.name, QStringLiteral("Ana"));
        QCOMPARE(p.email, QStringLiteral("ana@x.co"));
        QCOMPARE(p.profession, QStringLiteral("derecho"));
        // QVERIFY leaves the slot on failure, so the next line does not dereference an empty
        // optional.
        QVERIFY(p.pendingEmail);
        QCOMPARE(p.pendingEmail->email, QStringLiteral("new@x.co"));
        QCOMPARE(p.emailSent, true);

        // A null and an absent key come out alike: email and pendingEmail are null here, document
        // and emailSent are left out.
        const Profile bare = decodeProfile(R"({"name":"Ana","email":null,"pendingEmail":null})");
        QVERIFY(!bare.email && !bare.document && !bare.pendingEmail && !bare.emailSent);
    }

    // Each row breaks one rule and keeps the rest valid, so a refusal points at that rule. The
    // name is required and may not be null.
    void profileRefusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no name") << QByteArray(R"({"email":"a@b.co"})");
        QTest::newRow("null name") << QByteArray(R"({"name":null})");
        QTest::newRow("name not text") << QByteArray(R"({"name":5})");
        QTest::newRow("email not text") << QByteArray(R"({"name":"A","email":true})");
        QTest::newRow("emailSent not boolean") << QByteArray(R"({"name":"A","emailSent":"yes"})");
        // pendingEmail may be absent or null, but once it is an object its expiry is required.
        QTest::newRow("pending without expiry") << QByteArray(R"({"name":"A","pendingEmail":{"email":"a@b.co"}})");
        QTest::newRow("not an object") << QByteArray(R"(["A"])");
    }

    void profileRefusals()
    {
        QFETCH(QByteArray, text);
        // Passes when this exception type is thrown; a normal return or another type fails the
        // row.
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, decodeProfile(text));
    }

    void saveBodyTrimsOnlyNameAndTarget()
    {
        // Filled by position: name, current e-mail, document, contact phone, profession, card. The
        // current e-mail differs from the target so that a mix-up would show.
        ProfileForm form{QStringLiteral("  Ana Pérez \n"), QStringLiteral("old@x.co"), QStringLiteral(" 123 "),
            QString(), QStringLiteral("otra"), QStringLiteral(" TP-1 ")};
        // Parsed back, so the check does not depend on key order or escaping.
        const QJsonObject body = QJsonDocument::fromJson(form.saveBody(QStringLiteral("\tnew@x.co "))).object();
        QCOMPARE(body.size(), 6);
        QCOMPARE(body.value("name").toString(), QStringLiteral("Ana Pérez"));
        QCOMPARE(body.value("email").toString(), QStringLiteral("new@x.co"));
        QCOMPARE(body.value("document").toString(), QStringLiteral(" 123 "));
        // An empty field is an empty text, never left out nor null.
        QVERIFY(body.value("contactPhone").isString());
        // toString also gives an empty text for a missing or null value, so it is the isString
        // check before it that tells them apart.
        QCOMPARE(body.value("contactPhone").toString(), QString());
        QCOMPARE(body.value("profession").toString(), QStringLiteral("otra"));
        QCOMPARE(body.value("professionalCard").toString(), QStringLiteral(" TP-1 "));
    }

    // The match is exact: a capital letter or a leading space makes a listed value unknown, and an
    // unknown value needs no card.
    void needsCard_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("card");
        QTest::newRow("none") << QString() << false;
        QTest::newRow("orientación") << "orientacion" << false;
        QTest::newRow("derecho") << "derecho" << true;
        QTest::newRow("otra") << "otra" << true;
        QTest::newRow("psicología") << "psicologia" << true;
        QTest::newRow("case differs") << "Derecho" << false;
        QTest::newRow("unknown") << "medicina" << false;
        QTest::newRow("surrounding space") << " derecho" << false;
    }

    void needsCard()
    {
        QFETCH(QString, value);
        QFETCH(bool, card);
        // Qualified because the slot of the same name hides the free function inside this class.
        QCOMPARE(tarnel::needsCard(value), card);
        QCOMPARE(professions().size(), 12);
    }

    // An address from the platform is shown in bold exactly as it is, and nothing in it becomes markup, a link
    // or a new block.
    void pendingLineEscapesTheAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("plain") << "nuevo@empresa.co";
        QTest::newRow("emphasis") << "a*b*_c_@x.co";
        // Put unescaped between ** marks, this would end the bold after "x", make a live link and
        // start bold again at "y".
        QTest::newRow("closes the bold") << "x**, [aquí](https://evil.test) **y@x.co";
        QTest::newRow("link") << "[confirmar](https://evil.test)@x.co";
        QTest::newRow("image") << "![x](https://evil.test/p.png)";
        QTest::newRow("autolink") << "<https://evil.test>";
        QTest::newRow("bare URL") << "https://evil.test/confirmar";
        QTest::newRow("www") << "www.evil.test";
        QTest::newRow("html") << "<a href=\"https://evil.test\">x</a>";
        // The entities must appear as typed: "&lt;" stays four characters and does not turn into
        // "<".
        QTest::newRow("entity") << "&lt;b&gt;&#42;";
        QTest::newRow("code") << "`a`@x.co";
        // Unescaped, the blank line would start a new block, and the later lines would become a
        // heading and lists.
        QTest::newRow("line breaks") << "a@x.co\n\n# Título\n- punto\r\n1. uno";
        // Backslashes in the address need escaping too, or "\*" would lose its backslash on
        // screen.
        QTest::newRow("backslashes") << "a\\*b\\\\@x.co";
        QTest::newRow("strike and table") << "~~a~~|b|@x.co";
        QTest::newRow("non-ASCII") << "josé.núñez@empresa.co";
    }

    void pendingLineEscapesTheAddress()
    {
        QFETCH(QString, address);
        const QString expiry = QStringLiteral("mié 16 dic · 15:00");
        const Rendered shown = render(pendingEmailMarkdown(address, expiry));
        QString flat = address;
        for (QChar &c : flat) {
            if (c.unicode() < 0x20)
                c = u' ';
        }
        QVERIFY(!shown.link);
        QVERIFY(!shown.structure);
        QCOMPARE(shown.blocks, 1);
        // Equality also proves that nothing outside the address, such as the expiry, is bold.
        QCOMPARE(shown.bold.join(QString()).simplified(), flat.simplified());
        QCOMPARE(shown.plain.simplified(),
            (QStringLiteral("Pendiente de confirmar: ") + flat
                + QStringLiteral(". Abre el enlace que te enviamos (vence el ") + expiry + QStringLiteral(")."))
                .simplified());
    }

    void identityLine_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("extension");
        // Kept apart from the name, because no company and a company with an empty name give
        // different lines.
        QTest::addColumn<bool>("company");
        QTest::addColumn<QString>("companyName");
        QTest::addColumn<QString>("line");
        QTest::newRow("agent") << "agent"
                               << "1001" << true << "Acme"
                               << "Agente · Ext. 1001 · Acme";
        QTest::newRow("admin, no company") << "admin"
                                           << "7" << false << ""
                                           << "Administrador · Ext. 7";
        QTest::newRow("lawyer") << "lawyer"
                                << "" << false << ""
                                << "Orientación jurídica";
        QTest::newRow("supervisor") << "supervisor"
                                    << "" << true << "Acme"
                                    << "Supervisor · Acme";
        // A role without a label of its own is shown with each word capitalised and the rest
        // lowered.
        QTest::newRow("other role") << "jefe DE turno"
                                    << "" << false << ""
                                    << "Jefe De Turno";
        // An empty role still holds its place, so the line starts with the separator; an empty
        // extension drops its part altogether.
        QTest::newRow("empty role") << ""
                                    << "1001" << false << ""
                                    << " · Ext. 1001";
        QTest::newRow("empty company name") << "agent"
                                            << "" << true << ""
                                            << "Agente · ";
    }

    void identityLine()
    {
        QFETCH(QString, role);
        QFETCH(QString, extension);
        QFETCH(bool, company);
        QFETCH(QString, companyName);
        QFETCH(QString, line);
        PBXUser user;
        user.id = QStringLiteral("u1");
        user.role = role;
        user.extension = extension;
        if (company)
            user.company = PBXUser::Company{QStringLiteral("acme"), companyName, QStringLiteral("live")};
        QCOMPARE(AccountView::identityLine(user), line);
        QCOMPARE(AccountView::identityLine(std::nullopt), QString());
    }

    void passwordChecks_data()
    {
        const QString mismatch = QStringLiteral("Las contraseñas nuevas no coinciden.");
        const QString tooShort = QStringLiteral("La nueva contraseña debe tener entre 12 y 72 bytes.");
        // Both limits share one message; the second name just tells the reader which end a row
        // tests.
        const QString tooLong = tooShort;
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("problem");
        QTest::newRow("11 characters") << QString(11, u'a') << QString(11, u'a') << tooShort;
        QTest::newRow("12 bytes") << QString(12, u'a') << QString(12, u'a') << QString();
        QTest::newRow("72 bytes") << QString(72, u'a') << QString(72, u'a') << QString();
        QTest::newRow("73 bytes") << QString(73, u'a') << QString(73, u'a') << tooLong;
        // Bytes, not characters: six letters of two bytes each make twelve.
        QTest::newRow("5 two-byte letters and one") << QString(5, u'ñ') + u'a' << QString(5, u'ñ') + u'a' << tooShort;
        QTest::newRow("6 two-byte letters") << QString(6, u'ñ') << QString(6, u'ñ') << QString();
        // Each letter is "n" plus a combining tilde, 1 + 2 = 3 bytes, so four make 12 and pass.
        // Composed first they would be 4 × 2 = 8 and fail: the length is taken from the text as
        // typed.
        QTest::newRow("4 decomposed letters")
            << QStringLiteral("n\u0303").repeated(4) << QStringLiteral("n\u0303").repeated(4) << QString();
        QTest::newRow("36 two-byte letters") << QString(36, u'ñ') << QString(36, u'ñ') << QString();
        QTest::newRow("37 two-byte letters") << QString(37, u'ñ') << QString(37, u'ñ') << tooLong;
        // Both texts are too short as well, so this fixes the order: the mismatch is reported
        // first.
        QTest::newRow("mismatch before length") << "abcde"
                                                << "abcdf" << mismatch;
        QTest::newRow("empty confirmation") << QString(12, u'a') << QString() << mismatch;
        // The comparison, unlike the length, treats the composed and decomposed spellings as the
        // same text.
        QTest::newRow("composed and decomposed")
            << QStringLiteral("contraseña-larga") << QStringLiteral("contrasen\u0303a-larga") << QString();
        // Two blanks and ten letters make 12, so blanks are not trimmed before counting.
        QTest::newRow("blanks count") << QStringLiteral("  abcdefghij") << QStringLiteral("  abcdefghij") << QString();
        QTest::newRow("blanks differ") << QStringLiteral("abcdefghijkl ") << QStringLiteral("abcdefghijkl") << mismatch;
    }

    void passwordChecks()
    {
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(QString, problem);
        // An empty text means the pair is accepted.
        QCOMPARE(AccountView::passwordProblem(next, confirmation), problem);
    }
};

// The class is defined in a .cpp file, so its moc output has to be included after it; Qt Test
// finds the slots through that meta-object.
QTEST_MAIN(TestAccountProfile)
#include "tst_accountprofile.moc"
