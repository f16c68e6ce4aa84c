/*
 * Checks how a signed-in user and the list of companies are decoded from JSON, and how a
 * permission is looked up. Required members must be present with the right type, while optional
 * ones may be missing or null. Failures are compared by the path in the decode error, which is
 * empty when the outermost value itself is wrong. The permission test decodes its users too, so it
 * covers the way from JSON text to the answer.
 */
#include "models/pbxuser.h"

#include <QTest>

using namespace tarnel;

namespace {

// Fixtures use single quotes for readability.
QByteArray js(const char *text)
{
    // Single quotes are replaced throughout, so no value in a fixture may contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Holds every member the model reads, plus a 'phone' key that it does not know and must ignore.
const char *const kUser = "{'id':'u1','name':'Ana','role':'agent','extension':'1001',"
                          "'permissions':['phone.use','reports.read'],"
                          "'company':{'slug':'acme','name':'Acme','mode':'demo'},"
                          "'email':'ana@example.com','avatar':'v3','phone':'ignored'}";

// A valid user with `extra` members added ("" for none).
QByteArray userWith(const char *extra)
{
    // Only the required members are written, so `extra` has to start with a comma, as in
    // ",'email':5". With "" the brace closes the object at once.
    return js("{'id':'u','name':'n','role':'r','extension':'10'").append(js(extra)).append('}');
}

} // namespace

class TestPBXUser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesFullUser()
    {
        const PBXUser u = json::decode<PBXUser>(js(kUser));
        // Members are given by position. Comparing the whole struct checks them in one step,
        // nested company included.
        const PBXUser expected{QStringLiteral("u1"), QStringLiteral("Ana"), QStringLiteral("agent"),
            QStringLiteral("1001"), QList<QString>{QStringLiteral("phone.use"), QStringLiteral("reports.read")},
            PBXUser::Company{QStringLiteral("acme"), QStringLiteral("Acme"), QStringLiteral("demo")},
            QStringLiteral("ana@example.com"), QStringLiteral("v3")};
        QCOMPARE(u, expected);
    }

    void decodesOptionalsAbsent_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("keys missing") << js("{'id':'u','name':'n','role':'r','extension':'10'}");
        QTest::newRow("all null") << js("{'id':'u','name':'n','role':'r','extension':'10','permissions':null,"
                                        "'company':null,'email':null,'avatar':null}");
    }
    void decodesOptionalsAbsent()
    {
        QFETCH(QByteArray, json);
        const PBXUser u = json::decode<PBXUser>(json);
        QVERIFY(!u.permissions);
        QVERIFY(!u.company);
        QVERIFY(!u.email);
        QVERIFY(!u.avatar);
        // With no permission list at all the answer must be no, and asking must not read the
        // absent optional.
        QVERIFY(!u.can(QStringLiteral("phone.use")));
    }

    // An empty extension is valid, though a missing or null one is rejected below. Code that uses
    // it has to allow for empty text.
    void emptyExtensionDecodes()
    {
        const PBXUser u = json::decode<PBXUser>(js("{'id':'u','name':'n','role':'r','extension':''}"));
        QCOMPARE(u.extension, QString());
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("id missing") << js("{'name':'n','role':'r','extension':'10'}") << "id";
        QTest::newRow("id number") << js("{'id':7,'name':'n','role':'r','extension':'10'}") << "id";
        QTest::newRow("name null") << js("{'id':'u','name':null,'role':'r','extension':'10'}") << "name";
        QTest::newRow("role missing") << js("{'id':'u','name':'n','extension':'10'}") << "role";
        QTest::newRow("extension missing") << js("{'id':'u','name':'n','role':'r'}") << "extension";
        QTest::newRow("extension null") << js("{'id':'u','name':'n','role':'r','extension':null}") << "extension";
        QTest::newRow("extension number") << js("{'id':'u','name':'n','role':'r','extension':1001}") << "extension";
        QTest::newRow("permissions text") << userWith(",'permissions':'phone.use'") << "permissions";
        // The path leads to the bad entry itself: 'a' at index 0 is fine and the number at index 1
        // gives "permissions[1]".
        QTest::newRow("permission entry number") << userWith(",'permissions':['a',1]") << "permissions[1]";
        // The company is optional as a whole, but once it is there its slug, name and mode are
        // required. Leaving out the mode therefore rejects the user and does not just drop the
        // company.
        QTest::newRow("company lacks mode") << userWith(",'company':{'slug':'a','name':'A'}") << "company.mode";
        QTest::newRow("company mode null")
            << userWith(",'company':{'slug':'a','name':'A','mode':null}") << "company.mode";
        QTest::newRow("company text") << userWith(",'company':'acme'") << "company";
        QTest::newRow("email number") << userWith(",'email':5") << "email";
        QTest::newRow("avatar bool") << userWith(",'avatar':true") << "avatar";
        // The outermost value has no name or index, so its path is empty.
        QTest::newRow("not an object") << QByteArray("[]") << "";
    }
    void rejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            json::decode<PBXUser>(json);
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
    }

    // A permission is granted only if the list holds exactly the same text. Case, a trailing blank
    // or a shared prefix all count as differences, and neither a parent such as "phone" nor "*"
    // covers other permissions; "*" matches only a question for "*".
    void can_data()
    {
        QTest::addColumn<QByteArray>("permissions");
        QTest::addColumn<QString>("permission");
        QTest::addColumn<bool>("granted");
        const QByteArray two = js("['phone.use','reports.read']");
        QTest::newRow("listed") << two << "phone.use" << true;
        QTest::newRow("second listed") << two << "reports.read" << true;
        QTest::newRow("capitalised") << two << "Phone.use" << false;
        QTest::newRow("prefix only") << two << "phone" << false;
        QTest::newRow("trailing blank") << two << "phone.use " << false;
        QTest::newRow("sibling") << two << "reports.export" << false;
        QTest::newRow("empty text") << two << "" << false;
        QTest::newRow("empty list") << QByteArray("[]") << "phone.use" << false;
        QTest::newRow("wildcard grants only itself") << js("['*']") << "phone.use" << false;
        QTest::newRow("wildcard asked") << js("['*']") << "*" << true;
        QTest::newRow("parent does not grant child") << js("['phone']") << "phone.use" << false;
    }
    void can()
    {
        QFETCH(QByteArray, permissions);
        QFETCH(QString, permission);
        QFETCH(bool, granted);
        // The role is "admin" in every row, including those that expect false, so the role alone
        // must not grant anything. The permissions are appended as finished JSON, which is why the
        // rows convert their quotes themselves.
        const PBXUser u = json::decode<PBXUser>(
            js("{'id':'u','name':'n','role':'admin','extension':'10','permissions':").append(permissions).append('}'));
        QCOMPARE(u.can(permission), granted);
    }

    void companiesDecode()
    {
        const auto list
            = json::decode<QList<PBXCompanyOption>>(js("[{'slug':'a','name':'A'},{'slug':'b','name':'B'}]"));
        QCOMPARE(list.size(), 2);
        // A company option uses its slug as its id.
        QCOMPARE(list[1].id(), QStringLiteral("b"));
        QCOMPARE(list[1].name, QStringLiteral("B"));
    }

    // One bad entry rejects the list, and the path begins with the index of that entry. A null
    // entry is reported at "[0]" and is not skipped, and a single object is not accepted as a list
    // of one.
    void companiesRejected_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("entry without name") << js("[{'slug':'a','name':'A'},{'slug':'b'}]") << "[1].name";
        QTest::newRow("slug number") << js("[{'slug':1,'name':'A'}]") << "[0].slug";
        QTest::newRow("entry null") << js("[null]") << "[0]";
        QTest::newRow("object instead of list") << js("{'slug':'a','name':'A'}") << "";
    }
    void companiesRejected()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            json::decode<QList<PBXCompanyOption>>(json);
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include has to come
// after the class, because a Q_OBJECT class defined in a source file needs its generated code in
// the same file.
QTEST_GUILESS_MAIN(TestPBXUser)
#include "tst_pbxuser.moc"
