#pragma once

// The user's text size, the preference "pbxTextScale" (a factor, 1.0 when absent), shared by the views that
// use it: the settings sheet writes it, the window rebuilds its content for it, the theme's font reads it.
// Writing through here stores the value first and then tells the observers, so an observer that reads the
// preference again (PBXTheme::font does on every call) already sees the new value. Main thread only.

#include <QObject>

namespace tarnel {

class TextScaleSetting : public QObject {
    Q_OBJECT
public:
    static TextScaleSetting &shared();

    // The value as stored (not the theme's effective scale, which ignores values out of its range); 1.0 when
    // the key is absent or holds no finite number.
    static double stored();
    // Stores the value and announces it, whether or not it differs.
    void set(double value);

Q_SIGNALS:
    void changed(double value);

private:
    TextScaleSetting() = default;
};

} // namespace tarnel
