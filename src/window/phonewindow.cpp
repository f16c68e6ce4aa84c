#include "window/phonewindow.h"

#include "account/accountsettings.h"
#include "app/audiocheck.h"
#include "app/focusring.h"
#include "app/keyboard.h"
#include "app/loginview.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/sidebar.h"
#include "app/textscalesetting.h"
#include "app/transitions.h"
#include "app/wheelguard.h"
#include "common/detach.h"
#include "phone/callnotifier.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "window/workspace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tarnel {

namespace {

// The window's background, behind everything else.
class Canvas : public QWidget {
public:
    explicit Canvas(QWidget *parent)
        : QWidget(parent)
    {
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Color::canvas.resolve()); }
};

} // namespace

PhoneWindow::PhoneWindow(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QMainWindow(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_canvas(new Canvas(this))
    , m_contentHost(new PageHost(0, windowSpring, m_canvas))
    , m_audioCheckFactory([](QWidget *parent) { return new AudioCheckView(AudioCheckSystem::real(), parent); })
{
    setWindowTitle(QStringLiteral("Tarnel"));
    setCentralWidget(m_canvas);
    placeOnScreen();
    new FocusRing(this);
    installReturnActivation();
    installWheelGuard();
    installPlainToolTips();
    auto *layout = new QVBoxLayout(m_canvas);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_contentHost);

    applyAppearance();
    // The bar's day/night switch recolours the whole window inside the workspace's spring: the content and, beside
    // it, the menu bar.
    m_state.appearance.subscribe(this, [this] {
        const MotionTiming spring = MotionTiming::spring(windowSpring.response, windowSpring.damping);
        PictureTransition::run(m_canvas, PictureTransition::Kind::fade, spring, [this, &spring] {
            if (QWidget *menus = menuWidget())
                PictureTransition::run(menus, PictureTransition::Kind::fade, spring, [this] { applyAppearance(); });
            else
                applyAppearance();
        });
    });
    connect(&CallNotifier::shared(), &CallNotifier::activationRequested, this, &PhoneWindow::bringToFront);
    const auto themeToolkit = [] {
        QApplication::setPalette(PBXTheme::palette(PBXTheme::scheme()));
        qApp->setStyleSheet(PBXTheme::controlStyleSheet(PBXTheme::scheme()));
    };
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, themeToolkit);
    themeToolkit();

    m_signedIn = pbx.user->has_value();
    m_sessionScope = pbx.sessionScope();
    m_showsLogin = !m_signedIn && !m_state.manualLine();
    m_identity = contentIdentity(TextScaleSetting::stored());
    rebuild(false);

    m_state.manualLine.subscribe(this, [this] { scheduleEvaluation(); });
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, &PhoneWindow::scheduleEvaluation);
    m_state.settings.subscribe(this, [this] { presentSheets(); });
    m_state.audioCheck.subscribe(this, [this] { presentSheets(); });
    // The desktop offers no type-size step to select from the scale: the text size reaches every view through
    // the theme's font (PBXTheme::font multiplies by the scale), read again when the content is rebuilt here.
    connect(&TextScaleSetting::shared(), &TextScaleSetting::changed, this, [this](double scale) {
        const QString identity = contentIdentity(scale);
        if (identity == m_identity)
            return;
        m_identity = identity;
        rebuild(false);
    });
}

void PhoneWindow::bringToFront(const QString &activationToken)
{
    // A Wayland compositor that prevents focus stealing lets the window forward only with the token the
    // desktop gave the click; Qt's activation request takes it from the environment and uses it up. Under X11
    // the request is the window manager's _NET_ACTIVE_WINDOW, which needs none.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

PhoneWindow::~PhoneWindow()
{
    keepGeometry();
    if (Workspace *shown = workspace())
        shown->retire();
}

QWidget *PhoneWindow::content() const
{
    return m_contentHost->page();
}

Workspace *PhoneWindow::workspace() const
{
    return qobject_cast<Workspace *>(m_contentHost->page());
}

QString PhoneWindow::contentIdentity(double textScale)
{
    QString number = QString::number(textScale, 'g', QLocale::FloatingPointShortest);
    if (!number.contains(u'.') && !number.contains(u'e') && !number.contains(u'n'))
        number += QStringLiteral(".0");
    return QStringLiteral("text-") + number;
}

void PhoneWindow::setAudioCheckFactory(std::function<QDialog *(QWidget *parent)> factory)
{
    m_audioCheckFactory = std::move(factory);
}

QString PhoneWindow::geometryKey()
{
    return QStringLiteral("windowGeometry");
}

QSize PhoneWindow::minimumContentFor(const QSize &available)
{
    return minimumContentSize.boundedTo(available - QSize(2 * kScreenEdge, kFrameAllowance));
}

void PhoneWindow::placeOnScreen()
{
    const QRect available = screen()->availableGeometry();
    m_canvas->setMinimumSize(minimumContentFor(available.size()));
    const QByteArray stored = QSettings().value(geometryKey()).toByteArray();
    // Qt brings a stored place that is off every screen now back onto one.
    if (!stored.isEmpty() && restoreGeometry(stored))
        return;
    // Room for the desktop's title bar and borders, which the window's own size does not count.
    constexpr int titleBar = 40;
    const QSize size = defaultSize.boundedTo(available.size() - QSize(2 * kScreenEdge, titleBar + 2 * kScreenEdge));
    resize(size);
    move(available.x() + (available.width() - size.width()) / 2,
        available.y() + (available.height() - size.height() - titleBar) / 2);
    m_placesFrame = true;
}

std::optional<QRect> PhoneWindow::placeFramed(const QRect &available, const QMargins &frame, QSize size, QSize minimum)
{
    // A window manager wraps the window at its new frame's top left, then sizes the frame, then moves the window into
    // it. Measured on the way, the frame is none, has negative sides (still 1x1: taken as real, it widens the room and
    // puts most of the window off the screen) or has all its width and height on the right and bottom (the title bar
    // would go above the screen).
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0
        || (frame.left() == 0 && frame.top() == 0))
        return std::nullopt;
    const QSize room = available.size().shrunkBy(frame);
    // A frame that leaves the window no room is no frame to place by either.
    if (room.isEmpty())
        return std::nullopt;
    size = size.boundedTo(room).expandedTo(minimum);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // A window larger than the area keeps its title bar on it: the top left stays inside.
    outer.moveTopLeft(QPoint(std::max(outer.left(), available.left()), std::max(outer.top(), available.top())));
    return QRect(outer.topLeft(), size);
}

void PhoneWindow::placeFrameOnScreen()
{
    if (!m_placesFrame || !m_shown || isMaximized() || isFullScreen())
        return;
    // The frame as the window manager reports it to the window (the widget's own idea of its frame can lag behind);
    // none until the window manager has wrapped the window and sized its frame, and never on a desktop without
    // frames. The window moving inside the finished frame brings the next try.
    const QMargins frame = windowHandle()->frameMargins();
    const QRect available = screen()->availableGeometry();
    const std::optional<QRect> placed = placeFramed(available, frame,
        defaultSize.boundedTo(available.size().shrunkBy(frame) - QSize(2 * kScreenEdge, 2 * kScreenEdge)),
        minimumSizeHint());
    if (!placed)
        return;
    m_placesFrame = false;
    windowHandle()->removeEventFilter(this);
    // The window's own geometry lies inside its frame.
    setGeometry(QRect(placed->topLeft() + QPoint(frame.left(), frame.top()), placed->size()));
}

void PhoneWindow::keepGeometry()
{
    // Only a window the user could see has a place worth keeping.
    if (m_shown)
        QSettings().setValue(geometryKey(), saveGeometry());
}

bool PhoneWindow::event(QEvent *event)
{
    // A move to another screen brings that screen's bounds.
    if (event->type() == QEvent::ScreenChangeInternal)
        m_canvas->setMinimumSize(minimumContentFor(screen()->availableGeometry().size()));
    // The frame may become known after the first exposure: the window manager's answers follow in their own order.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::WindowActivate)
        placeFrameOnScreen();
    return QMainWindow::event(event);
}

bool PhoneWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A window manager frames the window before it shows it: by its first exposure the frame is known, and the
    // first place is made good with the real title bar rather than a guess.
    if (watched == windowHandle() && event->type() == QEvent::Expose)
        placeFrameOnScreen();
    return QMainWindow::eventFilter(watched, event);
}

void PhoneWindow::applyAppearance()
{
    PBXTheme::setColorScheme(colorScheme(m_state.appearance()));
}

void PhoneWindow::scheduleEvaluation()
{
    m_evaluation.request();
}

void PhoneWindow::evaluate(bool animated)
{
    const bool signedIn = m_pbx.user->has_value();
    if (signedIn != m_signedIn) {
        m_signedIn = signedIn;
        // A platform user replaces the manual line; a sign-out then leads back to the login screen.
        if (signedIn)
            m_state.manualLine.set(false);
    }
    const bool showsLogin = !signedIn && !m_state.manualLine();
    if (showsLogin != m_showsLogin) {
        m_showsLogin = showsLogin;
        rebuild(animated);
    }
    const QString scope = m_pbx.sessionScope();
    if (scope != m_sessionScope) {
        m_sessionScope = scope;
        if (m_shown)
            refreshAnnouncements();
    }
}

void PhoneWindow::rebuild(bool animated)
{
    if (Workspace *leaving = workspace())
        leaving->retire();
    QWidget *content = nullptr;
    if (m_showsLogin) {
        auto *login = new LoginView(m_phone);
        // The user goes on without a platform account, straight to the line settings.
        connect(login, &LoginView::manualLineRequested, this, [this] {
            m_state.manualLine.set(true);
            m_state.settings.set(true);
        });
        content = login;
    } else {
        content = new Workspace(m_phone, m_pbx, m_state);
    }
    // Keys that were on what goes (the sign-in's fields) go on in the page that comes, not in the sidebar.
    const bool keysHere = holdsKeys(m_contentHost);
    m_contentHost->setPage(content, animated);
    if (keysHere && qobject_cast<Workspace *>(content))
        focusFirstStopWhenShown(content);
}

void PhoneWindow::presentSheets()
{
    if (m_state.settings() && !m_settingsSheet) {
        auto *sheet = new AccountSettings(m_phone, this);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (m_settingsSheet == sheet)
                m_settingsSheet = nullptr;
            if (m_state.settings())
                m_state.settings.set(false);
        });
        m_settingsSheet = sheet;
        sheet->open();
    } else if (!m_state.settings() && m_settingsSheet) {
        QDialog *sheet = m_settingsSheet;
        m_settingsSheet = nullptr;
        // Lowered by the window, not left by the user: the line's edits stay without a question.
        if (auto *settings = qobject_cast<AccountSettings *>(sheet))
            settings->leaveKeepingEdits();
        else
            sheet->close();
    }

    if (m_state.audioCheck() && !m_audioCheckSheet) {
        QDialog *sheet = m_audioCheckFactory(this);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            if (m_audioCheckSheet == sheet)
                m_audioCheckSheet = nullptr;
            if (m_state.audioCheck())
                m_state.audioCheck.set(false);
        });
        m_audioCheckSheet = sheet;
        sheet->open();
    } else if (!m_state.audioCheck() && m_audioCheckSheet) {
        QDialog *sheet = m_audioCheckSheet;
        m_audioCheckSheet = nullptr;
        sheet->close();
    }
}

void PhoneWindow::refreshAnnouncements()
{
    // The client keeps an answer only for the session it was asked in, so a run overtaken by a new scope
    // changes nothing.
    detach(m_pbx.refreshAnnouncements());
}

void PhoneWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (m_placesFrame)
        windowHandle()->installEventFilter(this);
    detach(m_phone.restoreLastSession());
    refreshAnnouncements();
}

void PhoneWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closeGuard || m_closeGuard()) {
        keepGeometry();
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace tarnel
