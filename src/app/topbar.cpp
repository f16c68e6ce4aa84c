/*
 * Draws the strip over the workspace's main column and the notice under it, turning model state
 * into text, colours and button states. State flows one way: a change in the phone model, its PBX
 * client or the window state leads to a refresh, which reads the current values anew, has pure
 * static functions pick the words, and updates the child widgets. Clicks go the other way, into
 * the models, and leave the widgets to the refresh that follows. Theme colours are resolved while
 * painting, so a change of appearance mostly needs just a repaint.
 */
#include "app/topbar.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/iconbutton.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/statusdot.h"
#include "app/themedlabel.h"
#include "app/transitions.h"
#include "app/windowstate.h"
#include "common/detach.h"
#include "phone/phonemodel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUuid>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// "Volver a empezar atención": a soft capsule with an outline, the symbol before the title.
class ResetButton : public QAbstractButton {
public:
    explicit ResetButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Volver a empezar atención"));
        setToolTip(QStringLiteral("Limpia el asistente de citas y deja todo listo para otra persona"));
        setCursor(Qt::PointingHandCursor);
        // Fixed both ways, so the layout holds the capsule at exactly the size `sizeHint` works
        // out.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        new PressScaleStyle(this);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // From left to right: padding, glyph box, gap, title, padding. The sum is rounded up so that
    // the title is never short of a fraction: with a glyph box of 14 and a title 160.3 wide, 12 +
    // 14 + 6 + 160.3 + 12 = 204.3 gives 205.
    QSize sizeHint() const override
    {
        const qreal textWidth = QFontMetricsF(font12()).horizontalAdvance(text());
        return QSize(int(std::ceil(2 * padding + glyph::boxSide(12) + gap + textWidth)), 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the half-point inset keeps the whole outline
        // inside the widget. At the hinted height of 32 the face is 31 high and its radius 15.5,
        // which makes the ends half circles.
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(PBXTheme::line.resolve(), 1));
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
        const QColor ink = PBXTheme::ink.resolve();
        const qreal side = glyph::boxSide(12);
        glyph::paint(painter, QStringLiteral("arrow.counterclockwise"),
            QRectF(padding, height() / 2.0 - side / 2, side, side), ink, QFont::DemiBold);
        painter.setFont(font12());
        painter.setPen(ink);
        // Starts where the glyph box and gap end and runs to the right edge, so the right padding
        // serves as slack if the drawn title is slightly wider than measured.
        painter.drawText(QRectF(padding + side + gap, 0, width() - padding - side - gap, height()),
            Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }

private:
    // Shared by `sizeHint` and `paintEvent`: the title must be measured in the font it is drawn
    // in, or it would be cut or sit off balance.
    static QFont font12() { return PBXTheme::font(12, QFont::DemiBold); }
    static constexpr qreal padding = 12;
    static constexpr qreal gap = 6;
};

// A glyph with no face of its own (the notice's close button).
class PlainGlyphButton : public QAbstractButton {
public:
    PlainGlyphButton(const QString &symbol, qreal size, const ThemeColor &color, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_size(size)
        , m_color(color)
    {
        // Rounded up to whole units so that the glyph's box fits; `paintEvent` then gives the
        // glyph the entire widget, which is also the click area.
        const int side = int(std::ceil(glyph::boxSide(size)));
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        glyph::paint(painter, m_symbol, QRectF(rect()), m_color.resolve());
    }

private:
    QString m_symbol;
    qreal m_size;
    ThemeColor m_color;
};

} // namespace

// ---- TopButton

TopButton::TopButton(const QString &title, bool filled, QWidget *parent)
    : QAbstractButton(parent)
    , m_filled(filled)
{
    setPlainButtonText(this, title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A repaint is enough here: `paintEvent` resolves the colours each time and the button keeps
    // none of them.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Needs no new layout, since `sizeHint` does not depend on the face: filled and outlined buttons
// are equally large.
void TopButton::setFilled(bool filled)
{
    if (m_filled == filled)
        return;
    m_filled = filled;
    update();
}

// A glyph widens `sizeHint`, so the layout has to be told as well as the painter; with `update`
// alone the title and glyph would be squeezed into the old width.
void TopButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

namespace {

// The glyph before a button's title and the gap after it.
constexpr qreal buttonGlyph = 14;
// `sizeHint` and `paintEvent` both use these two values; the reserved width matches the drawn
// content only while they share them.
constexpr qreal buttonGlyphGap = 6;

} // namespace

// The 32 is 16 of free space on each side. A title 80.4 wide without a glyph gives 112.4, rounded
// up to 113; a glyph adds its box and the gap.
QSize TopButton::sizeHint() const
{
    qreal width = QFontMetricsF(PBXTheme::font(13, QFont::DemiBold)).horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        width += glyph::boxSide(buttonGlyph) + buttonGlyphGap;
    return QSize(int(std::ceil(width + 32)), 36);
}

void TopButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so face, outline, glyph and title all fade together when the
    // button is disabled.
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::ink.resolve());
    } else {
        painter.setPen(QPen(PBXTheme::line.resolve(), 1));
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawRoundedRect(face, 10, 10);
    const QFont font = PBXTheme::font(13, QFont::DemiBold);
    painter.setFont(font);
    // The title takes the background colour on the ink face and ink on the outlined one, so it
    // contrasts in either appearance.
    const QColor colour = (m_filled ? PBXTheme::background : PBXTheme::ink).resolve();
    painter.setPen(colour);
    if (m_symbol.isEmpty()) {
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }
    // The glyph and the title centred together.
    const qreal side = glyph::boxSide(buttonGlyph);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text());
    // Half of what glyph, gap and title leave free. In a button 150 wide with a glyph box of 16
    // and a title of 84, 150 - 16 - 6 - 84 = 44, so the glyph starts at 22 and the title at 44,
    // ending 22 before the right edge.
    const qreal left = (width() - side - buttonGlyphGap - textWidth) / 2;
    glyph::paint(painter, m_symbol, QRectF(left, (height() - side) / 2, side, side), colour, QFont::DemiBold);
    // Set again so that the title's colour does not depend on the pen `glyph::paint` leaves in the
    // shared painter.
    painter.setPen(colour);
    // The extra 1 keeps rounding from clipping the last letter.
    painter.drawText(QRectF(left + side + buttonGlyphGap, 0, textWidth + 1, height()),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

// ---- LineStatus

LineStatus::Look LineStatus::look(bool inCall, bool registered, bool engineRunning)
{
    // The tests below run from strongest to weakest: a call wins even when the line is not
    // registered, giving "En llamada" with a pulsing dot. "Conectando…" has the same warning
    // colour but stays still, because neither flag is set by then.
    const bool pulse = registered || inCall;
    if (inCall)
        return {QStringLiteral("En llamada"), PBXTheme::warn, pulse};
    if (registered)
        return {QStringLiteral("Conectado"), PBXTheme::ok, pulse};
    if (engineRunning)
        return {QStringLiteral("Conectando…"), PBXTheme::warn, pulse};
    return {QStringLiteral("Desconectado"), PBXTheme::dim, pulse};
}

QString LineStatus::help(const QString &lineUser, const QString &registration)
{
    // Without a user name the prefix and the separator go too, so the tip never reads "Ext.  · …".
    if (lineUser.isEmpty())
        return registration;
    return QStringLiteral("Ext. ") + lineUser + QStringLiteral(" · ") + registration;
}

LineStatus::LineStatus(PhoneModel &phone, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_dot(new StatusDot(8, PBXTheme::dim, this))
    , m_label(new ThemedLabel(QString(), 12, QFont::Medium, PBXTheme::muted, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(7);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_dot->enablePulse(false);
    // Follows any change of the phone model, not just the three values `look` reads, so `refresh`
    // has to cope with being called when nothing it shows has changed.
    m_refresh.follow(phone.anyChange(), &ChangeNotifier::changed);
    // Called once by hand so that the word and dot are right from the start, without waiting for a
    // first change.
    refresh();
}

QString LineStatus::label() const
{
    return m_label->text();
}

void LineStatus::refresh()
{
    const Look now = look(m_phone.inCall(), m_phone.registered.get(), m_phone.engineRunning.get());
    // The word and the dot's colour change together, the old state fading into the new.
    PictureTransition::runIf(m_label->text() != now.label && !m_label->text().isEmpty(), this,
        PictureTransition::Kind::fade, MotionTiming::easeInOut(0.3), [this, &now] {
            m_label->setText(now.label);
            m_dot->setColor(now.dot);
            m_dot->setPulsing(now.pulse);
        });
    const QString tip = help(m_phone.profile->username, m_phone.registration.get());
    // The tip is checked apart from the word, since the registration text or the user name can
    // change while the state's word stays the same.
    if (toolTip() != tip)
        setToolTip(tip);
}

// ---- TopBar

TopBar::Heading TopBar::heading(
    const QString &section, bool appointmentsAllowed, const QString &lineUser, bool registered)
{
    // Shared by the two report sections. Of the other arguments, `appointmentsAllowed` matters
    // only to the contacts subtitle, and the user and registration only to the final fallback.
    const auto periods = QStringLiteral("Periodos y agentes · Hora de Bogotá");
    if (section == u"recent")
        return {QStringLiteral("Recientes en este dispositivo"),
            QStringLiteral("Llamadas atendidas y perdidas en este equipo")};
    if (section == u"pbx")
        return {QStringLiteral("Mi cuenta"), QStringLiteral("Conecta tu extensión con tu espacio de trabajo")};
    if (section == u"reports")
        return {QStringLiteral("Reportes y estadísticas"), periods};
    if (section == u"summary")
        return {QStringLiteral("Resumen de operación"), periods};
    if (section == u"operations")
        return {QStringLiteral("Operación en vivo"), QStringLiteral("Cola, canales y equipo · stream cada 2 s")};
    if (section == u"attentions")
        return {QStringLiteral("Mis atenciones"),
            QStringLiteral("Las citas que agendaste, con su estado, para hacerles seguimiento")};
    if (section == u"callbacks")
        return {QStringLiteral("Devoluciones"),
            QStringLiteral("Revisa la solicitud, devuelve la llamada y registra el resultado")};
    if (section == u"appointments")
        return {QStringLiteral("Citas"), QStringLiteral("Consulta los cupos por especialidad, médico y sede")};
    if (section == u"history")
        return {
            QStringLiteral("Histórico"), QStringLiteral("Tus llamadas y las ofrecidas por la cola · hora de Bogotá")};
    if (section == u"contacts")
        return {QStringLiteral("Contactos"),
            appointmentsAllowed ? QStringLiteral("Busca pacientes por nombre, documento o teléfono")
                                : QStringLiteral("Busca personas por nombre, empresa o teléfono")};
    return {QStringLiteral("Mi softphone"), lineSummary(lineUser, registered)};
}

// User "101" while registered gives "Extensión 101 · sesión activa en este dispositivo"; an empty
// user while unregistered gives "Extensión sin configurar · sesión desconectada en este
// dispositivo".
QString TopBar::lineSummary(const QString &lineUser, bool registered)
{
    return QStringLiteral("Extensión ") + (lineUser.isEmpty() ? QStringLiteral("sin configurar") : lineUser)
        + QStringLiteral(" · sesión ") + (registered ? QStringLiteral("activa") : QStringLiteral("desconectada"))
        + QStringLiteral(" en este dispositivo");
}

bool TopBar::resetShown(const QString &section, WorkspaceModule module, bool appointmentsBookAllowed)
{
    return section == u"phone" && module == WorkspaceModule::appointments && appointmentsBookAllowed;
}

// The bar keeps references to the phone model, its PBX client and the window state, so all three
// must outlive it. `m_resetBox` is declared before `m_reset` in the class and so is built first,
// as it has to be to serve as the button's parent.
TopBar::TopBar(PhoneModel &phone, WindowState &window, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(phone.pbx())
    , m_window(window)
    , m_title(new ThemedLabel(QString(), 24, QFont::DemiBold, PBXTheme::ink, this))
    , m_subtitle(new ThemedLabel(QString(), 13, QFont::Normal, PBXTheme::muted, this))
    , m_lineStatus(new LineStatus(phone, this))
    , m_resetBox(new QWidget(this))
    , m_reset(new ResetButton(m_resetBox))
    , m_appearance(new IconButton(QStringLiteral("moon"), QString(), 36, 14, QFont::Normal, this))
    , m_audio(new IconButton(QStringLiteral("headphones"), QStringLiteral("Probar audio"), 36, 14, QFont::Normal, this))
    , m_line(new TopButton(QString(), true, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setLetterSpacing(-0.5);
    m_title->setRollingDigits(true);
    // Long subtitles give way at the bar's end with "…" (the whole text as the tooltip) rather than widening the
    // window.
    m_subtitle->setElideMode(Qt::ElideRight);
    m_title->setElideMode(Qt::ElideRight);
    // Ignored takes the text's own width out of the layout's reckoning, and the stretch of 1 below
    // hands the titles whatever the other widgets leave. Eliding then works within that width.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(3);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);

    auto *row = new QHBoxLayout(this);
    // The bottom margin keeps the 18-point padding above the 1-point rule painted along the bottom edge.
    row->setContentsMargins(28, 26, 28, 19);
    row->setSpacing(12);
    row->addLayout(titles, 1);
    row->addWidget(m_lineStatus, 0, Qt::AlignVCenter);
    // The button carries its press style, so its motion moves a plain box around it.
    auto *resetRow = new QHBoxLayout(m_resetBox);
    resetRow->setContentsMargins(0, 0, 0, 0);
    resetRow->addWidget(m_reset);
    row->addWidget(m_resetBox, 0, Qt::AlignVCenter);
    // `refresh` reads `isHidden` on the box to tell whether the button is already there. A child
    // that was never hidden explicitly answers false, so without this the first refresh would play
    // the leaving motion instead of waiting to enter.
    m_resetBox->hide();
    m_reset->hide();
    row->addWidget(m_appearance, 0, Qt::AlignVCenter);
    row->addWidget(m_audio, 0, Qt::AlignVCenter);
    row->addWidget(m_line, 0, Qt::AlignVCenter);

    new PressScaleStyle(m_line);

    // A fresh identifier on each click makes the token differ from the last one, so repeated
    // resets each count as a change.
    connect(m_reset, &QAbstractButton::clicked, this, [this] { m_phone.attentionResetToken.set(QUuid::createUuid()); });
    connect(m_appearance, &QAbstractButton::clicked, this, [this] {
        // The same test as in `refresh`, so the icon and help shown tell what a click will do:
        // dark turns to light, and any other choice turns to dark.
        const bool dark = m_window.appearance.get() == AppearanceChoice::dark;
        m_window.appearance.set(dark ? AppearanceChoice::light : AppearanceChoice::dark);
    });
    connect(m_audio, &QAbstractButton::clicked, this, [this] { m_window.audioCheck.set(true); });
    connect(m_line, &QAbstractButton::clicked, this, &TopBar::lineAction);

    // `refresh` draws on all three sources: section, profile and line state from the phone,
    // permissions and module from the PBX client, the appearance choice from the window. They
    // share one `m_refresh`, so changes in several of them can settle into one pass.
    m_refresh.follow(phone.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(m_pbx.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(window.anyChange(), &ChangeNotifier::changed);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

// The full title, even while the label draws it elided.
QString TopBar::title() const
{
    return m_title->text();
}

QString TopBar::subtitle() const
{
    return m_subtitle->text();
}

void TopBar::lineAction()
{
    // The model checks its own preconditions again; these only follow what the button showed.
    if (m_phone.engineRunning.get()) {
        // While the engine runs, a click can only disconnect. If the line is not ready yet or a
        // call is on, nothing happens, and the return keeps it from falling through to a second
        // connect.
        if (m_phone.ready.get() && !m_phone.inCall())
            m_phone.disconnect();
        return;
    }
    if (!m_phone.profile->host.isEmpty())
        detach(m_phone.connect());
}

void TopBar::refresh()
{
    const QString section = m_phone.section.get();
    const Heading now
        = heading(section, m_pbx.appointmentsAllowed(), m_phone.profile->username, m_phone.registered.get());
    // One spring for both the title's swap and the reset button, so that they move together when
    // the section changes.
    const MotionTiming workspaceMotion = MotionTiming::spring(windowSpring.response, windowSpring.damping);
    if (section == m_titleSection)
        m_title->rollText(now.title, standardMotion);
    else
        // Another section's title replaces the last one whole, the old fading out as the new fades in.
        PictureTransition::runIf(!m_titleSection.isNull() && m_title->text() != now.title, m_title,
            PictureTransition::Kind::fade, workspaceMotion,
            [this, &now] { m_title->rollText(now.title, std::nullopt); });
    // Stored only after the comparison above; set earlier, every section change would look like an
    // update within the same section. Going from "phone" to "contacts", the old value still
    // differs, so "Mi softphone" fades into "Contactos". It is null until the first refresh, which
    // therefore shows its title without a fade.
    m_titleSection = section;
    if (m_subtitle->text() != now.subtitle)
        m_subtitle->setText(now.subtitle);

    const bool reset = resetShown(section, m_pbx.workspaceModule(), m_pbx.appointmentsBookAllowed());
    // `isHidden` reports an explicit hide, whereas `isVisible` would also be false while the
    // window itself is not on screen yet. Since refreshes come often, the motions run only when
    // the wanted state differs from the box's.
    if (reset && m_resetBox->isHidden()) {
        // The button was hidden explicitly as well, so showing the box alone would leave it empty.
        m_reset->show();
        m_resetBox->show();
        PictureTransition::enter(m_resetBox, PictureTransition::Kind::scale, workspaceMotion);
    } else if (!reset && !m_resetBox->isHidden()) {
        // Hiding waits for the callback, so the box keeps its place in the row until the motion is
        // done with it.
        PictureTransition::leave(m_resetBox, PictureTransition::Kind::scale, workspaceMotion, [this] {
            m_resetBox->hide();
            m_reset->hide();
            m_reset->hide();
        });
    }

    const bool dark = m_window.appearance.get() == AppearanceChoice::dark;
    m_appearance->setSymbol(dark ? QStringLiteral("sun.max") : QStringLiteral("moon"));
    m_appearance->setHelp(dark ? QStringLiteral("Modo día") : QStringLiteral("Modo noche"));

    if (m_phone.engineRunning.get()) {
        m_line->setText(QStringLiteral("Desconectar"));
        m_line->setFilled(false);
        // The same conditions `lineAction` tests, here and in the other branch, so an enabled
        // button is one whose click does something. They have to be changed together.
        m_line->setEnabled(m_phone.ready.get() && !m_phone.inCall());
    } else {
        m_line->setText(QStringLiteral("Conectar línea"));
        m_line->setFilled(true);
        m_line->setEnabled(!m_phone.profile->host.isEmpty());
    }
    // The two titles differ in width and the button is held at its hint, so the row must ask for
    // the size again.
    m_line->updateGeometry();
}

void TopBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A light veil over the workspace backdrop, and the rule along the bottom.
    painter.fillRect(rect(), PBXTheme::background.resolve(0.45));
    // Fills the last row of the bar, which the layout's bottom margin of 19 keeps free: 18 of
    // padding plus this 1.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), PBXTheme::line.resolve(0.8));
}

// ---- NoticeLine

bool NoticeLine::wanted(const PhoneModel &phone)
{
    return !phone.message->isEmpty();
}

NoticeLine::NoticeLine(PhoneModel &phone, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_text(new QLabel(this))
    , m_close(new PlainGlyphButton(QStringLiteral("xmark"), 13, PBXTheme::muted, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *info = new GlyphView(QStringLiteral("info.circle"), 13, QFont::Normal, PBXTheme::accent, this);
    // Shows the notice literally; by default a label guesses the format and could take angle
    // brackets in a message for markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The notice's length does not count towards the width, so long text wraps in the space given
    // instead of widening the window.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The button draws only a glyph and has no text, so assistive tools need a name for it.
    m_close->setAccessibleName(QStringLiteral("Cerrar aviso"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(28, 12, 28, 12);
    row->setSpacing(10);
    row->addWidget(info, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
    row->addWidget(m_close, 0, Qt::AlignTop);

    // The label stores its font and palette, unlike the painted parts, which resolve colours
    // afresh. They must be handed over again at each appearance change, and once now for the first
    // showing.
    const auto restyle = [this] {
        m_text->setFont(PBXTheme::font(13));
        QPalette p;
        p.setColor(QPalette::WindowText, PBXTheme::ink.resolve());
        p.setColor(QPalette::Text, PBXTheme::ink.resolve());
        m_text->setPalette(p);
        update();
    };
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, restyle);
    restyle();

    // Clears only the model's message; the subscription below then empties the label, and `wanted`
    // turns false.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_phone.message.set(QString()); });
    const auto follow = [this] {
        if (m_text->text() != m_phone.message.get())
            m_text->setText(m_phone.message.get());
    };
    // Subscribes to the message alone, so other phone changes do not reach the label. The call
    // after it picks up a notice that was already set before this widget existed.
    m_phone.message.subscribe(this, follow);
    follow();
}

QString NoticeLine::text() const
{
    return m_text->text();
}

void NoticeLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PBXTheme::accentBG.resolve());
}

} // namespace tarnel
