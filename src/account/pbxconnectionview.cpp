/*
 * Builds one scrolling column that holds an instance picker, a lock notice, a signed-out panel, a
 * signed-in panel and an error line, and lets refresh() decide which of them show and react. State
 * flows one way: edits go into the m_ fields, actions go to the phone model, and refresh() copies
 * the fields and both models back into the widgets. Showing the page, or a real change of the
 * client's base URL, runs restoreAccount(), which reloads the remembered account for that server.
 * Waiting coroutines check that the page still exists before they touch it.
 */
#include "account/pbxconnectionview.h"

#include "account/accountkit.h"
#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/themedlabel.h"
#include "common/detach.h"
#include "phone/phonemodel.h"
#include "phone/securestore.h"
#include "phone/sessionpreferences.h"
#include "platform/pbxclient.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// The padlock or, when `granted`, the ticked circle, in the colour of the text beside it.
class AccessIcon : public QWidget {
public:
    explicit AccessIcon(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(16, 16);
        // The colour is resolved at paint time, so a repaint is all a theme change needs.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void setGranted(bool granted)
    {
        m_granted = granted;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        glyph::paint(painter, m_granted ? QStringLiteral("checkmark.circle") : QStringLiteral("lock"), QRectF(rect()),
            (m_granted ? PBXTheme::ink : PBXTheme::muted).resolve());
    }

private:
    // Starts as the padlock. The icon in the lock notice is never told otherwise, while those in
    // the permission rows are set by refresh().
    bool m_granted = false;
};

QLabel *textLine(const QString &text, qreal size, QFont::Weight weight, const ThemeColor &colour, QWidget *parent)
{
    auto *label = plainLabel(text, size, weight, colour, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the widgets first, then connects the models, and refreshes last, because refresh() uses
// nearly every widget. The remembered account is not loaded here: until the first showing runs
// restoreAccount(), the user name, company and server are empty.
PBXConnectionView::PBXConnectionView(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_openBrowser([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    scrollByItsControls(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always there keeps the usable width constant, so the column does not shift
    // sideways when refresh() swaps a short panel for a tall one.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);
    auto *content = new QWidget;
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(36, 36, 36, 36);
    auto *columnHost = new QWidget(content);
    // The column has a stretch of 100 against 1 on each side, so it takes nearly all the width
    // until it reaches 580, and what is left is split evenly. With 1000 pixels of content, the
    // margins leave 928 and each side gets (928 - 580) / 2 = 174.
    columnHost->setMaximumWidth(580);
    centring->addStretch(1);
    centring->addWidget(columnHost, 100);
    centring->addStretch(1);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    m_scroll->setWidget(content);

    // 1. Instance.
    m_instanceSection = new QWidget(columnHost);
    auto *instanceForm = new QFormLayout(m_instanceSection);
    instanceForm->setContentsMargins(0, 0, 0, 0);
    m_instanceMenu = new QComboBox(m_instanceSection);
    // The instance's number travels as item data: the activated handler turns it back into a
    // PBXInstance, and refresh() finds the entry by it. Neither depends on the position in the
    // menu.
    for (const PBXInstance instance : PBXInstance::allCases())
        m_instanceMenu->addItem(instance.title(), int(instance.value()));
    instanceForm->addRow(QStringLiteral("Instancia"), m_instanceMenu);
    m_serverRow = new QWidget(m_instanceSection);
    auto *serverLayout = new QHBoxLayout(m_serverRow);
    serverLayout->setContentsMargins(0, 0, 0, 0);
    m_serverField = new QLineEdit(m_serverRow);
    m_serverField->setPlaceholderText(QStringLiteral("https://pbx.tuempresa.com"));
    m_applyServer = new QPushButton(QStringLiteral("Aplicar servidor"), m_serverRow);
    serverLayout->addWidget(m_serverField, 1);
    serverLayout->addWidget(m_applyServer);
    instanceForm->addRow(QStringLiteral("Servidor HTTPS"), m_serverRow);
    m_serverLabel = new QLabel(m_instanceSection);
    m_serverLabel->setTextFormat(Qt::PlainText);
    m_serverLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    instanceForm->addRow(QStringLiteral("Servidor"), m_serverLabel);
    column->addWidget(m_instanceSection);
    // QComboBox::activated reports only the user's own choice, so refresh() can set the current
    // index without starting a server change.
    connect(m_instanceMenu, &QComboBox::activated, this,
        [this](int index) { chooseInstance(PBXInstance(PBXInstance::Case(m_instanceMenu->itemData(index).toInt()))); });
    // textEdited stays silent on setText(), so restoreAccount() can fill the field without coming
    // back through here.
    connect(m_serverField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_server = text;
        refresh();
    });
    connect(m_applyServer, &QPushButton::clicked, this, &PBXConnectionView::applyServer);
    submitOnReturn({m_serverField}, m_applyServer);

    // 2. Lock notice.
    m_lockNotice = new QWidget(columnHost);
    auto *lockRow = new QHBoxLayout(m_lockNotice);
    lockRow->setContentsMargins(0, 0, 0, 0);
    lockRow->setSpacing(6);
    lockRow->addWidget(new AccessIcon(m_lockNotice), 0, Qt::AlignTop);
    m_lockText = textLine(QString(), 11, QFont::Normal, PBXTheme::muted, m_lockNotice);
    lockRow->addWidget(m_lockText, 1);
    column->addWidget(m_lockNotice);

    // 3. Signed out.
    m_signedOut = new QWidget(columnHost);
    auto *out = new QVBoxLayout(m_signedOut);
    out->setContentsMargins(0, 0, 0, 0);
    out->setSpacing(14);
    out->addWidget(
        textLine(QStringLiteral("Tu operación, junto a la llamada"), 22, QFont::DemiBold, PBXTheme::ink, m_signedOut));
    out->addWidget(textLine(QStringLiteral("Inicia sesión en la instancia de tu empresa. Tus permisos habilitan los "
                                           "formularios, las agendas y las estadísticas disponibles."),
        13, QFont::Normal, PBXTheme::muted, m_signedOut));
    m_form = new QWidget(m_signedOut);
    auto *form = new QFormLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    m_companyStack = new QStackedWidget(m_form);
    m_companyMenu = new QComboBox(m_companyStack);
    m_companyField = new QLineEdit(m_companyStack);
    // The text field is added first and is therefore the page shown until refreshCompanies() picks
    // one according to whether there is a list.
    m_companyStack->addWidget(m_companyField);
    m_companyStack->addWidget(m_companyMenu);
    m_companyStack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->addRow(QStringLiteral("Empresa"), m_companyStack);
    m_userField = new QLineEdit(m_form);
    form->addRow(QStringLiteral("Usuario o correo"), m_userField);
    m_passwordField = new AccountSecretField(m_form);
    m_passwordField->setFramed();
    form->addRow(QStringLiteral("Contraseña de PBX"), m_passwordField);
    out->addWidget(m_form);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_keychain = new QPushButton(QStringLiteral("Usar contraseña del llavero del sistema"), m_signedOut);
    setGlyphIcon(m_keychain, QStringLiteral("key"), PBXTheme::ink, 13);
    m_signIn = new AccountButton(QStringLiteral("Iniciar sesión"), m_signedOut);
    buttons->addWidget(m_keychain);
    buttons->addStretch(1);
    buttons->addWidget(m_signIn);
    out->addLayout(buttons);
    out->addWidget(textLine(QStringLiteral("Puedes configurar una cuenta SIP de otro operador desde Ajustes."), 12,
        QFont::Normal, PBXTheme::muted, m_signedOut));
    column->addWidget(m_signedOut);
    connect(m_userField, &QLineEdit::textEdited, this, &PBXConnectionView::setUsername);
    connect(m_companyField, &QLineEdit::textEdited, this, &PBXConnectionView::setCompany);
    connect(m_companyMenu, &QComboBox::activated, this,
        [this](int index) { setCompany(m_companyMenu->itemData(index).toString()); });
    // Unlike the other fields this one listens to textChanged, which also reports changes made by
    // code. Clearing the password or filling it from the keychain must update the sign-in button
    // just as typing does.
    connect(m_passwordField, &QLineEdit::textChanged, this, &PBXConnectionView::refresh);
    connect(m_keychain, &QPushButton::clicked, this, &PBXConnectionView::useStoredPassword);
    connect(m_signIn, &QAbstractButton::clicked, this, [this] { signIn(); });
    submitOnReturn({m_companyField, m_userField, m_passwordField}, m_signIn);

    // 4. Signed in.
    m_signedIn = new QWidget(columnHost);
    auto *in = new QVBoxLayout(m_signedIn);
    in->setContentsMargins(0, 0, 0, 0);
    in->setSpacing(14);
    m_name = textLine(QString(), 22, QFont::DemiBold, PBXTheme::ink, m_signedIn);
    in->addWidget(m_name);
    m_companyLine = textLine(QString(), 13, QFont::Normal, PBXTheme::muted, m_signedIn);
    in->addWidget(m_companyLine);
    m_demo = new QWidget(m_signedIn);
    auto *demoRow = new QHBoxLayout(m_demo);
    demoRow->setContentsMargins(0, 0, 0, 0);
    demoRow->setSpacing(6);
    demoRow->addWidget(new GlyphView(QStringLiteral("info.circle"), 13, QFont::Normal, PBXTheme::warn, m_demo));
    demoRow->addWidget(textLine(QStringLiteral("Empresa de demostración: sus datos no son actividad de producción"), 12,
                           QFont::Normal, PBXTheme::warn, m_demo),
        1);
    in->addWidget(m_demo);
    auto *access = new QGroupBox(QStringLiteral("Accesos de tu sesión"), m_signedIn);
    auto *accessColumn = new QVBoxLayout(access);
    accessColumn->setContentsMargins(12, 12, 12, 12);
    accessColumn->setSpacing(12);
    for (const QString &title :
        {QStringLiteral("Telefonía"), QStringLiteral("Formularios y borradores"), QStringLiteral("Citas y agendas"),
            QStringLiteral("Administrar agendas"), QStringLiteral("Estadísticas")}) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *icon = new AccessIcon(access);
        auto *label = textLine(title, 13, QFont::Normal, PBXTheme::ink, access);
        row->addWidget(icon);
        row->addWidget(label, 1);
        accessColumn->addLayout(row);
        // The order of these rows is a contract with refresh(), which pairs them with
        // m_permissions by index and casts them back to ThemedLabel and AccessIcon. A new right
        // needs an entry at the same position in both lists. One missing here would make the index
        // there run out of range.
        m_permissionRows.append({label, icon});
    }
    in->addWidget(access);
    m_import = new QPushButton(QStringLiteral("Importar mi cuenta SIP"), m_signedIn);
    m_import->setDefault(true);
    // The prominent button's face is ink; its title and symbol take the background's colour.
    setGlyphIcon(m_import, QStringLiteral("arrow.down.to.line"), PBXTheme::background, 13);
    in->addWidget(m_import, 0, Qt::AlignLeft);
    auto *sessionButtons = new QHBoxLayout;
    m_browser = new QPushButton(QStringLiteral("Abrir PBX en el navegador"), m_signedIn);
    setGlyphIcon(m_browser, QStringLiteral("arrow.up.right.square"), PBXTheme::ink, 13);
    m_signOut = new QPushButton(QStringLiteral("Cerrar sesión"), m_signedIn);
    sessionButtons->addWidget(m_browser);
    sessionButtons->addWidget(m_signOut);
    sessionButtons->addStretch(1);
    in->addLayout(sessionButtons);
    column->addWidget(m_signedIn);
    connect(m_import, &QPushButton::clicked, this, &PBXConnectionView::importLine);
    connect(m_browser, &QPushButton::clicked, this, &PBXConnectionView::openInBrowser);
    connect(m_signOut, &QPushButton::clicked, this, &PBXConnectionView::signOut);

    // 5. Error line.
    m_error = new QLabel(columnHost);
    // Plain text shows any markup in a message literally instead of rendering it.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setFont(PBXTheme::font(12));
    column->addWidget(m_error);
    column->addStretch(1);

    // Remembers the address the page was built with, so that a notification carrying the same
    // address does nothing. Without the comparison it would run restoreAccount() and throw away a
    // half-typed user name and password.
    m_seenBaseURL = m_pbx.baseURL.get();
    m_pbx.baseURL.subscribe(this, [this] {
        if (m_pbx.baseURL.get() == m_seenBaseURL)
            return;
        m_seenBaseURL = m_pbx.baseURL.get();
        restoreAccount();
    });
    m_pbx.companies.subscribe(this, [this] { refreshCompanies(); });
    // From here on a change in either model leads to refresh(), which is why the actions below do
    // not update the widgets after calling the phone model.
    m_refresh.follow(m_pbx.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(m_phone.anyChange(), &ChangeNotifier::changed);
    refreshCompanies();
    refresh();
}

// Moves the content out of the scroll area and into its place in the page's layout. A second call
// finds m_scroll null and does nothing.
void PBXConnectionView::setEmbedded()
{
    if (!m_scroll)
        return;
    // takeWidget() hands the content over to the caller. It has to come before the delete below,
    // as a scroll area destroys the widget it still holds.
    QWidget *content = m_scroll->takeWidget();
    // The layout hands back the scroll area's item, which is ours to free.
    delete layout()->replaceWidget(m_scroll, content);
    // Replacing the widget in the layout leaves the scroll area a child of the page, so it would
    // linger there if it were not deleted.
    delete m_scroll;
    m_scroll = nullptr;
}

QString PBXConnectionView::password() const
{
    return m_passwordField->text();
}

bool PBXConnectionView::occupied() const
{
    return m_phone.inCall() || m_phone.formDirty() || m_phone.workspaceDirty() || m_pbx.busy();
}

// With the line engine running but nothing else going on, locked() is true and occupied() is
// false: the instance picker, the import and the sign-out are disabled, yet the sign-in form stays
// usable.
bool PBXConnectionView::locked() const
{
    return m_phone.engineRunning() || occupied();
}

void PBXConnectionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from minimised shows its pages again by itself: the page never left, and what the user
    // typed stays.
    if (event->spontaneous())
        return;
    // Gives this showing its own number before appear() notes it. If showing makes it 1 and hiding
    // makes it 2, a company list that arrives late compares 1 with 2 and is not applied by that
    // task.
    ++m_showing;
    appear();
}

void PBXConnectionView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    ++m_showing;
}

// Reloads the account at once, then asks for the companies only when nobody is signed in, since
// the list serves the sign-in form alone.
QCoro::Task<> PBXConnectionView::appear()
{
    restoreAccount();
    if (m_pbx.user.get())
        co_return;
    const QPointer<PBXConnectionView> self(this);
    const int showing = m_showing;
    // The client stores the list itself; the page only stops caring once it has left the screen.
    co_await m_pbx.loadCompanies();
    // The pointer must be tested first: m_showing is a member and cannot be read once the page has
    // been destroyed during the wait.
    if (!self || m_showing != showing)
        co_return;
    refreshCompanies();
}

// Resets the form to what is remembered for the current server. The setText() calls do not raise
// textEdited, so setUsername() and setCompany() do not run, and the closing refreshes bring the
// menu and the buttons into line.
void PBXConnectionView::restoreAccount()
{
    m_passwordField->clearSecret();
    m_server = m_pbx.baseURL.get();
    m_instance = PBXInstance::matching(m_pbx.baseURL.get());
    // Kept in a local because `entry` points into it and is read several times below.
    const sessionprefs::Accounts accounts = sessionprefs::lastAccounts();
    const auto entry = accounts.constFind(m_pbx.baseURL.get());
    const bool found = entry != accounts.constEnd();
    m_username = found ? entry->value(QStringLiteral("username")) : QString();
    // A remembered company wins even when it is empty, which stands for automatic detection. The
    // instance's own company is used only if there is no entry for this server or the entry has no
    // company key.
    m_company = found && entry->contains(QStringLiteral("company")) ? entry->value(QStringLiteral("company"))
                                                                    : m_instance.company();
    m_serverField->setText(m_server);
    m_userField->setText(m_username);
    m_companyField->setText(m_company);
    refreshCompanies();
    refresh();
}

void PBXConnectionView::setUsername(const QString &text)
{
    m_username = text;
    m_passwordField->clearSecret();
    refresh();
}

// Serves both the text field and the menu. A choice in the menu is copied into the hidden field,
// so the two agree if the list later becomes empty. While the user types, the texts are already
// equal and the cursor is left alone.
void PBXConnectionView::setCompany(const QString &text)
{
    m_company = text;
    if (m_companyField->text() != text)
        m_companyField->setText(text);
    m_passwordField->clearSecret();
    refresh();
}

// Choosing the custom instance only reveals the server row, and nothing is switched until
// applyServer(). For a built-in one the switch runs in the background, and the subscription to
// baseURL reloads the account once the address has changed.
void PBXConnectionView::chooseInstance(PBXInstance instance)
{
    m_instance = instance;
    refresh();
    if (instance == PBXInstance::custom || instance.origin() == m_pbx.baseURL.get())
        return;
    detach(m_phone.selectPBXServer(instance.origin()));
}

void PBXConnectionView::applyServer()
{
    detach(m_phone.selectPBXServer(m_server));
}

// Looks up the password under the server's origin, the company and the user name together, so the
// same user in two companies has two separate entries. It only fills the field: signing in remains
// a step of its own.
void PBXConnectionView::useStoredPassword()
{
    QUrl origin;
    try {
        origin = PBXClient::validatedBase(m_pbx.baseURL.get());
    } catch (const PhoneError &e) {
        // The client's error is what refresh() shows at the foot of the page, so messages raised
        // here appear in the same place as those of the client.
        m_pbx.error.set(e.message());
        return;
    }
    const QString account = SecureStore::webAccount(PBXClient::originText(origin), m_company, m_username);
    if (const std::optional<QString> stored = SecureStore::read(account)) {
        m_passwordField->setSecret(*stored);
        // Removes an earlier message, such as that of a failed lookup, which no longer applies.
        m_pbx.error.set(QString());
    } else {
        m_pbx.error.set(QStringLiteral("No hay una contraseña guardada para esta cuenta y empresa en este equipo."));
    }
}

QCoro::Task<> PBXConnectionView::signIn()
{
    // The login may outlast the page, so the page is watched and its field is touched afterwards
    // only if it still exists.
    const QPointer<PBXConnectionView> self(this);
    co_await m_phone.loginPBX(m_username, m_passwordField->text(), m_company, false);
    if (self)
        m_passwordField->clearSecret();
}

void PBXConnectionView::importLine()
{
    detach(m_phone.importPBX());
}

// An address that fails validation opens nothing and shows no message.
void PBXConnectionView::openInBrowser()
{
    try {
        m_openBrowser(PBXClient::validatedBase(m_pbx.baseURL.get()));
    } catch (const PhoneError &) {
    }
}

void PBXConnectionView::signOut()
{
    detach(m_phone.logoutPBX());
}

// The list is empty while nobody is signed in, as refresh() clears it and fills it again only for
// a user.
QList<std::pair<QString, bool>> PBXConnectionView::permissions() const
{
    return m_permissions;
}

// Rebuilds the menu from the client's list. Clearing and filling it does not emit activated, so
// m_company survives the rebuild and is then used to find the selection.
void PBXConnectionView::refreshCompanies()
{
    const QList<PBXCompanyOption> &companies = m_pbx.companies.get();
    m_companyMenu->clear();
    // The empty value makes this entry the one selected when m_company is empty.
    m_companyMenu->addItem(QStringLiteral("Detectar automáticamente"), QString());
    for (const PBXCompanyOption &option : companies)
        m_companyMenu->addItem(option.name, option.slug);
    // A remembered company missing from the list selects nothing and is still sent as it is.
    m_companyMenu->setCurrentIndex(m_companyMenu->findData(m_company));
    // Without a list the company is typed by hand. The cast gives both branches of the conditional
    // a common pointer type.
    m_companyStack->setCurrentWidget(companies.isEmpty() ? static_cast<QWidget *>(m_companyField) : m_companyMenu);
}

// Derives the widgets' state afresh from the fields and the models, so it can run at any time and
// any number of times. It must not raise the signals that stand for user input, or it would call
// itself through setUsername() and setCompany().
void PBXConnectionView::refresh()
{
    const std::optional<PBXUser> &user = m_pbx.user.get();
    const bool isLocked = locked();
    const bool isOccupied = occupied();

    m_instanceSection->setVisible(!user);
    m_instanceSection->setEnabled(!isLocked);
    m_instanceMenu->setCurrentIndex(m_instanceMenu->findData(int(m_instance.value())));
    const bool custom = m_instance == PBXInstance::custom;
    m_serverRow->setVisible(custom);
    // setRowVisible() takes the row's caption along with its widget. Either the editable address
    // or the fixed one is shown, never both.
    if (auto *form = qobject_cast<QFormLayout *>(m_instanceSection->layout())) {
        form->setRowVisible(m_serverRow, custom);
        form->setRowVisible(m_serverLabel, !custom);
    }
    m_applyServer->setEnabled(m_server != m_pbx.baseURL.get());
    m_serverLabel->setText(m_pbx.baseURL.get());

    m_lockNotice->setVisible(!user && isLocked);
    // The running engine is named first because signing in is still possible then, as the text
    // says. The text is set even while the notice is hidden, since the tooltips below reuse it.
    m_lockText->setText(m_phone.engineRunning()
            ? QStringLiteral("Desconecta la línea para cambiar de instancia. Puedes iniciar sesión en este espacio sin "
                             "interrumpirla.")
            : QStringLiteral("Guarda los cambios antes de cambiar de instancia o cuenta."));

    m_signedOut->setVisible(!user);
    // Follows occupied() and not locked(), so that a running line does not prevent signing in.
    m_form->setEnabled(!isOccupied);
    // Writing the same text again would move the cursor to the end while the user edits in the
    // middle.
    if (m_userField->text() != m_username)
        m_userField->setText(m_username);
    m_keychain->setEnabled(!m_username.isEmpty() && !isOccupied);
    m_signIn->setText(m_pbx.busy() ? QStringLiteral("Conectando…") : QStringLiteral("Iniciar sesión"));
    // The busy text has another width, so the layout is asked to measure the button again.
    m_signIn->updateGeometry();
    // An empty company does not block the sign-in: it is passed on as it is.
    m_signIn->setEnabled(!isOccupied && !m_username.isEmpty() && !m_passwordField->text().isEmpty());

    m_signedIn->setVisible(user.has_value());
    m_permissions.clear();
    if (user) {
        m_name->setText(user->name);
        // A user without a company is shown under the fixed name, for example "Tarnel · Extensión
        // 204".
        m_companyLine->setText((user->company ? user->company->name : QStringLiteral("Tarnel"))
            + QStringLiteral(" · Extensión ") + user->extension);
        m_demo->setVisible(m_pbx.isDemo());
        m_permissions = {{QStringLiteral("Telefonía"), user->can(QStringLiteral("phone.use"))},
            {QStringLiteral("Formularios y borradores"), m_pbx.formsAllowed()},
            {QStringLiteral("Citas y agendas"), m_pbx.appointmentsAllowed()},
            {QStringLiteral("Administrar agendas"), m_pbx.appointmentsManageAllowed()},
            {QStringLiteral("Estadísticas"), user->can(QStringLiteral("reports.read"))}};
        // Entry i belongs to row i built in the constructor. Granted rows get the ink colour and
        // the ticked circle, the others the muted colour and the padlock.
        for (qsizetype i = 0; i < m_permissions.size(); ++i) {
            auto *label = static_cast<ThemedLabel *>(m_permissionRows.at(i).first);
            label->setColor(m_permissions.at(i).second ? PBXTheme::ink : PBXTheme::muted);
            static_cast<AccessIcon *>(m_permissionRows.at(i).second)->setGranted(m_permissions.at(i).second);
        }
        // Importing needs both the right to read the SIP account and an extension, and with either
        // missing the button is hidden rather than disabled.
        m_import->setVisible(user->can(QStringLiteral("sip.read")) && !user->extension.isEmpty());
        m_import->setEnabled(!isLocked);
        m_signOut->setEnabled(!isLocked);
        // A disabled button says why.
        const QString reason = isLocked ? m_lockText->text() : QString();
        m_import->setToolTip(reason);
        m_signOut->setToolTip(reason);
    }

    const QString error = m_pbx.error.get();
    m_error->setVisible(!error.isEmpty());
    m_error->setText(error);
    // Starts from the label's present palette so that only the text colour is replaced. The red is
    // fixed and does not follow the theme.
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    m_error->setPalette(p);
}

} // namespace tarnel
