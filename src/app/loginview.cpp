/*
 * Lays out the sign-in screen and keeps it in step with the phone model. What the form shows
 * (restoring, busy, error, take-over question) is read from the model in sync(), which runs on
 * each model change, so actions set model values or start a coroutine and do not touch those
 * widgets directly. Submit and take-over run as detached coroutines that may outlive the screen.
 * Editing the user name saves it and clears the last outcome. placeContent() centres the content
 * by its resting height, which relies on a one-line minimum height set by restyle(), so the
 * constructor calls restyle() before sync().
 */
#include "app/loginview.h"

#include "app/effects.h"
#include "app/loginbrandpanel.h"
#include "app/pbxtheme.h"
#include "app/spinner.h"
#include "app/themedlabel.h"
#include "app/tightlayout.h"
#include "common/detach.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSettings>
#include <QShortcut>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

const QString lastUserKey = QStringLiteral("pbxLastLoginUser");
// Written here when the box is toggled, while the initial state of the box comes from
// PhoneModel::rememberLogin().
const QString rememberKey = QStringLiteral("pbxRememberLogin");

// The system's red, which the error line and the fields' error outline use (not a theme token).
constexpr ThemeColor systemRed(0xFF3B30, 0xFF453A);

constexpr int formWidth = 360;
constexpr int controlHeight = 46;
// Gap between the rows of the input column. restingFormHeight() adds the same value for a hidden
// error line, so the layout and that sum must share it.
constexpr int inputSpacing = 18;
constexpr qreal cardRadius = 10;

// ---- Drawn symbols

// An eye, struck through when `slashed`, in a square box.
void drawEye(QPainter &painter, const QRectF &box, const QColor &colour, bool slashed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 16-unit grid scaled by the width. The control points at y = 0.5 and 15.5 are not
    // reached: a quadratic curve passes halfway to them, so the lids span y = 4.25 to 11.75.
    const double s = box.width() / 16.0;
    const auto at = [&](double x, double y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    painter.setPen(QPen(colour, 1.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(at(1, 8));
    lid.quadTo(at(8, 0.5), at(15, 8));
    lid.quadTo(at(8, 15.5), at(1, 8));
    painter.drawPath(lid);
    painter.drawEllipse(at(8, 8), 2.4 * s, 2.4 * s);
    if (slashed)
        painter.drawLine(at(2.5, 1.5), at(13.5, 14.5));
    painter.restore();
}

// An outlined circle with an exclamation mark.
void drawExclamationCircle(QPainter &painter, const QRectF &box, const QColor &colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // On the 14-unit grid the radius of 6.2 plus half the 1.3 pen reaches 6.85, just inside the
    // box's half width of 7, so the outline is not cut off.
    const double s = box.width() / 14.0;
    const QPointF c = box.center();
    painter.setPen(QPen(colour, 1.3 * s));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(c, 6.2 * s, 6.2 * s);
    painter.setPen(QPen(colour, 1.5 * s, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(c.x(), c.y() - 3.4 * s), QPointF(c.x(), c.y() + 0.8 * s));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(c.x(), c.y() + 3.2 * s), 0.9 * s, 0.9 * s);
    painter.restore();
}

// ---- Small controls

// A button with no chrome: its text in a theme colour, dimmed while pressed.
class TextButton : public QAbstractButton {
public:
    TextButton(const QString &text, qreal size, const ThemeColor &colour, QWidget *parent)
        : QAbstractButton(parent)
        , m_size(size)
        , m_colour(colour)
    {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The colour is resolved on each paint, so a repaint is enough to follow a change of
        // appearance.
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override
    {
        // Must measure with the same font paintEvent() draws with. The size policy is fixed, so a
        // too narrow hint would cut the text off; rounding up and the few extra units guard
        // against that.
        const QFontMetricsF metrics(PBXTheme::font(m_size, QFont::Medium));
        return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(PBXTheme::font(m_size, QFont::Medium));
        painter.setPen(m_colour.resolve(isDown() ? 0.55 : (isEnabled() ? 1.0 : 0.5)));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    qreal m_size;
    ThemeColor m_colour;
};

// The text field inside a field frame: no bezel of its own, font 15 in ink, placeholder in dim.
QLineEdit *plainField(const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setPlaceholderText(placeholder);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Two less than the frame's 46 leaves one unit for the outline above and below the field.
    edit->setMinimumHeight(controlHeight - 2);
    return edit;
}

// Stores resolved colours in the palette, so they do not follow the theme by themselves; restyle()
// calls this again after each change of appearance. The transparent base lets the card painted by
// FieldFrame show through.
void styleField(QLineEdit *edit)
{
    edit->setFont(PBXTheme::font(15));
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, PBXTheme::ink.resolve());
    p.setColor(QPalette::PlaceholderText, PBXTheme::dim.resolve());
    p.setColor(QPalette::Highlight, PBXTheme::accent.resolve(0.35));
    p.setColor(QPalette::HighlightedText, PBXTheme::ink.resolve());
    edit->setPalette(p);
}

// The card that holds a field's control: filled with `card`, outlined in `line`, or in red while the last
// attempt failed.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(controlHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 14, 0);
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // The cast holds because the constructor installs a QHBoxLayout; do not give this widget
    // another kind of layout.
    QHBoxLayout *row() const { return static_cast<QHBoxLayout *>(layout()); }

    void setFailed(bool failed)
    {
        // sync() passes the state on with each model change, so an unchanged value returns early
        // and costs no repaint.
        if (failed == m_failed)
            return;
        m_failed = failed;
        update();
    }
    bool failed() const { return m_failed; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_failed ? systemRed.resolve(0.6) : PBXTheme::line.resolve(), 1));
        painter.setBrush(PBXTheme::card.resolve());
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
    }

private:
    bool m_failed = false;
};

// The take-over panel's card, filled with `warnBG`.
class WarnCard : public QWidget {
public:
    explicit WarnCard(QWidget *parent)
        : QWidget(parent)
    {
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::warnBG.resolve());
        painter.drawRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    }
};

// A caption over a field frame.
QWidget *captioned(const QString &caption, QWidget *frame, QWidget *parent)
{
    auto *field = new QWidget(parent);
    auto *column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new ThemedLabel(caption, 12, QFont::DemiBold, PBXTheme::muted, field));
    // The frame arrives as a child of the input column and moves into the new field here, so that
    // caption and frame are laid out, shown and deleted together.
    frame->setParent(field);
    column->addWidget(frame);
    return field;
}

} // namespace

// The show/hide button of the password field.
class LoginView::EyeButton : public QAbstractButton {
public:
    explicit EyeButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setShown(false);
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    void setShown(bool shown)
    {
        m_shown = shown;
        // The name says what a click will do, not the present state: while the password is shown
        // it reads "Ocultar contraseña".
        setAccessibleName(shown ? QStringLiteral("Ocultar contraseña") : QStringLiteral("Mostrar contraseña"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRectF box(4, 4, 16, 16);
        drawEye(painter, box, PBXTheme::muted.resolve(isDown() ? 0.6 : 1.0), m_shown);
    }

private:
    bool m_shown = false;
};

// The screen's primary button: a full-width ink card with the title in the background colour, and a spinner
// before the title while a sign-in runs.
class LoginView::PrimaryButton : public QAbstractButton {
public:
    explicit PrimaryButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_spinner(new Spinner(PBXTheme::background, 14, this))
        , m_title(new ThemedLabel(QString(), 15, QFont::DemiBold, PBXTheme::background, this))
    {
        setFixedHeight(controlHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // Lets clicks on the title fall through to the button; otherwise the label, a child widget
        // on top of it, would be the one under the pointer.
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would take the button's text role; the theme colour is on WindowText.
        m_title->setForegroundRole(QPalette::WindowText);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 14, 0);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(m_spinner, 0, Qt::AlignVCenter);
        row->addWidget(m_title, 0, Qt::AlignVCenter);
        row->addStretch(1);
        m_spinner->hide();
        new PressScaleStyle(this);
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // The title is drawn by the label, and the button's own text is never painted; it is kept
    // equal so that the button carries its title too. The stretches on both sides keep spinner and
    // title centred as a pair when the spinner appears.
    void setState(const QString &title, bool busy)
    {
        setText(title);
        setAccessibleName(title);
        m_title->setText(title);
        m_spinner->setVisible(busy);
    }
    // Asks whether the spinner would be visible if the button were, so the answer is also right
    // while the button or the whole window is hidden.
    bool busy() const { return m_spinner->isVisibleTo(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::ink.resolve());
        // The kit's ring goes around the button, outside its ink fill, where it can be seen.
        painter.drawRoundedRect(QRectF(rect()), cardRadius, cardRadius);
    }

private:
    Spinner *m_spinner;
    ThemedLabel *m_title;
};

LoginView::LoginView(PhoneModel &phone, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The brand column, always dark, at a fixed width.
    m_brand = new LoginBrandPanel(this);
    // Minus the panel's margins of 40 on each side this leaves 390, enough for the 380 maximum
    // width of its headline and cards.
    m_brand->setFixedWidth(470);
    row->addWidget(m_brand);

    // The form area: the background colour (painted by the screen) with one of two contents centred. The gap
    // above them is set by placeContent(), so that what grows below the fields never moves them.
    auto *area = new QWidget(this);
    m_area = area;
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(24, 24, 24, 24);
    areaLayout->setSpacing(0);
    // Owned by the layout once added. placeContent() changes its height, and the stretch at the
    // end of the layout takes up the rest.
    m_topGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    areaLayout->addSpacerItem(m_topGap);
    row->addWidget(area, 1);

    // ---- Restoring: spinner and text
    m_restoring = new QWidget(area);
    {
        QVBoxLayout *stack = tightColumn(m_restoring, 14);
        stack->addWidget(new Spinner(PBXTheme::muted, 18, m_restoring), 0, Qt::AlignHCenter);
        stack->addWidget(
            new ThemedLabel(QStringLiteral("Abriendo tu sesión…"), 14, QFont::Normal, PBXTheme::muted, m_restoring), 0,
            Qt::AlignHCenter);
    }
    areaLayout->addWidget(m_restoring, 0, Qt::AlignHCenter);

    // ---- The form
    m_form = new QWidget(area);
    m_form->setObjectName(QStringLiteral("form"));
    // The fixed width is what lets the height calculations ask for heightForWidth(formWidth)
    // without waiting for a layout pass.
    m_form->setFixedWidth(formWidth);
    QVBoxLayout *form = tightColumn(m_form);

    auto *title = new ThemedLabel(QStringLiteral("Inicia sesión"), 28, QFont::DemiBold, PBXTheme::ink, m_form);
    title->setLetterSpacing(-0.6);
    form->addWidget(title);
    form->addSpacing(6);
    auto *subtitle = new ThemedLabel(
        QStringLiteral("Usa tu correo corporativo y la contraseña web."), 14, QFont::Normal, PBXTheme::muted, m_form);
    subtitle->setWordWrap(true);
    form->addWidget(subtitle);
    form->addSpacing(30);

    auto *inputs = new QWidget(m_form);
    QVBoxLayout *inputColumn = tightColumn(inputs, inputSpacing);

    // The user field.
    auto *userFrame = new FieldFrame(inputs);
    m_userFrame = userFrame;
    m_user = plainField(QStringLiteral("nombre@empresa.com.co"), userFrame);
    m_user->setObjectName(QStringLiteral("user"));
    m_user->setAccessibleName(QStringLiteral("Correo o usuario"));
    userFrame->row()->addWidget(m_user);
    inputColumn->addWidget(captioned(QStringLiteral("Correo o usuario"), userFrame, inputs));

    // The password field with its eye button.
    auto *passwordFrame = new FieldFrame(inputs);
    m_passwordFrame = passwordFrame;
    m_password = plainField(QStringLiteral("••••••••"), passwordFrame);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setAccessibleName(QStringLiteral("Contraseña"));
    m_password->setEchoMode(QLineEdit::Password);
    // Also while shown in clear: no prediction or learning of what is typed.
    m_password->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_eye = new EyeButton(passwordFrame);
    m_eye->setObjectName(QStringLiteral("eye"));
    passwordFrame->row()->setSpacing(8);
    passwordFrame->row()->addWidget(m_password, 1);
    passwordFrame->row()->addWidget(m_eye, 0, Qt::AlignVCenter);
    inputColumn->addWidget(captioned(QStringLiteral("Contraseña"), passwordFrame, inputs));

    // Remember.
    m_remember = new QCheckBox(QStringLiteral("Recordar mis credenciales en este equipo"), inputs);
    m_remember->setObjectName(QStringLiteral("remember"));
    m_remember->setToolTip(QStringLiteral(
        "La contraseña se guarda solo en el llavero del sistema de este equipo y la app entra sola al abrirla."));
    inputColumn->addWidget(m_remember);

    // The error line, there only while there is an error.
    m_errorLine = new QWidget(inputs);
    m_errorLine->setObjectName(QStringLiteral("errorLine"));
    {
        auto *line = new QHBoxLayout(m_errorLine);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto *icon = new QLabel(m_errorLine);
        // restyle() looks the icon up by this name to give it a new pixmap, so a rename must be
        // made in both places. The fixed 14 by 18 also matches the pixmap drawn there.
        icon->setObjectName(QStringLiteral("errorIcon"));
        icon->setFixedSize(14, 18);
        line->addWidget(icon, 0, Qt::AlignTop);
        m_errorText = new QLabel(m_errorLine);
        m_errorText->setObjectName(QStringLiteral("errorText"));
        // The message comes from the model, so it is shown literally and not read as markup.
        m_errorText->setTextFormat(Qt::PlainText);
        m_errorText->setWordWrap(true);
        m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        line->addWidget(m_errorText, 1);
    }
    inputColumn->addWidget(m_errorLine);

    // "Entrar".
    m_primary = new PrimaryButton(inputs);
    m_primary->setObjectName(QStringLiteral("primary"));
    inputColumn->addWidget(m_primary);

    // The take-over panel.
    m_takeOverPanel = new WarnCard(inputs);
    m_takeOverPanel->setObjectName(QStringLiteral("takeOverPanel"));
    {
        auto *panel = new QVBoxLayout(m_takeOverPanel);
        panel->setContentsMargins(14, 14, 14, 14);
        panel->setSpacing(10);
        auto *question = new ThemedLabel(
            QStringLiteral("¿Deseas cerrar la sesión del otro dispositivo y abrir el teléfono en este equipo?"), 13,
            QFont::Normal, PBXTheme::ink, m_takeOverPanel);
        question->setWordWrap(true);
        panel->addWidget(question);
        // A second PrimaryButton besides "Entrar". sync() shows one or the other, never both, and
        // gives both the same busy state.
        m_takeOverButton = new PrimaryButton(m_takeOverPanel);
        m_takeOverButton->setObjectName(QStringLiteral("takeOver"));
        panel->addWidget(m_takeOverButton);
        auto *cancel = new TextButton(QStringLiteral("Cancelar"), 13, PBXTheme::muted, m_takeOverPanel);
        cancel->setObjectName(QStringLiteral("cancelTakeOver"));
        panel->addWidget(cancel, 0, Qt::AlignLeft);
        connect(cancel, &QAbstractButton::clicked, this, &LoginView::cancelTakeOver);
    }
    inputColumn->addWidget(m_takeOverPanel);
    form->addWidget(inputs);

    form->addSpacing(22);
    auto *automatic = new ThemedLabel(QStringLiteral("Te conectamos con tu empresa y tu extensión automáticamente."),
        12, QFont::Normal, PBXTheme::muted, m_form);
    automatic->setWordWrap(true);
    form->addWidget(automatic);
    form->addSpacing(4);
    auto *adminOnly = new ThemedLabel(QStringLiteral("Acceso solo para cuentas creadas por el administrador."), 12,
        QFont::Normal, PBXTheme::dim, m_form);
    adminOnly->setWordWrap(true);
    form->addWidget(adminOnly);
    form->addSpacing(36);
    auto *manual = new TextButton(QStringLiteral("Usar una línea SIP de otro operador"), 12, PBXTheme::muted, m_form);
    manual->setObjectName(QStringLiteral("manualLine"));
    form->addWidget(manual, 0, Qt::AlignLeft);
    areaLayout->addWidget(m_form, 0, Qt::AlignHCenter);
    areaLayout->addStretch(1);
    // The area reports its resizes, and the form reports that a text or a visibility inside it
    // changed its layout. Both can move the centre, and eventFilter() answers them with
    // placeContent().
    area->installEventFilter(this);
    m_form->installEventFilter(this);

    // ---- Initial values, then the bindings (so the initial value clears nothing).
    m_user->setText(QSettings().value(lastUserKey).toString());
    m_remember->setChecked(PhoneModel::rememberLogin());

    connect(m_user, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Saved on each edit, not after a successful sign-in, so the next start offers the name
        // last typed even if the attempt failed.
        QSettings().setValue(lastUserKey, text);
        // A new name makes the last attempt's outcome stale.
        m_phone.signInError.set(QString());
        m_phone.signInConflict.set(false);
    });
    connect(m_remember, &QCheckBox::toggled, this, [](bool on) { QSettings().setValue(rememberKey, on); });
    connect(m_eye, &QAbstractButton::clicked, this, [this] { setPasswordShown(!m_shown); });
    connect(m_primary, &QAbstractButton::clicked, this, &LoginView::submit);
    connect(m_takeOverButton, &QAbstractButton::clicked, this, &LoginView::takeOver);
    connect(manual, &QAbstractButton::clicked, this, &LoginView::manualLineRequested);

    // Return is the window's default action while the screen is shown.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // In the user field Return moves on to the password and does not submit, even while
            // the take-over question is open. With the focus anywhere else it triggers the default
            // action.
            if (focusedField() == Field::user)
                m_password->setFocus(Qt::OtherFocusReason);
            else
                defaultAction();
        });
    }

    connect(m_phone.anyChange(), &ChangeNotifier::changed, this, &LoginView::sync);
    m_phone.pbx().user.subscribe(this, [this] { sync(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &LoginView::restyle);
    // restyle() sets the error line's minimum height, which sync() needs through placeContent()
    // and restingFormHeight(). In the reverse order the first placement would count that line with
    // a height of 0.
    restyle();
    sync();
}

std::optional<LoginView::Field> LoginView::focusedField() const
{
    // Asks the window, not the application, so the answer holds while the window is inactive. It
    // may be null, which matches neither field and gives nullopt.
    const QWidget *focus = window()->focusWidget();
    if (focus == m_user)
        return Field::user;
    if (focus == m_password)
        return Field::password;
    return std::nullopt;
}

QString LoginView::username() const
{
    return m_user->text();
}

QString LoginView::password() const
{
    return m_password->text();
}

bool LoginView::passwordShown() const
{
    return m_shown;
}

void LoginView::submit()
{
    // Ignores a second call while an attempt runs, so one attempt is not started on top of
    // another. After detach() the coroutine runs on its own and the click handler returns without
    // waiting for the result.
    if (m_phone.signingIn.get())
        return;
    detach(runSignIn());
}

void LoginView::takeOver()
{
    detach(runTakeOver());
}

void LoginView::cancelTakeOver()
{
    // Clearing the conflict brings "Entrar" back through sync(), and clearing the error removes
    // the message and the red outlines. The typed name and password stay in their fields.
    m_phone.signInConflict.set(false);
    m_phone.signInError.set(QString());
}

void LoginView::defaultAction()
{
    // Like a disabled or hidden default button: nothing while a sign-in runs or the form is not shown.
    if (!m_form->isVisible() || !m_form->isEnabled())
        return;
    // Follows whichever button is on show: the take-over button during a conflict, otherwise
    // "Entrar".
    if (m_phone.signInConflict.get())
        takeOver();
    else
        submit();
}

QCoro::Task<> LoginView::runSignIn()
{
    // After the co_await this view may be deleted, so self is tested before any member is touched.
    // The model is taken as a local reference beforehand, so reaching it later does not go through
    // this; the model itself must outlive the attempt.
    QPointer<LoginView> self(this);
    PhoneModel &phone = m_phone;
    co_await phone.signIn(m_user->text(), m_password->text(), false);
    // The window may have replaced the screen meanwhile.
    if (!self)
        co_return;
    // Success is read from the signed-in user and not from a return value. No user means a failure
    // or a conflict, and the focus goes back to a field.
    if (phone.pbx().user.get())
        m_password->setText(QString()); // unlike clear(), leaves nothing to undo
    else
        focusAfterFailure();
}

QCoro::Task<> LoginView::runTakeOver()
{
    // Same pattern as runSignIn(): test self after the wait, then look at the signed-in user. No
    // name or password is passed here, the model is only told to go on.
    QPointer<LoginView> self(this);
    PhoneModel &phone = m_phone;
    co_await phone.takeOver();
    if (!self)
        co_return;
    if (phone.pbx().user.get())
        m_password->setText(QString()); // unlike clear(), leaves nothing to undo
    else
        focusAfterFailure();
}

void LoginView::setPasswordShown(bool shown)
{
    // The view and the eye button each hold the flag, and the echo mode is a third copy of it.
    // Change the state only through this method so that the three agree.
    m_shown = shown;
    // The same field switches between masked and clear text; the typed text stays.
    m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    m_eye->setShown(shown);
}

// Derives the whole visible state from four model values and keeps nothing of its own, so it can
// run at any time and as often as needed. The order matters only at the end, where placeContent()
// reads the visibilities set here.
void LoginView::sync()
{
    const bool restoring = m_phone.restoringSession.get();
    const bool busy = m_phone.signingIn.get();
    const QString error = m_phone.signInError.get();
    const bool conflict = m_phone.signInConflict.get();

    m_restoring->setVisible(restoring);
    m_form->setVisible(!restoring);
    // Disabling the form also disables everything in it: fields, check box and buttons. It takes
    // the keyboard focus away too, which focusAfterFailure() makes up for.
    m_form->setEnabled(!busy);

    m_errorLine->setVisible(!error.isEmpty());
    if (m_errorText->text() != error)
        m_errorText->setText(error);
    // The constructor created both frames as FieldFrame, which makes the casts valid. Both turn
    // red together, as the error does not say which field was wrong.
    static_cast<FieldFrame *>(m_userFrame)->setFailed(!error.isEmpty());
    static_cast<FieldFrame *>(m_passwordFrame)->setFailed(!error.isEmpty());

    m_primary->setVisible(!conflict);
    m_takeOverPanel->setVisible(conflict);
    m_primary->setState(busy ? QStringLiteral("Verificando…") : QStringLiteral("Entrar"), busy);
    m_takeOverButton->setState(
        busy ? QStringLiteral("Cerrando la otra sesión…") : QStringLiteral("Cerrar la otra sesión y entrar"), busy);
    placeContent();
}

int LoginView::restingFormHeight() const
{
    // The form as it stands with a one-line error and "Entrar": an error that comes, a longer one and the take-over
    // panel grow below the fields and do not move them.
    int height = m_form->heightForWidth(formWidth);
    // heightForWidth() is negative when the height does not depend on the width; the size hint
    // then stands in.
    if (height < 0)
        height = m_form->sizeHint().height();
    // Set by restyle() from the 13-point font, so it follows that font's line height.
    const int oneLine = m_errorLine->minimumHeight();
    // Brings each state to the same sum. With a line of 16, a hidden error adds 18 + 16 = 34, a
    // one-line error changes nothing, and a two-line error of 32 takes 16 off. isHidden() is used
    // because isVisible() would be false for all of them until the window is shown.
    if (m_errorLine->isHidden())
        height += inputSpacing + oneLine;
    else
        height -= std::max(m_errorLine->heightForWidth(formWidth), oneLine) - oneLine;
    // Counts the take-over panel as if "Entrar" stood in its place: for a panel of 150 and the
    // button's 46, 104 is taken off. The extra height therefore grows downwards only.
    if (!m_takeOverPanel->isHidden() && m_primary->isHidden())
        height -= std::max(0, m_takeOverPanel->heightForWidth(formWidth)) - m_primary->height();
    return height;
}

void LoginView::placeContent()
{
    if (!m_topGap)
        return;
    // The form takes exactly the height its wrapped texts need, so that nothing in it is ever squeezed.
    const int formHeight = m_form->heightForWidth(formWidth);
    // Setting the height asks for a new layout, which comes back here through eventFilter(). The
    // comparison ends that circle once the height is right.
    if (formHeight > 0 && m_form->minimumHeight() != formHeight)
        m_form->setFixedHeight(formHeight);
    const int contentHeight = m_restoring->isHidden() ? restingFormHeight() : m_restoring->sizeHint().height();
    // The 48 is the area's top and bottom margin of 24 each, so it must change with them. An area
    // 800 high with content of 500 leaves 252 free and a gap of 126.
    const int free = m_area->height() - 48 - contentHeight;
    // In an area too low for the content the free space is negative; the gap then stays at 0 and
    // the content starts at the top margin.
    const int gap = std::max(0, free / 2);
    if (m_topGap->sizeHint().height() == gap)
        return;
    // A spacer does not tell its layout about a new size, so the layout is invalidated by hand;
    // without that the content would keep its old position.
    m_topGap->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_area->layout()->invalidate();
}

bool LoginView::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_area && event->type() == QEvent::Resize)
        || (watched == m_form && event->type() == QEvent::LayoutRequest))
        placeContent();
    // The filter only watches: the events go on to their widgets, which still need them to lay
    // themselves out.
    return QWidget::eventFilter(watched, event);
}

// Relies on sync() having enabled the form again once signingIn turned false, because Qt ignores
// setFocus() on a disabled widget.
void LoginView::focusAfterFailure()
{
    // The form was disabled while the attempt ran, which took the keyboard focus away: give it back where
    // the user corrects the attempt, with the password selected so that typing replaces it.
    if (m_user->text().trimmed().isEmpty()) {
        // A name of blanks only counts as empty here, so the user is sent back to it and not to
        // the password.
        m_user->setFocus(Qt::OtherFocusReason);
        return;
    }
    // After a conflict the focus lands here as well, so pressing Return next goes through
    // defaultAction() to the take-over.
    m_password->setFocus(Qt::OtherFocusReason);
    m_password->selectAll();
}

// Puts freshly resolved colours into the palettes and redraws the error icon. Neither follows the
// theme by itself, so this runs once in the constructor and again on each change of appearance.
void LoginView::restyle()
{
    styleField(m_user);
    styleField(m_password);

    QPalette checkPalette = m_remember->palette();
    checkPalette.setColor(QPalette::WindowText, PBXTheme::ink.resolve());
    checkPalette.setColor(QPalette::Base, PBXTheme::card.resolve());
    checkPalette.setColor(QPalette::Text, PBXTheme::ink.resolve());
    checkPalette.setColor(QPalette::Highlight, PBXTheme::accent.resolve());
    m_remember->setPalette(checkPalette);
    m_remember->setFont(PBXTheme::font(13));

    m_errorText->setFont(PBXTheme::font(13));
    // One line of text, rounded up to whole units. Besides keeping the line from getting lower, it
    // is the measure restingFormHeight() uses for a one-line error.
    m_errorLine->setMinimumHeight(int(std::ceil(QFontMetricsF(PBXTheme::font(13)).height())));
    QPalette errorPalette = m_errorText->palette();
    errorPalette.setColor(QPalette::WindowText, systemRed.resolve());
    errorPalette.setColor(QPalette::Text, systemRed.resolve());
    m_errorText->setPalette(errorPalette);
    auto *icon = m_errorLine->findChild<QLabel *>(QStringLiteral("errorIcon"));
    const qreal dpr = devicePixelRatioF();
    // Sized in device pixels with the ratio set on the pixmap, so the drawing below can use the
    // label's 14 by 18 units and stays sharp on dense screens.
    QPixmap mark(QSize(14, 18) * dpr);
    mark.setDevicePixelRatio(dpr);
    mark.fill(Qt::transparent);
    {
        QPainter painter(&mark);
        // Centred on the first line of the 13-point text.
        const double line = QFontMetricsF(PBXTheme::font(13)).height();
        // Centres the 13-unit icon on the text line: a line of 16 gives a top of 1.5, and a line
        // lower than 13 gives 0 so the icon is not cut off at the top.
        drawExclamationCircle(painter, QRectF(0.5, std::max(0.0, (line - 13) / 2), 13, 13), systemRed.resolve());
    }
    icon->setPixmap(mark);
    update();
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show chooses a field. Later ones, such as after the window was minimised,
    // leave the focus where the user had it.
    if (m_focused)
        return;
    m_focused = true;
    // A returning user only has to type the password.
    QLineEdit *first = m_user->text().isEmpty() ? m_user : m_password;
    first->setFocus(Qt::OtherFocusReason);
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The form area has no fill of its own, so this colour shows behind the form. The brand panel
    // paints over its own part.
    painter.fillRect(rect(), PBXTheme::background.resolve());
}

} // namespace tarnel
