#pragma once

// The softphone page: the dial panel column beside the module area (the company's forms, the appointment
// call wizard or the appointments back office), and during a call with the appointment wizard the in-call
// bar above a wide wizard instead of the column.

#include "common/coalescedrefresh.h"
#include "window/routing.h"

#include <QPointer>
#include <QWidget>

namespace tarnel {

class PBXClient;
class PhoneModel;
class RevealBox;
class WebSoftphoneView;

class PhonePage : public QWidget {
    Q_OBJECT
public:
    PhonePage(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);

    bool inCallWizardMode() const { return m_inCallWizard; }
    ModuleArea moduleArea() const { return m_area; }
    // The widget of the module area.
    QWidget *module() const { return m_module; }
    RevealBox *inCallBar() const { return m_bar; }
    RevealBox *softphoneColumn() const { return m_column; }

    // Widths of the softphone column: the panel, and the scroll area around it.
    static constexpr int panelWidth = 352;
    static constexpr int columnWidth = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitPanel(int viewportHeight);
    void scheduleRefresh();
    void refresh(bool animated);
    QWidget *makeColumn();
    QWidget *makeModule(ModuleArea area, bool wide);

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    RevealBox *m_bar;
    RevealBox *m_column;
    QWidget *m_moduleHost;
    QPointer<QWidget> m_module;
    QPointer<QWidget> m_panelViewport;
    QPointer<WebSoftphoneView> m_panel;
    ModuleArea m_area = ModuleArea::signedOut;
    QString m_moduleIdentity;
    bool m_inCallWizard = false;
    bool m_built = false;
    CoalescedRefresh m_refresh{this, [this] { refresh(true); }};
};

} // namespace tarnel
