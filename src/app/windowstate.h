#pragma once

// The main window's own state that its regions share: the persisted window preferences and the two sheet
// flags. The window owns one and hands it to the top bar, the sidebar and the user card, which read and write
// it like the window's own fields.
//
// Persisted values are read from the application's preferences at creation and written back on every write.
// A stored value of the wrong kind reads as the default.

#include "common/observable.h"
#include "models/appearancechoice.h"

#include <QObject>

namespace tarnel {

class WindowState : public QObject {
    Q_OBJECT
public:
    explicit WindowState(QObject *parent = nullptr);

    // "pbxAppearance" (the raw text of the choice), default light.
    Observable<AppearanceChoice> appearance{AppearanceChoice::light};
    // "pbxManualLine": the user works with a hand-entered line and no platform account. Default false.
    Observable<bool> manualLine{false};
    // "pbxSidebarCollapsed": the sidebar is an icon rail. Default false.
    Observable<bool> collapsed{false};
    // "pbxRecentsSeenAt": when the recent calls were last opened, seconds since 1970. Default 0.
    Observable<double> recentsSeenAt{0.0};
    // Sheets: the SIP line settings and the audio check are presented while true. Not stored.
    Observable<bool> settings{false};
    Observable<bool> audioCheck{false};

    // Notified after a write to any of the values above.
    const ChangeNotifier *anyChange() const { return &m_anyChange; }

    // The stored forms of the preferences, for a value read from the preferences.
    static AppearanceChoice storedAppearance(const QVariant &stored);
    static bool storedFlag(const QVariant &stored);
    static double storedSeconds(const QVariant &stored);

private:
    ChangeNotifier m_anyChange;
};

} // namespace tarnel
