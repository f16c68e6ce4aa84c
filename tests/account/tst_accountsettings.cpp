// The SIP line settings sheet over the phone model with the fake engine, private preferences and the in-memory
// keychain: the manual-change rule, validation and save with the engine stopped and running, the preferences
// beside the line, and "Probar" while a call rings.

#include "account/accountkit.h"
#include "account/accountsettings.h"
#include "app/glyph.h"
#include "app/pbxtheme.h"
#include "app/websegmented.h"
#include "phone/sessionfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>

using namespace tarnel;
using namespace phonetest;

namespace {

// Drives a real settings sheet through keys, clicks and emitted signals, then looks at the phone
// model behind it, the stored preferences and the fake keychain. Edits to the line reach the model
// as they are made, while the line and its password are stored on saving, so the tests check
// memory and storage separately. The environment, phone and sheet are shared members that init
// rebuilds before each row. A test prepares the line on the phone first, calls open(), and may
// call it again to see what a new sheet shows.
void typeInto(QLineEdit *field, const QString &text)
{
    field->selectAll();
    // Emptying by key makes the field emit textEdited, which setText would not do. It also lets an
    // empty text stand for clearing the field.
    QTest::keyClick(field, Qt::Key_Backspace);
    // One key per character, so the sheet sees every step: typing 5070 passes through 5, 50 and
    // 507.
    QTest::keyClicks(field, text);
}

// A line ready to save: a manual line with every field valid.
SIPProfile validLine()
{
    // The password is not set here, so a test that means to save must also set it on the phone or
    // type it.
    SIPProfile line = manualLine();
    line.label = QStringLiteral("Operador");
    return line;
}

} // namespace

class TestAccountSettings : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last: the phone is made from it, and the sheet uses its
    // ringer.
    Environment env;
    // Held by pointer so that init can replace it for each row.
    std::unique_ptr<PhoneModel> phone;
    // Built on *phone, so it must go before the phone does, both here and in init and cleanup.
    std::unique_ptr<AccountSettings> sheet;

    void open()
    {
        // A second call in the same test replaces the sheet but keeps the phone, so whatever the
        // new sheet shows came from the model.
        sheet = std::make_unique<AccountSettings>(*phone);
        // Sends the preview through the environment's ringer, whose sounds the tests read from
        // env.output.
        sheet->setRinger(*env.ringer);
        // Shown without exec(), so the test goes on while the sheet is open.
        sheet->show();
    }

    // A platform-managed line with its password, as after an import.
    void managed()
    {
        // Set straight on the model, with no save: the stored profiles and the keychain stay
        // empty, which the discard test checks later.
        phone->profile.set(managedLine(QStringLiteral("https://pbx.example.test")));
        phone->password.set(lineSecret);
    }

private Q_SLOTS:
    // Qt Test runs this before every data row, not just once per slot. The sheet and phone are
    // dropped before the environment is reset, because they still use it.
    void init()
    {
        sheet.reset();
        phone.reset();
        env.reset();
        phone = env.model(false);
    }

    // Runs after a failed row too, so an open sheet does not outlast its test.
    void cleanup()
    {
        sheet.reset();
        phone.reset();
    }

    // The line form scrolls inside the sheet at a small height: the scroll bar's thumb is what stands out on it, in
    // both colour schemes, and it goes where the content goes (at the top with the form's start, at the bottom with
    // its end). A thumb drawn like the groove, with the groove darker, reads as a thumb moving the other way.
    void scrollBarThumbFollowsTheForm_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    // Finds the thumb by its look and not by the style's slider rectangle, because the question is
    // what the eye takes for the thumb. The bar is painted at both ends of its range, and the
    // middle of its most prominent stretch must be in the upper half, then in the lower.
    void scrollBarThumbFollowsTheForm()
    {
        QFETCH(bool, dark);
        // As the window applies the scheme to the whole application.
        const QPalette before = QApplication::palette();
        PBXTheme::setColorScheme(dark ? ColorScheme::dark : ColorScheme::light);
        // Comes after setColorScheme, because scheme() has to return the new choice.
        QApplication::setPalette(PBXTheme::palette(PBXTheme::scheme()));
        open();
        // Every row of the form, in the smallest sheet.
        sheet->findChild<QToolButton *>()->click();
        // Clicks just the toggles that are still off; a click on an open one would close its
        // section again.
        for (QToolButton *toggle : sheet->findChildren<QToolButton *>()) {
            if (toggle->isCheckable() && !toggle->isChecked())
                toggle->click();
        }
        // At the minimum height the fully opened form no longer fits, so the bar has a range to
        // move through.
        sheet->resize(sheet->width(), sheet->minimumSizeHint().height());
        QScrollArea *area = nullptr;
        for (QScrollArea *candidate : sheet->findChildren<QScrollArea *>()) {
            // Picks the scroll area that holds line edits, in case the sheet has others.
            if (candidate->widget() && candidate->widget()->findChild<QLineEdit *>())
                area = candidate;
        }
        QVERIFY(area);
        QScrollBar *bar = area->verticalScrollBar();
        // The layout settles through the event loop, so this polls instead of checking once; the
        // message gives both heights if the form still fits.
        QTRY_VERIFY2(bar->maximum() > 0 && bar->isVisible(),
            qPrintable(QStringLiteral("sheet %1, form %2").arg(sheet->height()).arg(area->widget()->height())));
        // Where the thumb shows: the stretch of the bar's track most unlike the sheet under it, as a fraction of the
        // track's length.
        const QColor ground = PBXTheme::card.resolve();
        // Returns the middle of the thumb as a fraction of the track, 0 at the top and 1 at the
        // bottom, or -1 if nothing stands out from the sheet.
        const auto thumbMiddle = [&] {
            const QImage image = bar->grab().toImage();
            // Along the track alone, without the arrow buttons a bar may have at its ends.
            QStyleOptionSlider option;
            // initFrom copies the general widget state but none of the slider values, so range,
            // position and steps are filled in by hand. The style needs them to work out the
            // groove.
            option.initFrom(bar);
            option.orientation = Qt::Vertical;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = bar->sliderPosition();
            option.sliderValue = bar->value();
            option.singleStep = bar->singleStep();
            option.pageStep = bar->pageStep();
            option.subControls = QStyle::SC_All;
            const QRect track
                = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
            QList<int> unlike;
            // QRect::bottom() is the last row inside the rectangle, hence <=.
            for (int y = track.top(); y <= track.bottom(); ++y) {
                // Seen over the sheet: what the bar leaves clear shows the sheet.
                const QColor c = image.pixelColor(image.width() / 2, y);
                // Blends one channel over the sheet by the pixel's alpha. With alpha 0.5, 100 over
                // 200 gives 150, a difference of 50; a fully clear pixel gives the sheet itself
                // and counts as 0.
                const auto over = [&](int mine, int under) { return c.alphaF() * mine + (1 - c.alphaF()) * under; };
                unlike.append(int(std::abs(over(c.red(), ground.red()) - ground.red())
                    + std::abs(over(c.green(), ground.green()) - ground.green())
                    + std::abs(over(c.blue(), ground.blue()) - ground.blue())));
            }
            // The threshold is relative to the strongest row, so the same test works for light and
            // dark colours.
            const int strongest = *std::max_element(unlike.begin(), unlike.end());
            qreal sum = 0;
            int count = 0;
            for (int y = 0; y < unlike.size(); ++y) {
                // Takes rows above half the strongest difference: with a strongest of 200, a row
                // of 101 counts and a row of 100 does not.
                if (strongest > 0 && unlike[y] * 2 > strongest) {
                    sum += y;
                    ++count;
                }
            }
            // The mean row divided by the track's height. In a track of 100 rows with the thumb on
            // rows 0 to 39, the mean is 19.5 and the result 0.195.
            return count ? sum / count / track.height() : -1.0;
        };
        bar->setValue(bar->minimum());
        // grab() paints the bar at once, so the new value shows without waiting for a repaint.
        const qreal atTop = thumbMiddle();
        bar->setValue(bar->maximum());
        const qreal atBottom = thumbMiddle();
        // If the groove stood out more, its middle would be measured. With the thumb on rows 0 to
        // 39 of 100, the groove's rows 40 to 99 give 0.695 and fail the first half. The check
        // against 0 rejects the -1 of a bar with nothing to see.
        QVERIFY2(atTop >= 0 && atTop < 0.5 && atBottom > 0.5,
            qPrintable(
                QStringLiteral("thumb at %1 with the form at its top, at %2 at its end").arg(atTop).arg(atBottom)));
        // Scheme and palette belong to the whole application, so both are put back for the tests
        // that follow.
        PBXTheme::setColorScheme(std::nullopt);
        QApplication::setPalette(before);
    }

    void showsTheLineAndHidesThePassword()
    {
        managed();
        open();
        QCOMPARE(sheet->hostField()->text(), QStringLiteral("pbx.provider.test"));
        QCOMPARE(sheet->portField()->text(), QStringLiteral("5060"));
        QCOMPARE(sheet->transportMenu()->currentData().toString(), QStringLiteral("udp"));
        QCOMPARE(sheet->rtpMinField()->text(), QStringLiteral("40000"));
        QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Password);
        // isVisibleTo leaves the sheet's own visibility out of the question, so it tells whether
        // this part is hidden within the sheet.
        QVERIFY(!sheet->localPortsGroup()->isVisibleTo(sheet.get()));
        sheet->localPortsToggle()->click();
        QVERIFY(sheet->localPortsGroup()->isVisibleTo(sheet.get()));
        QVERIFY(!sheet->runningNotice()->isVisibleTo(sheet.get()));
        QVERIFY(!sheet->failureLine()->isVisibleTo(sheet.get()));
        // The speaker on the ringtone's preview, the shield and lock beside the keychain note.
        QCOMPARE(sheet->previewButton()->icon().pixmap(QSize(16, 16)).toImage(),
            glyphIcon(QStringLiteral("speaker.wave.2"), PBXTheme::ink, 13).pixmap(QSize(16, 16)).toImage());
        // Names are collected because a painted symbol has no text to compare; their order does
        // not matter.
        QStringList symbols;
        for (const GlyphView *glyph : sheet->findChildren<GlyphView *>())
            symbols.append(glyph->name());
        QVERIFY(symbols.contains(QStringLiteral("lock.shield")));
    }

    // Every real change of a connection field makes the managed line a manual line with a new identity and no
    // password.
    void manualChange_data()
    {
        // Each value picks a branch in manualChange. A value without a branch would edit nothing
        // and fail at the pbxManaged check.
        QTest::addColumn<QString>("field");
        QTest::newRow("host") << "host";
        QTest::newRow("port") << "port";
        QTest::newRow("transport") << "transport";
        QTest::newRow("user") << "username";
        QTest::newRow("auth user") << "authUser";
        QTest::newRow("proxy") << "proxy";
        QTest::newRow("nat") << "nat";
        QTest::newRow("stun") << "stun";
        QTest::newRow("srtp") << "srtp";
        QTest::newRow("local port") << "localPort";
        QTest::newRow("rtp from") << "rtpMin";
        QTest::newRow("rtp to") << "rtpMax";
    }

    void manualChange()
    {
        QFETCH(QString, field);
        managed();
        // Typed by keys: a name the test keyboard has.
        phone->profile.modify([](SIPProfile &line) { line.label = QStringLiteral("Linea 1001"); });
        // Taken before any edit, since the new id can be judged only against the old one.
        const SIPProfile before = phone->profile.get();
        open();
        // The local port and RTP fields sit in a group that starts closed, so it is opened before
        // typing into them.
        sheet->localPortsToggle()->click();
        if (field == u"host")
            typeInto(sheet->hostField(), QStringLiteral("sip.otro.test"));
        else if (field == u"port")
            typeInto(sheet->portField(), QStringLiteral("5070"));
        else if (field == u"transport")
            Q_EMIT sheet->transportMenu()->activated(sheet->transportMenu()->findData(QStringLiteral("tls")));
        else if (field == u"username")
            typeInto(sheet->usernameField(), QStringLiteral("2002"));
        else if (field == u"authUser")
            typeInto(sheet->authUserField(), QStringLiteral("auth"));
        else if (field == u"proxy")
            typeInto(sheet->proxyField(), QStringLiteral("sip:proxy.test:5060"));
        else if (field == u"nat")
            Q_EMIT sheet->natMenu()->activated(sheet->natMenu()->findData(QStringLiteral("ice")));
        else if (field == u"stun")
            typeInto(sheet->stunField(), QStringLiteral("stun:stun.test:3478"));
        else if (field == u"srtp")
            sheet->srtpSwitch()->click();
        else if (field == u"localPort")
            typeInto(sheet->localPortField(), QStringLiteral("5062"));
        else if (field == u"rtpMin")
            typeInto(sheet->rtpMinField(), QStringLiteral("41000"));
        else if (field == u"rtpMax")
            typeInto(sheet->rtpMaxField(), QStringLiteral("41100"));

        const SIPProfile &after = phone->profile.get();
        // The link to the platform goes as a whole: managed flag, id, origin, user and company.
        // Whatever was left would still tie the edited line to the account it came from.
        QVERIFY(!after.pbxManaged);
        QVERIFY(after.id != before.id);
        QCOMPARE(after.pbxOrigin, QString());
        QCOMPARE(after.pbxUserID, QString());
        QVERIFY(!after.pbxCompany);
        // Emptied in both the model and the field, so the old password does not travel with the
        // changed connection.
        QCOMPARE(phone->password.get(), QString());
        QCOMPARE(sheet->passwordField()->text(), QString());
        // The edited value must also survive the change of identity; these branches check it for
        // text, number, menu and switch fields.
        if (field == u"host")
            QCOMPARE(after.host, QStringLiteral("sip.otro.test"));
        else if (field == u"port")
            QCOMPARE(after.port, 5070);
        else if (field == u"transport")
            QCOMPARE(after.transport, QStringLiteral("tls"));
        else if (field == u"srtp")
            QVERIFY(after.srtp);
        else if (field == u"rtpMax")
            QCOMPARE(after.rtpMax, 41100);
    }

    void unchangedValuesAndLabelKeepTheIdentity()
    {
        managed();
        const SIPProfile before = phone->profile.get();
        open();
        // Choosing the value already set, or reporting the same host, is not a change even though
        // the signal arrives.
        Q_EMIT sheet->transportMenu()->activated(sheet->transportMenu()->findData(QStringLiteral("udp")));
        Q_EMIT sheet->hostField()->textEdited(before.host);
        typeInto(sheet->labelField(), QStringLiteral("Mi linea 2"));
        // Letters in a number field leave the number as it was.
        typeInto(sheet->portField(), QStringLiteral("abc"));
        // The field was emptied and then given letters; neither step turned the port into 0.
        QCOMPARE(phone->profile->port, 5060);
        QVERIFY(phone->profile->pbxManaged);
        QCOMPARE(phone->profile->id, before.id);
        QCOMPARE(phone->profile->label, QStringLiteral("Mi linea 2"));
        QCOMPARE(phone->password.get(), lineSecret);
        // Typing the password changes only the password.
        typeInto(sheet->passwordField(), QStringLiteral("otra-clave"));
        QCOMPARE(phone->password.get(), QStringLiteral("otra-clave"));
        QVERIFY(phone->profile->pbxManaged);
        // With no undo in the field, the earlier password cannot be brought back from it.
        QVERIFY(!sheet->passwordField()->isUndoAvailable());
    }

    // The first column names either an edit to the form or an answer of the fake keychain; the
    // second is the exact message expected. Missing host and bad port share one message, while a
    // refusing and a failing keychain have different ones.
    void saveRefusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("no password") << "password"
                                     << "Indica la contraseña SIP válida.";
        QTest::newRow("no host") << "host"
                                 << "Revisa dominio/IP, usuario, transporte y puertos.";
        // The row types 70000, above 65535, the highest port there is.
        QTest::newRow("port out of range") << "port"
                                           << "Revisa dominio/IP, usuario, transporte y puertos.";
        QTest::newRow("credentials in the proxy")
            << "proxy"
            << "Usa una URI SIP para proxy y STUN/TURN para NAT, sin credenciales en la URL.";
        QTest::newRow("proxy scheme") << "scheme"
                                      << "Revisa el esquema del proxy o servidor NAT.";
        QTest::newRow("STUN without server") << "nat"
                                             << "Configura el servidor STUN/TURN para esta opción NAT.";
        QTest::newRow("SRTP over UDP") << "srtp"
                                       << "SRTP con SDES requiere TLS para proteger el intercambio de claves.";
        QTest::newRow("keychain refuses") << "keychain"
                                          << "El llavero del sistema no autorizó guardar la contraseña.";
        QTest::newRow("keychain fails") << "keychainFails"
                                        << "No se pudo guardar la contraseña en el llavero del sistema.";
    }

    void saveRefusals()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        // Starts from a line that could be saved, so the one change made below is the reason for
        // the refusal.
        phone->profile.set(validLine());
        phone->password.set(lineSecret);
        open();
        if (change == u"password")
            typeInto(sheet->passwordField(), QString());
        else if (change == u"host")
            typeInto(sheet->hostField(), QString());
        else if (change == u"port")
            typeInto(sheet->portField(), QStringLiteral("70000"));
        else if (change == u"proxy")
            typeInto(sheet->proxyField(), QStringLiteral("sip:user:clave@proxy.test"));
        else if (change == u"scheme")
            typeInto(sheet->proxyField(), QStringLiteral("stun:proxy.test"));
        else if (change == u"nat")
            Q_EMIT sheet->natMenu()->activated(sheet->natMenu()->findData(QStringLiteral("stun")));
        else if (change == u"srtp")
            sheet->srtpSwitch()->click();
        else if (change == u"keychain")
            env.keychain->setWriteResult(SecureStoreBackend::WriteResult::refused);
        else if (change == u"keychainFails")
            env.keychain->setWriteResult(SecureStoreBackend::WriteResult::failed);
        // A connection change emptied the password: give it again, so that the case's own check is the one met.
        if (change != u"password" && phone->password->isEmpty())
            typeInto(sheet->passwordField(), lineSecret);
        sheet->saveButton()->click();
        QCOMPARE(sheet->failure(), message);
        QVERIFY(sheet->failureLine()->isVisibleTo(sheet.get()));
        QCOMPARE(sheet->failureLine()->text(), message);
        // A refused save leaves the sheet open with its message, so the edits can be corrected.
        QVERIFY(sheet->isVisible());
        // Holds for the keychain rows too: when the password cannot be stored, the line is not
        // stored either.
        QVERIFY(PhoneModel::profiles().isEmpty());
        QVERIFY(env.keychain->accounts().isEmpty());
    }

    void passwordEmptiedByAChangeBlocksTheSave()
    {
        phone->profile.set(validLine());
        open();
        // Typed before the connection change on purpose. Changing the RTP range afterwards empties
        // the password on a manual line as well, so it has to be entered last.
        typeInto(sheet->passwordField(), lineSecret);
        sheet->localPortsToggle()->click();
        typeInto(sheet->rtpMaxField(), QStringLiteral("40200"));
        QCOMPARE(phone->password.get(), QString());
        sheet->saveButton()->click();
        QCOMPARE(sheet->failure(), QStringLiteral("Indica la contraseña SIP válida."));
    }

    void saveStoresTheLineAndThePasswordInTheKeychainOnly()
    {
        phone->profile.set(validLine());
        open();
        typeInto(sheet->passwordField(), lineSecret);
        sheet->saveButton()->click();
        QVERIFY(!sheet->isVisible());
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        // Read back from storage and not from the open model, so it proves that the line was
        // written.
        const QMap<QString, SIPProfile> stored = PhoneModel::profiles();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first(), phone->profile.get());
        // The keychain entry is found through the account name that the line itself gives.
        QCOMPARE(SecureStore::read(phone->profile->credentialAccount()), lineSecret);
        // Searches the stored preferences as text, so the password would be found under whatever
        // key it had been put.
        QVERIFY(!storedPreferencesText().contains(lineSecret));
    }

    void doneKeepsEditsInMemoryOnly()
    {
        phone->profile.set(validLine());
        open();
        typeInto(sheet->hostField(), QStringLiteral("sip.nuevo.test"));
        typeInto(sheet->passwordField(), lineSecret);
        // Leaving asks first; "Conservar" keeps the edits for later.
        sheet->doneButton()->click();
        // The first click does not close the sheet; it shows the question inside it, and the
        // answer closes it.
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->leaveQuestion()->isVisibleTo(sheet.get()));
        sheet->keepButton()->click();
        QVERIFY(!sheet->isVisible());
        // Keeping the edits does not count as saving: the line stays marked as changed and storage
        // stays empty.
        QVERIFY(phone->workspaceDirty());
        QVERIFY(PhoneModel::profiles().isEmpty());
        QVERIFY(env.keychain->accounts().isEmpty());
        // Opened again, the sheet shows the edits.
        open();
        QCOMPARE(sheet->hostField()->text(), QStringLiteral("sip.nuevo.test"));
        QCOMPARE(sheet->passwordField()->text(), lineSecret);
    }

    // An edit typed back is no change: the line is the one it was, identity and password included, and the sheet
    // is left without a question.
    void editTypedBackIsNoChange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("name") << "name";
        QTest::newRow("host of a managed line") << "host";
        QTest::newRow("password") << "password";
        QTest::newRow("transport, chosen and chosen back") << "transport";
    }
    void editTypedBackIsNoChange()
    {
        // Each branch edits, checks that the phone counts as changed, and then undoes the edit by
        // hand. The checks after the branches are the same for all.
        QFETCH(QString, field);
        managed();
        // Typed by keys: a name the test keyboard has.
        phone->profile.modify([](SIPProfile &line) { line.label = QStringLiteral("Linea 1001"); });
        const SIPProfile before = phone->profile.get();
        open();
        if (field == u"name") {
            typeInto(sheet->labelField(), QStringLiteral("Otra"));
            QVERIFY(phone->workspaceDirty());
            typeInto(sheet->labelField(), before.label);
        } else if (field == u"host") {
            typeInto(sheet->hostField(), QStringLiteral("sip.otro.test"));
            QVERIFY(phone->workspaceDirty());
            // The first edit has already dropped the managed identity and the password, so typing
            // the old host back has to restore both, not just the host text.
            QVERIFY(!phone->profile->pbxManaged);
            typeInto(sheet->hostField(), before.host);
        } else if (field == u"password") {
            typeInto(sheet->passwordField(), QStringLiteral("otra-clave-prueba"));
            QVERIFY(phone->workspaceDirty());
            typeInto(sheet->passwordField(), lineSecret);
        } else {
            QComboBox *menu = sheet->transportMenu();
            Q_EMIT menu->activated(menu->findData(QStringLiteral("tls")));
            QVERIFY(phone->workspaceDirty());
            Q_EMIT menu->activated(menu->findData(before.transport));
        }
        QVERIFY(!phone->workspaceDirty());
        // Compares the whole line, so a fresh id or a lost company would fail even with every
        // visible field back in place.
        QCOMPARE(phone->profile.get(), before);
        QCOMPARE(phone->password.get(), lineSecret);
        QCOMPARE(sheet->passwordField()->text(), lineSecret);
        sheet->doneButton()->click();
        QVERIFY(!sheet->isVisible());
        // Still gives an answer although the sheet is closed, because visibility is asked relative
        // to the sheet.
        QVERIFY(!sheet->leaveQuestion()->isVisibleTo(sheet.get()));
    }

    // "Descartar" on leaving puts the line back as it was before the edits, and the edits no longer hold anything
    // off. Escape leaves the way "Listo" does.
    void discardPutsTheLineBack_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Listo") << false;
        QTest::newRow("Escape") << true;
    }
    void discardPutsTheLineBack()
    {
        QFETCH(bool, escape);
        managed();
        const SIPProfile before = phone->profile.get();
        open();
        // Mixes a name, which keeps the identity, with connection fields, which drop it and the
        // password; discarding has to undo both kinds.
        typeInto(sheet->labelField(), QStringLiteral("Otra"));
        typeInto(sheet->usernameField(), QStringLiteral("1002"));
        sheet->localPortsToggle()->click();
        typeInto(sheet->rtpMaxField(), QStringLiteral("40200"));
        QVERIFY(phone->workspaceDirty());
        // A plain QDialog closes on Escape at once; here the key must lead to the same question as
        // the button.
        if (escape)
            QTest::keyClick(sheet.get(), Qt::Key_Escape);
        else
            sheet->doneButton()->click();
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->leaveQuestion()->isVisibleTo(sheet.get()));
        sheet->discardButton()->click();
        QVERIFY(!sheet->isVisible());
        QCOMPARE(phone->profile.get(), before);
        QCOMPARE(phone->password.get(), lineSecret);
        QVERIFY(!phone->workspaceDirty());
        // Discarding goes back in memory and stores nothing, even for a line that had never been
        // saved.
        QVERIFY(PhoneModel::profiles().isEmpty());
        QVERIFY(env.keychain->accounts().isEmpty());
        // Opened again, the sheet shows the line as it was.
        open();
        QCOMPARE(sheet->labelField()->text(), before.label);
        QCOMPARE(sheet->usernameField()->text(), before.username);
        QCOMPARE(sheet->passwordField()->text(), lineSecret);
    }

    // A stored line: only the edits since are put back.
    void discardKeepsWhatWasStored()
    {
        // The password starts empty and is typed later, so the state before the save differs from
        // the state after it.
        phone->profile.set(validLine());
        open();
        typeInto(sheet->passwordField(), lineSecret);
        sheet->saveButton()->click();
        QVERIFY(!sheet->isVisible());
        // The save sets a new starting point: the discard below returns to this line and its
        // password, not to the empty password the first sheet opened with.
        const SIPProfile stored = phone->profile.get();
        open();
        typeInto(sheet->hostField(), QStringLiteral("sip.nuevo.test"));
        sheet->doneButton()->click();
        sheet->discardButton()->click();
        QVERIFY(!sheet->isVisible());
        QCOMPARE(phone->profile.get(), stored);
        QCOMPARE(phone->password.get(), lineSecret);
        QVERIFY(!phone->workspaceDirty());
    }

    void runningEngineLocksTheLineOnly()
    {
        phone->profile.set(validLine());
        phone->password.set(lineSecret);
        open();
        // Changed while the sheet is open, so it must follow the engine's state and not just read
        // it when built.
        phone->engineRunning.set(true);
        QVERIFY(!sheet->lineForm()->isEnabled());
        QVERIFY(!sheet->saveButton()->isEnabled());
        QVERIFY(sheet->runningNotice()->isVisibleTo(sheet.get()));
        // Preferences, preview and leaving do not touch the running line, so they stay available.
        QVERIFY(sheet->textSizeControl()->isEnabled());
        QVERIFY(sheet->voiceProcessingControl()->isEnabled());
        QVERIFY(sheet->ringtoneControl()->isEnabled());
        QVERIFY(sheet->previewButton()->isEnabled());
        QVERIFY(sheet->doneButton()->isEnabled());
        phone->engineRunning.set(false);
        QVERIFY(sheet->lineForm()->isEnabled());
        QVERIFY(sheet->saveButton()->isEnabled());
        QVERIFY(!sheet->runningNotice()->isVisibleTo(sheet.get()));
        // Shows that the lock leaves nothing behind: once the engine stops, the same sheet can
        // save.
        sheet->saveButton()->click();
        QVERIFY(!sheet->isVisible());
        QCOMPARE(PhoneModel::profiles().size(), 1);
    }

    void preferencesAreStoredAtOnce()
    {
        open();
        // Nothing is stored yet, so these are the defaults: "antiguo" as ringtone and voice
        // processing on.
        QCOMPARE(sheet->ringtoneControl()->currentData().toString(), QStringLiteral("antiguo"));
        QVERIFY(sheet->voiceProcessingControl()->isChecked());
        Q_EMIT sheet->ringtoneControl()->activated(sheet->ringtoneControl()->findData(QStringLiteral("suave")));
        // Stored without pressing save, unlike the line's own fields.
        QCOMPARE(QSettings().value(QStringLiteral("pbxRingtone")).toString(), QStringLiteral("suave"));
        sheet->voiceProcessingControl()->click();
        QCOMPARE(QSettings().value(QStringLiteral("pbxVoiceProcessing")), QVariant(false));
        // The engine's configuration text follows the stored preference, although the profile
        // itself was not edited.
        QVERIFY(phone->profile->engineConfig().contains(QStringLiteral("voice_processing no")));
        Q_EMIT sheet->textSizeControl()->selectionWritten(1.4);
        QCOMPARE(QSettings().value(QStringLiteral("pbxTextScale")).toDouble(), 1.4);
    }

    // A stored name that matches no ringtone falls back to the bell, the same sound as "antiguo".
    void previewPlaysTheChosenRingtone_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sound");
        QTest::newRow("bell") << "antiguo"
                              << "bell";
        QTest::newRow("named") << "digital"
                               << "Ping";
        QTest::newRow("names no ringtone") << "campana"
                                           << "bell";
    }

    void previewPlaysTheChosenRingtone()
    {
        QFETCH(QString, stored);
        QFETCH(QString, sound);
        QSettings().setValue(QStringLiteral("pbxRingtone"), stored);
        open();
        sheet->previewButton()->click();
        // value(0) gives an empty text when nothing was played, so a silent preview fails the
        // comparison instead of reading past the end.
        QCOMPARE(env.output->played().value(0), sound);
    }

    // "Probar" while a call rings neither silences nor cuts short the call's ringtone.
    void previewDuringAnIncomingCall()
    {
        open();
        phone->receive(
            QStringLiteral("incoming"), QStringLiteral("sip:3001@pbx.provider.test"), QStringLiteral("c1"), 0);
        QCOMPARE(phone->callState.get(), QStringLiteral("incoming"));
        // The call rings with the bell, the default, since no ringtone has been stored.
        QCOMPARE(env.output->played(), QStringList({"bell"}));
        // Cleared so that whatever appears next comes from the preview.
        env.output->log.clear();
        // A choice other than the bell, so a preview that did sound could not be taken for the
        // call's own ring.
        QSettings().setValue(QStringLiteral("pbxRingtone"), QStringLiteral("burbuja"));
        sheet->previewButton()->click();
        QVERIFY(env.output->log.isEmpty());
        // Leaves time for a delayed stop: a preview that ended itself by timer would silence the
        // call only after the first check had passed.
        QTest::qWait(3000);
        QVERIFY(!env.output->log.contains(QStringLiteral("bell:stop")));
        // Answering stops the ring as always.
        phone->receive(
            QStringLiteral("established"), QStringLiteral("sip:3001@pbx.provider.test"), QStringLiteral("c1"), 0);
        // The stop appears only now, which shows that the ring was still going until the call was
        // answered.
        QVERIFY(env.output->log.contains(QStringLiteral("bell:stop")));
    }
};

// Creates the QApplication before the test object, which the widgets, the palette and the event
// loop all need.
QTEST_MAIN(TestAccountSettings)
#include "tst_accountsettings.moc"
