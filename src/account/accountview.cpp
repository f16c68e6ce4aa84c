/*
 * Shows the signed-in user's account in three tabs: the profile with its photo, the web password,
 * and the phone line, whose page is built on first use. Typing goes into m_form, while m_applied
 * holds the values last filled in by the code; a difference between them is reported to the phone
 * model as unsaved work. Requests run as coroutines that set a busy flag, refresh, await the
 * reply, check that the page still exists, put the outcome in members and refresh again. refresh
 * draws the widgets from those members, so they must all be built before it first runs.
 */
#include "account/accountview.h"

#include "account/accountkit.h"
#include "account/avatarphoto.h"
#include "account/pbxconnectionview.h"
#include "app/effects.h"
#include "app/keyboard.h"
#include "app/picturetransition.h"
#include "app/sidebar.h"
#include "app/themedlabel.h"
#include "app/useravatar.h"
#include "app/webtabs.h"
#include "common/networkerror.h"
#include "models/colombiatime.h"
#include "phone/phonemodel.h"
#include "phone/securestore.h"
#include "phone/sessionpreferences.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrentRun>

#include <QCoroFuture>

namespace tarnel {

namespace {

const QString passwordChangedText = QStringLiteral("Contraseña actualizada. Tus otras sesiones se cerraron.");

// The round camera button over the avatar's corner: a camera in white on ink, ringed in the card colour.
class CameraButton : public QAbstractButton {
public:
    explicit CameraButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Cambiar foto"));
        new PressScaleStyle(this);
        // The colours are resolved inside paintEvent, so a change of appearance shows only after a
        // repaint.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 2-point pen is centred on the outline: inset by 1 on each side, the 26-point disc
        // and its ring together reach exactly to the edges of the 28-point button.
        const QRectF disc = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(PBXTheme::card.resolve(), 2));
        // refresh disables the button while a photo is being uploaded or removed, which shows here
        // as ink at half strength.
        painter.setBrush(PBXTheme::ink.resolve(isEnabled() ? 1.0 : 0.5));
        painter.drawEllipse(disc);
        const QPointF c = disc.center();
        painter.setPen(Qt::NoPen);
        // The background token rather than white: ink is light in the dark appearance.
        painter.setBrush(PBXTheme::background.resolve());
        QPainterPath body;
        body.addRoundedRect(QRectF(c.x() - 6.5, c.y() - 3.5, 13, 9), 2, 2);
        body.addRect(QRectF(c.x() - 2.5, c.y() - 5.5, 5, 2.5));
        painter.drawPath(body);
        // The lens is painted in ink over the finished body, one point below the centre, so it
        // reads as a hole in the camera.
        painter.setBrush(PBXTheme::ink.resolve());
        painter.drawEllipse(QPointF(c.x(), c.y() + 1), 2.4, 2.4);
    }
};

// The 3-point ring in the card colour around the photo card's badge.
class AvatarRing : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::card.resolve());
        // A full disc, not an outline: the 88-point avatar is a child placed at (3, 3) and paints
        // over the middle, leaving a rim of (94 - 88) / 2 = 3 points.
        painter.drawEllipse(QRectF(0, 0, 94, 94));
    }
};

// The pending e-mail box's fill.
class InfoBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(path, PBXTheme::infoBG.resolve());
    }
};

// A platform answer, or the failure that came instead: the page checks that it still exists before it looks.
template <typename T> struct Answered {
    // Exactly one of the two members is set once replyOf has returned. Callers test the answer
    // first and call message() only when it is empty.
    std::optional<T> answer;
    std::exception_ptr failure;
    // The failure's sentence for the page's line; empty for a cancellation (a session reset), dropped silently.
    QString message() const { return isCancelled(failure) ? QString() : errorDescription(failure); }
};

// Turns a request that may throw into a value, so success and failure both come back through the
// same co_await and a caller can make its page and session checks once for both. The request is
// taken by value because it has to live in this coroutine's frame while it is suspended.
template <typename T> QCoro::Task<Answered<T>> replyOf(QCoro::Task<T> request)
{
    Answered<T> reply;
    try {
        reply.answer = co_await std::move(request);
    } catch (...) {
        reply.failure = std::current_exception();
    }
    co_return reply;
}

// A photo made ready for the upload on a worker thread, or the sentence of why it could not be.
struct PreparedPhoto {
    // Meaningful only while error is empty; upload looks at error first.
    avatarphoto::Photo photo;
    QString error;
};

// Runs on a worker thread, so it touches no widget and no member of the page. Both catch clauses
// turn a failure into text: no exception gets out, and upload can await the future without a try
// block.
PreparedPhoto preparePhoto(const QString &path)
{
    PreparedPhoto result;
    try {
        result.photo = avatarphoto::prepare(path);
    } catch (const PhoneError &e) {
        result.error = e.message();
    } catch (...) {
        result.error = QStringLiteral("No se pudo procesar la imagen.");
    }
    return result;
}

QString defaultChooser(QWidget *parent)
{
    // The dialog returns an empty string when it is cancelled, which pickPhoto takes as nothing
    // chosen.
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Elige tu foto de perfil"), QString(), avatarphoto::chooserFilter());
}

// Setting the text of a line edit moves its cursor to the end, even when the text is the same.
// refresh runs while the user may be typing in the middle of a field, so equal text is left alone.
void setTextKeepingCursor(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

// Both built tabs come first, then the subscriptions and the first refresh, because refresh
// reaches into the widgets of the profile and password tabs without checking them for null.
AccountView::AccountView(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_chooser(defaultChooser)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scrollByItsControls(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(scroll);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto *columnHost = new QWidget(content);
    // The column takes the width offered up to 900 points; in a wider window the rest stays empty
    // on the right, where the row's stretch is.
    columnHost->setMaximumWidth(900);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(28, 22, 28, 22);
    column->setSpacing(20);
    row->addWidget(columnHost, 1);
    row->addStretch(0);
    scroll->setWidget(content);

    m_tabs = new WebTabs({{int(Tab::profile), QStringLiteral("Perfil"), std::nullopt},
                             {int(Tab::password), QStringLiteral("Contraseña"), std::nullopt},
                             {int(Tab::line), QStringLiteral("Teléfono"), std::nullopt}},
        int(Tab::profile), columnHost);
    connect(m_tabs, &WebTabs::selectionWritten, this, [this](const QVariant &value) { setTab(Tab(value.toInt())); });
    column->addWidget(m_tabs);

    // The pages are selected with int(Tab), so they have to be added in the order of the enum's
    // values: profile, password, line.
    m_pages = new QStackedWidget(columnHost);
    m_profileTab = buildProfileTab();
    m_pages->addWidget(m_profileTab);
    m_pages->addWidget(buildPasswordTab());
    // An empty host that holds the third place in the stack until setTab puts the line page inside
    // it.
    m_lineHost = new QWidget;
    auto *lineLayout = new QVBoxLayout(m_lineHost);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    m_pages->addWidget(m_lineHost);
    column->addWidget(m_pages);
    column->addStretch(1);

    // The user and the picture can change from elsewhere as well as from this page's own requests,
    // so the page redraws from the client's values whenever either one does.
    m_pbx.user.subscribe(this, [this] { refresh(); });
    m_pbx.avatarImage.subscribe(this, [this] { refresh(); });
    refresh();
}

// Handles the user's click on a tab and calls from code alike, which is why it also writes the
// selection back to the tab strip. The line page is created before the switch, so the transition
// already has its content to show.
void AccountView::setTab(Tab tab)
{
    const bool changed = tab != m_tab;
    m_tab = tab;
    m_tabs->setSelection(int(tab));
    if (tab == Tab::line && !m_linePage) {
        // Built on first use: the page loads on showing.
        m_linePage = new PBXConnectionView(m_phone, m_pbx, m_lineHost);
        m_linePage->setEmbedded();
        m_lineHost->layout()->addWidget(m_linePage);
    }
    // Choosing the tab already open only confirms the index; running the transition would make the
    // same content drop in again.
    if (!changed) {
        m_pages->setCurrentIndex(int(tab));
        return;
    }
    // The new tab's content fades in while it settles 6 points down into place.
    PictureTransition::run(
        m_pages, PictureTransition::Kind::drop, MotionTiming::spring(0.38, 0.86),
        [this, tab] { m_pages->setCurrentIndex(int(tab)); }, 6);
}

void AccountView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing of the page loads the profile, the first one and each return to it; a window brought
    // back from the task bar is no return.
    if (m_shown && event->spontaneous())
        return;
    // exchange returns the old flag and sets it in one step: on the first showing it gives false,
    // so first is true; on each later load it gives true, so first is false and typed changes are
    // kept.
    loadProfile(!std::exchange(m_shown, true));
}

// ---- Profile ----

QWidget *AccountView::buildProfileTab()
{
    // Builds the widgets and connects them, but fills in no values: the texts, visibility and
    // enabled states come from refresh. The left column has a fixed width and the right one takes
    // what remains.
    auto *tab = new QWidget;
    auto *columns = new QHBoxLayout(tab);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(28);

    auto *left = new QWidget(tab);
    left->setFixedWidth(380);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(18);
    leftColumn->addWidget(buildPhotoCard());

    auto *identity = new AccountCard(QString(), left);
    m_name = accountLineEdit(QString(), identity);
    identity->column()->addWidget(accountField(QStringLiteral("Nombre"), QString(), m_name, identity));
    m_email = accountLineEdit(QStringLiteral("nombre@empresa.com"), identity);
    identity->column()->addWidget(accountField(
        QStringLiteral("Correo"), QStringLiteral("recibe avisos y códigos de recuperación"), m_email, identity));
    auto *emailNote = plainLabel(QStringLiteral("Si cambias el correo te enviamos un enlace a la dirección nueva; el "
                                                "cambio se aplica al confirmarlo."),
        11, QFont::Normal, PBXTheme::muted, identity);
    emailNote->setWordWrap(true);
    identity->column()->addWidget(emailNote);

    m_pendingBox = new InfoBox(identity);
    auto *pendingColumn = new QVBoxLayout(m_pendingBox);
    pendingColumn->setContentsMargins(12, 12, 12, 12);
    pendingColumn->setSpacing(6);
    m_pendingText = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::ink, m_pendingBox);
    // Read as Markdown for the bold address only; the address and the date are escaped before they go in,
    // and nothing in the line opens a link.
    m_pendingText->setTextFormat(Qt::MarkdownText);
    m_pendingText->setWordWrap(true);
    m_pendingText->setOpenExternalLinks(false);
    m_pendingText->setTextInteractionFlags(Qt::NoTextInteraction);
    pendingColumn->addWidget(m_pendingText);
    auto *pendingButtons = new QHBoxLayout;
    pendingButtons->setSpacing(14);
    m_resend
        = new AccountTextButton(QStringLiteral("Reenviar"), 12, QFont::DemiBold, PBXTheme::accent, false, m_pendingBox);
    m_cancelEmail = new AccountTextButton(
        QStringLiteral("Cancelar cambio"), 12, QFont::DemiBold, PBXTheme::accent, false, m_pendingBox);
    pendingButtons->addWidget(m_resend);
    pendingButtons->addWidget(m_cancelEmail);
    pendingButtons->addStretch(1);
    pendingColumn->addLayout(pendingButtons);
    identity->column()->addWidget(m_pendingBox);
    // Sending the link again is an ordinary save with the pending address as its target instead of
    // the typed one. The rest of m_form goes through the same path, so the name check applies here
    // too.
    connect(m_resend, &QAbstractButton::clicked, this, [this] {
        if (m_pending)
            save(m_pending->email);
    });
    connect(m_cancelEmail, &QAbstractButton::clicked, this, [this] { cancelEmail(); });
    leftColumn->addWidget(identity);
    leftColumn->addStretch(1);
    columns->addWidget(left, 0, Qt::AlignTop);

    auto *right = new QWidget(tab);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(18);

    auto *personal = new AccountCard(QStringLiteral("Datos personales"), right);
    m_document = accountLineEdit(QStringLiteral("Cédula o documento"), personal);
    personal->column()->addWidget(
        accountField(QStringLiteral("Número de documento"), QStringLiteral("opcional"), m_document, personal));
    m_contact = accountLineEdit(QStringLiteral("300 123 4567"), personal);
    m_contact->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    personal->column()->addWidget(
        accountField(QStringLiteral("Número de contacto"), QStringLiteral("opcional"), m_contact, personal));
    rightColumn->addWidget(personal);

    auto *professional = new AccountCard(QStringLiteral("Datos profesionales"), right);
    auto *professionBox = new QWidget(professional);
    auto *professionColumn = new QVBoxLayout(professionBox);
    professionColumn->setContentsMargins(0, 0, 0, 0);
    professionColumn->setSpacing(5);
    auto *professionLabels = new QHBoxLayout;
    professionLabels->addWidget(plainLabel(QStringLiteral("Profesión"), 12, QFont::DemiBold, PBXTheme::muted));
    professionLabels->addWidget(plainLabel(QStringLiteral("opcional"), 11, QFont::Normal, PBXTheme::dim));
    professionLabels->addStretch(1);
    professionColumn->addLayout(professionLabels);
    m_profession = new QComboBox(professionBox);
    m_profession->setFont(PBXTheme::font(13));
    m_profession->addItem(QStringLiteral("Sin especificar"), QString());
    for (const ProfessionOption &option : professions())
        m_profession->addItem(option.label, option.value);
    professionColumn->addWidget(m_profession);
    professional->column()->addWidget(professionBox);
    m_card = accountLineEdit(QStringLiteral("Ej. TP-123456"), professional);
    // The whole row, label included, is kept in a member because refresh and professionChosen show
    // and hide it as one piece.
    m_cardRow = accountField(
        QStringLiteral("Número de tarjeta profesional"), QStringLiteral("si aplica"), m_card, professional);
    professional->column()->addWidget(m_cardRow);
    rightColumn->addWidget(professional);

    m_profileErrorLine = new AccountNotice(AccountNotice::Kind::error, right);
    m_profileNoticeLine = new AccountNotice(AccountNotice::Kind::success, right);
    rightColumn->addWidget(m_profileErrorLine);
    rightColumn->addWidget(m_profileNoticeLine);
    auto *saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    m_save = new AccountButton(QStringLiteral("Guardar cambios"), right);
    saveRow->addWidget(m_save);
    rightColumn->addLayout(saveRow);
    rightColumn->addStretch(1);
    columns->addWidget(right, 1, Qt::AlignTop);

    // Each field writes its member of the form as typed.
    const auto edits = [this](QLineEdit *field, QString ProfileForm::*member) {
        connect(field, &QLineEdit::textEdited, this, [this, field, member](const QString &text) {
            m_form.*member = text;
            if (field == m_name)
                markInvalid(m_name, false);
            reportUnsaved();
        });
    };
    edits(m_name, &ProfileForm::name);
    edits(m_email, &ProfileForm::email);
    edits(m_document, &ProfileForm::document);
    edits(m_contact, &ProfileForm::contactPhone);
    edits(m_card, &ProfileForm::professionalCard);
    // activated is sent for the user's choice only. currentIndexChanged would also fire when
    // refresh sets the index, and would lead back into refresh.
    connect(m_profession, &QComboBox::activated, this,
        [this](int index) { professionChosen(m_profession->itemData(index).toString()); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { save(m_form.email); });
    return tab;
}

// Stores the chosen profession and moves the card row to match. The row has to be visible while it
// moves, so when it leaves, the change is handed to the transition, and when it enters, the change
// is made first. Going from one profession with a card to another runs the change alone and keeps
// the number typed.
void AccountView::professionChosen(const QString &value)
{
    const bool cardBefore = needsCard(m_form.profession);
    const auto change = [this, &value] {
        m_form.profession = value;
        // A profession without a card must not keep a number in the form: the row is hidden, and
        // the user could neither see it nor clear it.
        if (!needsCard(value))
            m_form.professionalCard.clear();
        refresh();
    };
    // The card's field comes down from the top edge fading in, and goes back up fading out, while the card's height
    // follows on its spring.
    const MotionTiming spring = MotionTiming::spring(0.35, 0.85);
    if (cardBefore && !needsCard(value)) {
        PictureTransition::leave(m_cardRow, PictureTransition::Kind::topEdge, spring, change);
        return;
    }
    change();
    if (!cardBefore && needsCard(value))
        PictureTransition::enter(m_cardRow, PictureTransition::Kind::topEdge, spring);
}

// Puts a profile from the platform into the form, with absent values as empty strings, and
// replaces the pending address. This overwrites what was typed, so loadProfile copies the typed
// values beforehand and puts them back.
void AccountView::apply(const Profile &profile)
{
    m_form.name = profile.name;
    m_form.email = profile.email.value_or(QString());
    m_pending = profile.pendingEmail;
    m_form.document = profile.document.value_or(QString());
    m_form.contactPhone = profile.contactPhone.value_or(QString());
    m_form.professionalCard = profile.professionalCard.value_or(QString());
    m_form.profession = profile.profession.value_or(QString());
    if (!needsCard(m_form.profession))
        m_form.professionalCard.clear();
    // The copy is taken after the card number has been cleared. Taken earlier, it would differ
    // from the form at once, and the page would report unsaved work that nobody had typed.
    m_applied = m_form;
    refresh();
}

void AccountView::reportUnsaved()
{
    // Profile changes typed and not saved are the user's work: quitting or signing out asks first.
    m_phone.setUnsavedWork(this, m_form != m_applied);
}

QCoro::Task<> AccountView::loadProfile(bool first)
{
    // Until the answer arrives the form shows the name and address the client already has. They go
    // into m_applied as well, so this filling does not count as the user's work.
    if (first) {
        const std::optional<PBXUser> &user = m_pbx.user.get();
        m_form.name = user ? user->name : QString();
        m_form.email = user ? user->email.value_or(QString()) : QString();
        m_applied = m_form;
        refresh();
    }

    // The page can be destroyed while the request is under way. After each co_await this pointer
    // has to be checked before a member is touched.
    const QPointer<AccountView> self(this);
    const QString scope = m_pbx.sessionScope();
    const Answered<Profile> reply = co_await replyOf(m_pbx.request<Profile>(QStringLiteral("/auth/profile")));
    // The load belongs to this page and its session: a late answer is dropped.
    if (!self || m_pbx.sessionScope() != scope)
        co_return;
    // Both copies are taken before apply, which overwrites m_form and m_applied together.
    if (reply.answer) {
        // Coming back: what the user typed and did not save stays over the platform's values.
        const ProfileForm typed = m_form;
        const ProfileForm shown = m_applied;
        apply(*reply.answer);
        // On the first load there is nothing typed to keep, since refresh leaves the profile tab
        // disabled until an answer or an error arrives.
        if (!first) {
            // A field counts as edited when it differs from what was last filled in. With "10"
            // filled in, "12" typed and "11" answered, the field stays "12" and m_applied holds
            // "11", so it is still unsaved. Had the user left "10" alone, the field would become
            // "11".
            const auto keep = [](QString &field, const QString &mine, const QString &before) {
                if (mine != before)
                    field = mine;
            };
            keep(m_form.name, typed.name, shown.name);
            keep(m_form.email, typed.email, shown.email);
            keep(m_form.document, typed.document, shown.document);
            keep(m_form.contactPhone, typed.contactPhone, shown.contactPhone);
            keep(m_form.profession, typed.profession, shown.profession);
            keep(m_form.professionalCard, typed.professionalCard, shown.professionalCard);
        }
        // A load that failed before is answered now.
        if (!m_loaded)
            m_profileError.clear();
        m_loaded = true;
    } else {
        m_profileError = reply.message();
    }
    // apply has already refreshed with the platform's values; this second pass shows the typed
    // ones put back over them and reports the unsaved state again.
    refresh();
}

QCoro::Task<> AccountView::save(QString target)
{
    // One request at a time: the flag is also set by cancelEmail, and both end by putting their
    // answer in the form.
    if (m_profileBusy)
        co_return;
    m_profileError.clear();
    m_profileNotice.clear();
    markInvalid(m_name, false);
    // A name of spaces only counts as empty. The check comes before the busy flag is set, so
    // returning here leaves nothing to undo.
    if (m_form.name.trimmed().isEmpty()) {
        m_profileError = QStringLiteral("Escribe tu nombre.");
        markInvalid(m_name, true);
        m_name->setFocus(Qt::OtherFocusReason);
        refresh();
        co_return;
    }
    m_profileBusy = true;
    refresh();

    const QPointer<AccountView> self(this);
    // Taken as a local reference because the client is still needed after the wait, when this
    // page, and m_pbx with it, may be gone.
    PBXClient &pbx = m_pbx;
    const QString scope = pbx.sessionScope();
    const Answered<Profile> reply = co_await replyOf(
        pbx.request<Profile>(QStringLiteral("/auth/profile"), QStringLiteral("PUT"), m_form.saveBody(target)));
    const std::optional<Profile> &answer = reply.answer;
    // Done before the check on the page: the saved name and address belong to the shared user even
    // if the page has closed. The session must be the one that sent the request, or one user's
    // data would be merged into another's.
    if (answer && pbx.sessionScope() == scope)
        pbx.mergeUser(answer->name, std::optional<std::optional<QString>>(std::in_place, answer->email), std::nullopt);
    if (!self)
        co_return;
    if (answer) {
        // apply refreshes without animation, so the notice is set after it; the notice then first
        // appears in the refresh(true) at the end.
        apply(*answer);
        // The notice about the link needs both a sent message and a pending address. In any other
        // case, such as a save that left the address alone, it only says that the data was stored.
        if (answer->emailSent.value_or(false) && answer->pendingEmail)
            m_profileNotice = QStringLiteral("Te enviamos un enlace a ") + answer->pendingEmail->email
                + QStringLiteral(". Tu correo cambia cuando lo confirmes.");
        else
            m_profileNotice = QStringLiteral("Datos guardados.");
    } else {
        m_profileError = reply.message();
    }
    m_profileBusy = false;
    refresh(true);
}

QCoro::Task<> AccountView::cancelEmail()
{
    // Sharing the flag with save disables "Guardar cambios", "Reenviar" and "Cancelar cambio"
    // together while the request runs.
    m_profileBusy = true;
    refresh();
    const QPointer<AccountView> self(this);
    const Answered<Profile> reply
        = co_await replyOf(m_pbx.request<Profile>(QStringLiteral("/auth/profile/email"), QStringLiteral("DELETE")));
    if (!self)
        co_return;
    if (reply.answer) {
        // The answer is a whole profile, so apply also takes over its pending address; when there
        // is none, refresh hides the box.
        apply(*reply.answer);
        m_profileNotice = QStringLiteral("Cambio de correo cancelado.");
    } else {
        m_profileError = reply.message();
    }
    m_profileBusy = false;
    refresh();
}

// ---- Photo ----

QWidget *AccountView::buildPhotoCard()
{
    auto *card = new AccountCard;
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    card->column()->addLayout(row);

    const std::optional<PBXUser> &user = m_pbx.user.get();
    auto *avatarBlock = new AvatarRing(card);
    avatarBlock->setFixedSize(94, 94);
    m_avatar = new UserAvatar(m_pbx, user ? user->name : QString(), 88, avatarBlock);
    m_avatar->move(3, 3);
    auto *shadow = new QGraphicsDropShadowEffect(m_avatar);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    m_avatar->setGraphicsEffect(shadow);
    m_camera = new CameraButton(avatarBlock);
    // Puts the 28-point button in the bottom right corner of the 94-point block: it starts at 66
    // and ends at 94.
    m_camera->move(94 - 28, 94 - 28);
    connect(m_camera, &QAbstractButton::clicked, this, &AccountView::pickPhoto);
    row->addWidget(avatarBlock, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    m_userName = plainLabel(QString(), 17, QFont::DemiBold, PBXTheme::ink, card);
    column->addWidget(m_userName);
    m_identity = plainLabel(QString(), 12, QFont::Normal, PBXTheme::muted, card);
    m_identity->setWordWrap(true);
    column->addWidget(m_identity);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_photoButton = new AccountTextButton(QStringLiteral("Subir foto"), 12, QFont::DemiBold, PBXTheme::ink, true, card);
    m_removePhoto = new AccountTextButton(QStringLiteral("Quitar"), 12, QFont::Medium, PBXTheme::muted, false, card);
    buttons->addWidget(m_photoButton);
    buttons->addWidget(m_removePhoto);
    buttons->addStretch(1);
    column->addLayout(buttons);
    auto *hint = plainLabel(QStringLiteral("JPG o PNG. Se recorta al centro y se reduce a 256 px."), 10, QFont::Normal,
        PBXTheme::dim, card);
    hint->setWordWrap(true);
    column->addWidget(hint);
    m_photoErrorLabel = plainLabel(QString(), 11, QFont::Normal, PBXTheme::accent, card);
    m_photoErrorLabel->setWordWrap(true);
    m_photoNoticeLabel = plainLabel(QString(), 11, QFont::Normal, PBXTheme::ok, card);
    column->addWidget(m_photoErrorLabel);
    column->addWidget(m_photoNoticeLabel);
    row->addLayout(column, 1);

    connect(m_photoButton, &QAbstractButton::clicked, this, &AccountView::pickPhoto);
    connect(m_removePhoto, &QAbstractButton::clicked, this, [this] { removePhoto(); });
    return card;
}

// Joins the parts that exist, so a missing one leaves no stray separator: a user with extension
// 101 and no company gives the role name followed by " · Ext. 101".
QString AccountView::identityLine(const std::optional<PBXUser> &user)
{
    if (!user)
        return {};
    QStringList parts{roleName(user)};
    if (!user->extension.isEmpty())
        parts << QStringLiteral("Ext. ") + user->extension;
    if (user->company)
        parts << user->company->name;
    return parts.join(QStringLiteral(" · "));
}

void AccountView::pickPhoto()
{
    // Both the camera and the text button lead here. While a photo request runs no second one may
    // start, as they share one flag and one pair of messages.
    if (m_photoBusy || !m_chooser)
        return;
    const QString path = m_chooser(this);
    if (!path.isEmpty())
        upload(path);
}

QCoro::Task<> AccountView::upload(QString path)
{
    m_photoError.clear();
    m_photoNotice.clear();
    m_photoBusy = true;
    refresh();
    const QPointer<AccountView> self(this);
    PBXClient &pbx = m_pbx;

    // A photo of tens of megapixels takes a good part of a second to decode: a worker does it, the window stays live.
    QFuture<PreparedPhoto> work = QtConcurrent::run(preparePhoto, path);
    const PreparedPhoto prepared = co_await work;
    if (!self)
        co_return;
    if (!prepared.error.isEmpty()) {
        m_photoError = prepared.error;
        m_photoBusy = false;
        refresh();
        co_return;
    }
    // Refers to the local result, which lives in the coroutine's frame and so outlasts the wait
    // for the upload.
    const avatarphoto::Photo &photo = prepared.photo;
    const QString scope = pbx.sessionScope();
    const Answered<AvatarAnswer> reply = co_await replyOf(pbx.request<AvatarAnswer>(
        QStringLiteral("/auth/avatar"), QStringLiteral("PUT"), avatarphoto::uploadBody(photo.jpeg)));
    if (reply.answer && pbx.sessionScope() == scope) {
        // The picture just prepared is shown as it is, without fetching it again. As with the
        // profile, this is done for the client even when the page is gone, but only in the session
        // that sent the upload.
        pbx.avatarImage.set(photo.image);
        // If the answer names no avatar, a random identifier takes its place, so the user still
        // counts as having a photo and refresh offers "Cambiar foto" and "Quitar".
        const QString token = reply.answer->avatar.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
        pbx.mergeUser(std::nullopt, std::nullopt, std::optional<std::optional<QString>>(std::in_place, token));
    }
    if (!self)
        co_return;
    if (reply.answer)
        m_photoNotice = QStringLiteral("Foto actualizada.");
    else
        m_photoError = reply.message();
    m_photoBusy = false;
    // Has to come before the transition, because it sets the label's text and makes it visible.
    refresh();
    // The upload's answer fades in (a picture that could not be prepared, and the removal's outcome, do not).
    PictureTransition::enter(
        reply.answer ? m_photoNoticeLabel : m_photoErrorLabel, PictureTransition::Kind::fade, standardMotion);
}

QCoro::Task<> AccountView::removePhoto()
{
    m_photoBusy = true;
    m_photoError.clear();
    m_photoNotice.clear();
    refresh();
    const QPointer<AccountView> self(this);
    PBXClient &pbx = m_pbx;
    const QString scope = pbx.sessionScope();
    const Answered<AvatarAnswer> reply
        = co_await replyOf(pbx.request<AvatarAnswer>(QStringLiteral("/auth/avatar"), QStringLiteral("DELETE")));
    if (reply.answer && pbx.sessionScope() == scope) {
        // Here the outer optional is set and the inner one is empty, which passes on "no avatar";
        // a plain nullopt, as for the name and the address, passes nothing.
        pbx.mergeUser(std::nullopt, std::nullopt, std::optional<std::optional<QString>>(std::in_place, std::nullopt));
        // An empty image goes with the removed avatar, so the old picture does not stay in the
        // client.
        pbx.avatarImage.set(QImage());
    }
    if (!self)
        co_return;
    if (reply.answer)
        m_photoNotice = QStringLiteral("Foto quitada.");
    else
        m_photoError = reply.message();
    m_photoBusy = false;
    refresh();
}

// ---- Web password ----

QWidget *AccountView::buildPasswordTab()
{
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *intro = plainLabel(QStringLiteral("Tu contraseña web es independiente de la contraseña SIP del teléfono. Al "
                                            "cambiarla se cierran tus otras sesiones."),
        12, QFont::Normal, PBXTheme::muted, tab);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto *card = new AccountCard(QString(), tab);
    card->setMaximumWidth(420);
    m_current = new AccountSecretField(card);
    m_next = new AccountSecretField(card);
    m_confirmation = new AccountSecretField(card);
    card->column()->addWidget(accountField(QStringLiteral("Contraseña actual"), QString(), m_current, card));
    card->column()->addWidget(
        accountField(QStringLiteral("Nueva contraseña"), QStringLiteral("mínimo 12 caracteres"), m_next, card));
    card->column()->addWidget(
        accountField(QStringLiteral("Confirmar nueva contraseña"), QString(), m_confirmation, card));
    m_passwordErrorLine = new AccountNotice(AccountNotice::Kind::error, card);
    m_passwordOKLine = new AccountNotice(AccountNotice::Kind::success, card);
    m_keychainLine = new AccountNotice(AccountNotice::Kind::warning, card);
    card->column()->addWidget(m_passwordErrorLine);
    card->column()->addWidget(m_passwordOKLine);
    card->column()->addWidget(m_keychainLine);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    m_passwordButton = new AccountButton(QStringLiteral("Cambiar contraseña"), card);
    buttonRow->addWidget(m_passwordButton);
    card->column()->addLayout(buttonRow);
    column->addWidget(card);
    column->addStretch(1);

    for (AccountSecretField *field : {m_current, m_next, m_confirmation}) {
        // textChanged rather than textEdited: the button depends on the fields being filled, and
        // that also changes when the code empties them after a success.
        connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
        // A mark stays only until the marked text is changed.
        connect(field, &QLineEdit::textEdited, this, [field] { markInvalid(field, false); });
    }
    connect(m_passwordButton, &QAbstractButton::clicked, this, [this] { changePassword(); });
    submitOnReturn({m_current, m_next, m_confirmation}, m_passwordButton);
    return tab;
}

bool AccountView::passwordsMatch(const QString &next, const QString &confirmation)
{
    // Canonically equivalent texts (precomposed or decomposed accents) are the same password to the user.
    return next.normalized(QString::NormalizationForm_C) == confirmation.normalized(QString::NormalizationForm_C);
}

// Returns the sentence for the first problem found, or an empty string. A mismatch is reported
// before the length, and changePassword relies on that order when it picks the field to mark.
QString AccountView::passwordProblem(const QString &next, const QString &confirmation)
{
    if (!passwordsMatch(next, confirmation))
        return QStringLiteral("Las contraseñas nuevas no coinciden.");
    // The platform's limits are in UTF-8 bytes of the text as typed, so that is what is counted.
    const qsizetype bytes = next.toUtf8().size();
    if (bytes < 12 || bytes > 72)
        return QStringLiteral("La nueva contraseña debe tener entre 12 y 72 bytes.");
    return {};
}

QString AccountView::keychainFailureText()
{
    return QStringLiteral("No se pudo actualizar la contraseña recordada en el llavero del sistema. La próxima vez "
                          "inicia sesión con tu nueva contraseña.");
}

// Replaces the stored password after a change. It works from the client and the stored preferences
// alone, so it can still run when the page has gone. It leaves the keychain untouched when login
// is not remembered, nobody is signed in, or no username is stored for this server.
AccountView::KeychainUpdate AccountView::updateRememberedPassword(PBXClient &pbx, const QString &next)
{
    if (!PhoneModel::rememberLogin() || !pbx.user.get())
        return KeychainUpdate::untouched;
    const sessionprefs::Accounts accounts = sessionprefs::lastAccounts();
    const auto entry = accounts.constFind(pbx.baseURL.get());
    if (entry == accounts.constEnd() || !entry->contains(QStringLiteral("username")))
        return KeychainUpdate::untouched;
    // The entry is identified by server, company and username together, so all three have to match
    // for the right password to be replaced.
    const QString account
        = SecureStore::webAccount(pbx.baseURL.get(), pbx.companySlug.get(), entry->value(QStringLiteral("username")));
    try {
        SecureStore::save(next, account);
        return KeychainUpdate::updated;
    } catch (const PhoneError &) {
        // The old password would fail the next automatic sign-in: better no remembered password at all.
        SecureStore::remove(account);
        return KeychainUpdate::failed;
    }
}

QCoro::Task<> AccountView::changePassword()
{
    m_passwordError.clear();
    m_passwordOK = false;
    m_keychainWarning.clear();
    // A copy in the coroutine's frame: the keychain update needs the new password after the wait,
    // when the field may no longer exist.
    const QString next = m_next->text();
    const QString problem = passwordProblem(next, m_confirmation->text());
    markInvalid(m_next, false);
    markInvalid(m_confirmation, false);
    if (!problem.isEmpty()) {
        m_passwordError = problem;
        // Matching texts mean that the length was the problem, so the new password is marked;
        // otherwise it is the confirmation.
        AccountSecretField *field = passwordsMatch(next, m_confirmation->text()) ? m_next : m_confirmation;
        markInvalid(field, true);
        field->setFocus(Qt::OtherFocusReason);
        refresh();
        co_return;
    }
    m_passwordBusy = true;
    refresh();

    const QPointer<AccountView> self(this);
    PBXClient &pbx = m_pbx;
    QByteArray body
        = json::Writer().add("currentPassword", m_current->text()).add("newPassword", next).value().serialize();
    const Answered<EmptyResponse> reply = co_await replyOf(
        pbx.request<EmptyResponse>(QStringLiteral("/auth/password"), QStringLiteral("PUT"), std::move(body)));
    const bool changed = reply.answer.has_value();
    // Comes before the check on the page, because the password has changed whether or not the page
    // is still open. A rejected change leaves the remembered one as it was.
    const KeychainUpdate stored = changed ? updateRememberedPassword(pbx, next) : KeychainUpdate::untouched;
    if (!self)
        co_return;
    if (changed) {
        // The fields are emptied only after a success; after a failure the texts stay for another
        // try.
        m_current->clearSecret();
        m_next->clearSecret();
        m_confirmation->clearSecret();
        // Set after the fields are cleared, so a refresh caused by the clearing does not show the
        // notice yet; the animated one below does.
        m_passwordOK = true;
        if (stored == KeychainUpdate::failed)
            m_keychainWarning = keychainFailureText();
    } else {
        m_passwordError = reply.message();
    }
    m_passwordBusy = false;
    refresh(true);
}

// ---- Drawing ----

void AccountView::refresh(bool animated)
{
    // Every change of the form made by code ends in a refresh, so reporting here keeps the phone
    // model's unsaved state in step with it.
    reportUnsaved();
    const std::optional<PBXUser> &user = m_pbx.user.get();
    const bool hasAvatar = user && user->avatar && !user->avatar->isEmpty();

    // Profile tab: inert while the first answer is awaited.
    m_profileTab->setEnabled(m_loaded || !m_profileError.isEmpty());
    setTextKeepingCursor(m_name, m_form.name);
    setTextKeepingCursor(m_email, m_form.email);
    setTextKeepingCursor(m_document, m_form.document);
    setTextKeepingCursor(m_contact, m_form.contactPhone);
    setTextKeepingCursor(m_card, m_form.professionalCard);
    // A profession missing from the list gives -1, which shows the box with nothing selected while
    // m_form keeps the value.
    const int professionIndex = m_profession->findData(m_form.profession);
    m_profession->setCurrentIndex(professionIndex);
    m_cardRow->setVisible(needsCard(m_form.profession));
    m_pendingBox->setVisible(m_pending.has_value());
    if (m_pending)
        m_pendingText->setText(pendingEmailMarkdown(m_pending->email, ColombiaTime::display(m_pending->expiresAt)));
    m_resend->setEnabled(!m_profileBusy);
    m_cancelEmail->setEnabled(!m_profileBusy);
    m_profileErrorLine->setMessage(m_profileError, animated);
    m_profileNoticeLine->setMessage(m_profileNotice, animated);
    m_save->setText(m_profileBusy ? QStringLiteral("Guardando…") : QStringLiteral("Guardar cambios"));
    // Without a loaded profile the form holds at most the name and address from the client, and
    // saving it would send the other fields empty.
    m_save->setEnabled(!m_profileBusy && m_loaded);
    // The label's length changes with the busy state, so the layout has to ask for the button's
    // size again.
    m_save->updateGeometry();

    // Photo card.
    m_avatar->setName(user ? user->name : QString());
    m_userName->setText(user ? user->name : QString());
    m_identity->setText(identityLine(user));
    m_camera->setEnabled(!m_photoBusy);
    m_photoButton->setEnabled(!m_photoBusy);
    m_removePhoto->setEnabled(!m_photoBusy);
    m_photoButton->setText(m_photoBusy ? QStringLiteral("Subiendo…")
                                       : (hasAvatar ? QStringLiteral("Cambiar foto") : QStringLiteral("Subir foto")));
    m_photoButton->updateGeometry();
    // Removing is offered only when the user has a photo; the same test chooses between "Cambiar
    // foto" and "Subir foto" above.
    m_removePhoto->setVisible(hasAvatar);
    m_photoErrorLabel->setText(m_photoError);
    m_photoErrorLabel->setVisible(!m_photoError.isEmpty());
    m_photoNoticeLabel->setText(m_photoNotice);
    m_photoNoticeLabel->setVisible(!m_photoNotice.isEmpty());

    // Password tab.
    m_passwordErrorLine->setMessage(m_passwordError, animated);
    // The flag says whether the notice is due, and an empty message stands for none;
    // changePassword resets it at the start of each try.
    m_passwordOKLine->setMessage(m_passwordOK ? passwordChangedText : QString(), animated);
    m_keychainLine->setMessage(m_keychainWarning, animated);
    m_passwordButton->setText(m_passwordBusy ? QStringLiteral("Guardando…") : QStringLiteral("Cambiar contraseña"));
    m_passwordButton->updateGeometry();
    // An empty confirmation does not block the button: passwordProblem then reports the mismatch
    // and changePassword marks the field.
    m_passwordButton->setEnabled(!m_passwordBusy && !m_current->text().isEmpty() && !m_next->text().isEmpty());
}

} // namespace tarnel
