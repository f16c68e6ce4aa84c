/*
 * Shows who is signed in, the state of the phone line and the actions on both, in an expanded and
 * a collapsed arrangement. The constructor builds every widget once; after that any change in the
 * phone, account or window state leads to refresh(), which reads the current values and writes
 * them into the widgets. refresh() calls arrange() for the arrangement, and static functions turn
 * the state into names, texts and colours. Clicks write to the shared state or start a sign-out
 * rather than altering the card, so the result comes back through refresh().
 */
#include "app/usercard.h"

#include "app/effects.h"
#include "app/iconbutton.h"
#include "app/picturetransition.h"
#include "app/sidebar.h"
#include "app/statusdot.h"
#include "app/themedlabel.h"
#include "app/useravatar.h"
#include "app/windowstate.h"
#include "common/detach.h"
#include "models/appversion.h"
#include "phone/phonemodel.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

const QString signOutHelp = QStringLiteral("Cerrar sesión");

// The line's state beside the buttons: a dot and the status text on a tinted capsule.
class StatusPill : public QWidget {
public:
    explicit StatusPill(QWidget *parent)
        : QWidget(parent)
        , m_color(PBXTheme::dim)
    {
        // The height stays at the hint's 24, while the width may change with the column.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The text may be cut when the column is narrow; the buttons keep their room.
        setMinimumWidth(0);
        // Colours are resolved in paintEvent(), so a repaint is enough to follow the theme.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QString text() const { return m_text; }
    void display(const QString &text, const ThemeColor &color)
    {
        // refresh() runs for changes that have nothing to do with the line, so equal values cost
        // no layout or repaint.
        if (m_text == text && m_color == color)
            return;
        m_text = text;
        m_color = color;
        // The width hint depends on the text, so the layout has to ask again.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        // Two paddings of 9, the dot's 6, the gap's 6 and the text: a text 50 wide asks for 80.
        // Rounding up keeps the last letters from being elided for a fraction of a point.
        const qreal textWidth = QFontMetricsF(font11()).horizontalAdvance(m_text);
        return QSize(int(std::ceil(2 * padding + dot + gap + textWidth)), 24);
    }
    // 24 by 24, just the dot between its paddings, so the text is the first thing to give way.
    QSize minimumSizeHint() const override { return QSize(int(2 * padding + dot), 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face(0, 0, width(), 24);
        painter.setPen(Qt::NoPen);
        // The same colour serves twice, faint for the capsule and full for the dot and the text.
        painter.setBrush(m_color.resolve(0.12));
        painter.drawRoundedRect(face, 12, 12);
        painter.setBrush(m_color.resolve());
        painter.drawEllipse(QRectF(padding, face.center().y() - dot / 2, dot, dot));
        painter.setFont(font11());
        painter.setPen(m_color.resolve());
        // The exact reverse of sizeHint(): at a width of 80 the text gets 50. Anything narrower
        // ends in an ellipsis.
        const QRectF textBox(padding + dot + gap, 0, width() - 2 * padding - dot - gap, 24);
        const QString shown = QFontMetricsF(font11()).elidedText(m_text, Qt::ElideRight, textBox.width());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
    }

private:
    static QFont font11() { return PBXTheme::font(11, QFont::DemiBold); }
    static constexpr qreal padding = 9;
    static constexpr qreal dot = 6;
    static constexpr qreal gap = 6;

    QString m_text;
    ThemeColor m_color;
};

// The account button: the avatar with the line's dot, and the name and role beside it when expanded. Its
// soft background marks the open account page.
class AccountButton : public QAbstractButton {
public:
    explicit AccountButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setToolTip(QStringLiteral("Mi cuenta: foto, datos y contraseña"));
        // A button's children would otherwise take the button-text role, which the themed labels do not set.
        setBackgroundRole(QPalette::Window);
        setForegroundRole(QPalette::WindowText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The background is resolved in paintEvent(), so a repaint picks up the new theme.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    void setCurrent(bool current)
    {
        if (m_current == current)
            return;
        m_current = current;
        update();
    }
    bool isCurrent() const { return m_current; }

    // The fallback matches the collapsed button: a 38-point avatar with a 6-point margin on each
    // side.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(50, 50); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The button draws no face of its own; the avatar and the labels are child widgets that
        // paint themselves.
        if (!m_current)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }

private:
    bool m_current = false;
};

QFont versionFont()
{
    QFont font = PBXTheme::font(11);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Takes only the family of the system's fixed-width font, so the size stays the theme's 11.
    // The style hint guides the substitution if that family cannot be used.
    font.setFamilies({fixed.family()});
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

ThemeColor UserCard::statusColor(bool inCall, bool registered, bool engineRunning)
{
    // The order decides: a call outranks registration, so a registered line in a call shows warn,
    // not ok. A running engine that is not registered also shows warn, and dim is left for a
    // stopped one.
    if (inCall)
        return PBXTheme::warn;
    if (registered)
        return PBXTheme::ok;
    if (engineRunning)
        return PBXTheme::warn;
    return PBXTheme::dim;
}

QString UserCard::avatarName(const std::optional<PBXUser> &user, const SIPProfile &line)
{
    // May be empty when nobody is signed in and the line has no label; the avatar then falls back
    // to its fixed letters.
    return user ? user->name : line.label;
}

QString UserCard::title(const std::optional<PBXUser> &user, const SIPProfile &line)
{
    // A signed-in user's name wins over the line's label, and the fixed text appears only when
    // there is neither a user nor a label.
    if (user)
        return user->name;
    return line.label.isEmpty() ? QStringLiteral("Sin cuenta") : line.label;
}

QString UserCard::subtitle(const std::optional<PBXUser> &user, const SIPProfile &line)
{
    // The extension always comes from the line, also for a signed-in user.
    const QString role = roleName(user);
    // Without an extension the separator is left out too. With the username 204 the role is
    // followed by " · Ext. 204".
    if (line.username.isEmpty())
        return role;
    return role + QStringLiteral(" · Ext. ") + line.username;
}

QString UserCard::pillText(bool inCall, const QString &registration)
{
    // During a call the registration text gives way, in step with statusColor(), which also puts
    // the call first.
    return inCall ? QStringLiteral("En llamada") : registration;
}

// The card keeps references to the phone, its account client and the window state, so all three
// must outlive it.
UserCard::UserCard(PhoneModel &phone, WindowState &window, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(phone.pbx())
    , m_window(window)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Account button: avatar with its status dot, then the two text lines.
    auto *account = new AccountButton(this);
    account->setAccessibleName(QStringLiteral("Mi cuenta"));
    m_account = account;
    auto *avatarBox = new QWidget(account);
    avatarBox->setFixedSize(38, 38);
    // Children would otherwise take the clicks that land on them; letting the mouse through makes
    // the whole row act as one button.
    avatarBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatar = new UserAvatar(m_pbx, QString(), 38, avatarBox);
    m_dot = new StatusDot(11, PBXTheme::dim, avatarBox);
    // Puts the 11-point dot at (27, 27), flush with the lower right corner of the 38-point avatar.
    m_dot->move(38 - 11, 38 - 11);
    m_dot->setRing(PBXTheme::background, 2);
    m_dot->enablePulse(false);

    m_texts = new QWidget(account);
    // As with the avatar, clicks on the name and role go to the button.
    m_texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = new ThemedLabel(QString(), 13, QFont::DemiBold, PBXTheme::ink, m_texts);
    m_subtitle = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, m_texts);
    for (ThemedLabel *label : {m_title, m_subtitle}) {
        label->setElideMode(Qt::ElideRight);
        // Ignoring the text's own width keeps a long name from widening the column; the label is
        // elided to the room it gets.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    auto *texts = new QVBoxLayout(m_texts);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);

    // The avatar has to stay the first item of this row, because arrange() finds it by its index.
    auto *accountRow = new QHBoxLayout(account);
    accountRow->setContentsMargins(6, 6, 6, 6);
    accountRow->setSpacing(10);
    accountRow->addWidget(avatarBox, 0, Qt::AlignVCenter);
    accountRow->addWidget(m_texts, 1, Qt::AlignVCenter);
    new NavItemStyle(account);

    // Actions.
    m_pill = new StatusPill(this);
    m_settings
        = new IconButton(QStringLiteral("slider.horizontal.3"), QStringLiteral("Ajustes"), 28, 12, QFont::Medium, this);
    m_signIn = new IconButton(
        QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("Iniciar sesión"), 28, 12, QFont::Medium, this);
    m_signOut = new IconButton(
        QStringLiteral("rectangle.portrait.and.arrow.right"), signOutHelp, 28, 12, QFont::Medium, this);
    // The row stays empty here. The pill and the buttons are created as children of the card, and
    // arrange() puts them in place, which also moves them under this widget.
    m_actions = new QWidget(this);
    m_actionLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_actions);
    m_actionLayout->setContentsMargins(6, 0, 6, 0);

    m_version = new QLabel(this);
    m_version->setTextFormat(Qt::PlainText);
    m_version->setAlignment(Qt::AlignCenter);
    // Lets the user select the version and copy it.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The version text must not dictate the column's width either.
    m_version->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tooltip keeps the full label, also while the collapsed card shows the short version.
    m_version->setToolTip(QStringLiteral("Versión que usas; dísela a soporte si algo falla: ") + AppVersion::label());

    // The account button reaches 6 points past the column on every side, so that its highlight surrounds the
    // content while the content lines up with the rest of the column: everything else keeps a 6-point inset.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto *rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    auto *ruleRow = new QHBoxLayout;
    ruleRow->setContentsMargins(6, 0, 6, 0);
    ruleRow->addWidget(rule);
    stack->addLayout(ruleRow);
    // The button has a 6-point margin inside, so 4 points here leave 10 between the rule and the
    // avatar. The spacing below the button works the same way.
    stack->addSpacing(10 - 6);
    stack->addWidget(m_account);
    stack->addSpacing(10 - 6);
    stack->addWidget(m_actions);
    stack->addSpacing(10);
    auto *versionRow = new QHBoxLayout;
    versionRow->setContentsMargins(6, 0, 6, 0);
    versionRow->addWidget(m_version);
    stack->addLayout(versionRow);

    // Palettes and fonts hold resolved values and do not follow the theme by themselves, so they
    // are set again at every change of appearance. The direct call after the connection gives the
    // first look.
    const auto restyle = [this, rule] {
        QPalette ruleColour;
        ruleColour.setColor(QPalette::Window, PBXTheme::line.resolve());
        rule->setPalette(ruleColour);
        // Without this the plain widget would not paint its palette's Window colour and the rule
        // would not show.
        rule->setAutoFillBackground(true);
        m_version->setFont(versionFont());
        QPalette p;
        p.setColor(QPalette::WindowText, PBXTheme::muted.resolve());
        p.setColor(QPalette::Text, PBXTheme::muted.resolve());
        m_version->setPalette(p);
    };
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, restyle);
    restyle();

    // Opens the account page only for a signed-in user; otherwise the click does nothing, though
    // the button stays enabled.
    connect(m_account, &QAbstractButton::clicked, this, [this] {
        if (m_pbx.user.get())
            m_phone.section.set(QStringLiteral("pbx"));
    });
    connect(m_settings, &QAbstractButton::clicked, this, [this] { m_window.settings.set(true); });
    // Repeats the conditions under which refresh() shows and enables the button, so a click that
    // arrives after the state has changed is ignored.
    connect(m_signIn, &QAbstractButton::clicked, this, [this] {
        if (!m_pbx.user.get() && !m_phone.engineRunning.get())
            m_window.manualLine.set(false);
    });
    // The user may already be gone when the click arrives, and then no sign-out is started.
    connect(m_signOut, &QAbstractButton::clicked, this, [this] {
        if (m_pbx.user.get())
            detach(m_phone.signOut()); // runs to its end even if the card goes away meanwhile
    });

    // The three sources share one refresher, and refresh() reads everything anew, so it does not
    // matter which of them changed.
    m_refresh.follow(phone.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(m_pbx.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(window.anyChange(), &ChangeNotifier::changed);
    // Fills the empty labels and the action row before the card is first shown.
    refresh();
}

QString UserCard::titleText() const
{
    return m_title->text();
}

QString UserCard::subtitleText() const
{
    return m_subtitle->text();
}

QString UserCard::statusText() const
{
    // Worked out from the phone's state rather than read from the pill, so it also holds while the
    // card is collapsed and the pill is hidden.
    return pillText(m_phone.inCall(), m_phone.registration.get());
}

QString UserCard::versionText() const
{
    return m_version->text();
}

void UserCard::arrange(bool collapsed)
{
    // refresh() comes through here at every change, so the row is rebuilt only when the card
    // really switches between its two forms.
    if (m_arrangedCollapsed == collapsed)
        return;
    m_arrangedCollapsed = collapsed;
    // takeAt() hands over the layout item, which is deleted here; the widgets stay alive and are
    // added again below. This also removes the old stretch, which would otherwise pile up with
    // each switch.
    while (m_actionLayout->count() > 0)
        delete m_actionLayout->takeAt(0);
    if (collapsed) {
        // The collapsed column is too narrow for a row, so the buttons are stacked and the pill is
        // left out.
        m_actionLayout->setDirection(QBoxLayout::TopToBottom);
        m_actionLayout->setSpacing(6);
        m_actionLayout->addWidget(m_settings, 0, Qt::AlignHCenter);
        m_actionLayout->addWidget(m_signIn, 0, Qt::AlignHCenter);
        m_actionLayout->addWidget(m_signOut, 0, Qt::AlignHCenter);
    } else {
        m_actionLayout->setDirection(QBoxLayout::LeftToRight);
        m_actionLayout->setSpacing(8);
        m_actionLayout->addWidget(m_pill, 0, Qt::AlignVCenter);
        // The stretch takes the spare width, keeping the pill at the left and the buttons at the
        // right.
        m_actionLayout->addStretch(1);
        m_actionLayout->addWidget(m_settings, 0, Qt::AlignVCenter);
        m_actionLayout->addWidget(m_signIn, 0, Qt::AlignVCenter);
        m_actionLayout->addWidget(m_signOut, 0, Qt::AlignVCenter);
    }
    // Out of the layout the pill would still be a visible child at its old position, so it has to
    // be hidden explicitly.
    m_pill->setVisible(!collapsed);
    m_texts->setVisible(!collapsed);
    // Item 0 is the avatar's box. With the texts hidden it is centred in the button; otherwise it
    // stays at the left beside them.
    m_account->layout()->setAlignment(
        m_account->layout()->itemAt(0)->widget(), collapsed ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    m_version->setText(collapsed ? AppVersion::shortVersion() : AppVersion::label());
}

// Writes the whole state every time and keeps nothing between calls, so it may run at any moment
// and as often as needed.
void UserCard::refresh()
{
    const std::optional<PBXUser> &user = m_pbx.user.get();
    const SIPProfile &line = m_phone.profile.get();
    const bool inCall = m_phone.inCall();
    // One colour is computed for both the dot and the pill, so the two cannot disagree.
    const ThemeColor colour = statusColor(inCall, m_phone.registered.get(), m_phone.engineRunning.get());

    arrange(m_window.collapsed.get());

    m_avatar->setName(avatarName(user, line));
    m_dot->setColor(colour);
    // The pulse follows registration alone, so a registered line keeps pulsing during a call, in
    // the call's colour.
    m_dot->setPulsing(m_phone.registered.get());
    const QString titleNow = title(user, line);
    // The text is set only when it differs, which spares the label needless work at unrelated
    // changes.
    if (m_title->text() != titleNow)
        m_title->setText(titleNow);
    const QString subtitleNow = subtitle(user, line);
    if (m_subtitle->text() != subtitleNow)
        m_subtitle->setText(subtitleNow);
    // The cast relies on the constructor having put a StatusPill here, as the one for the account
    // button below relies on its AccountButton.
    auto *pill = static_cast<StatusPill *>(m_pill);
    // The fade is asked for only when one text replaces another; the first text and a mere change
    // of colour do not qualify. The callback refers to locals of this method, so it has to run
    // before refresh() returns.
    const QString pillNow = pillText(inCall, m_phone.registration.get());
    // The old words morph into the new ones rather than jumping.
    PictureTransition::runIf(!pill->text().isEmpty() && pill->text() != pillNow, pill, PictureTransition::Kind::fade,
        standardMotion, [pill, &pillNow, &colour] { pill->display(pillNow, colour); });
    static_cast<AccountButton *>(m_account)->setCurrent(m_phone.section.get() == u"pbx");

    // The sign-in and sign-out buttons exclude each other, so exactly one of them is offered.
    const bool signedIn = user.has_value();
    m_signIn->setVisible(!signedIn);
    // While the engine runs, for instance on a manually set line, signing in stays visible but
    // greyed.
    m_signIn->setEnabled(!m_phone.engineRunning.get());
    m_signOut->setVisible(signedIn);
    // A call in progress, or unsaved changes in the form or the workspace, each hold back signing
    // out.
    const bool canSignOut = !inCall && !m_phone.formDirty.get() && !m_phone.workspaceDirty.get();
    m_signOut->setEnabled(canSignOut);
    // A greyed button says what holds it, where the user points at it; its name stays the action's.
    const QString why = canSignOut ? QString() : PhoneModel::signOutRefusal;
    m_signOut->setToolTip(canSignOut ? signOutHelp : why);
    // An empty reason clears the description left by an earlier refusal.
    m_signOut->setAccessibleDescription(why);
}

} // namespace tarnel
