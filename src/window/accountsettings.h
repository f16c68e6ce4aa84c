#pragma once

// The SIP line settings sheet, so far with the three device preferences that sit beside the line: the text
// size of the window, the microphone's noise and echo suppression and the ringtone. Each is stored the moment
// its control changes; "Listo" closes the sheet. The line form itself belongs to the account settings.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tarnel {

class PhoneModel;
class WebSegmented;

class AccountSettings : public QDialog {
    Q_OBJECT
public:
    explicit AccountSettings(PhoneModel &phone, QWidget *parent = nullptr);

    // The text-size choices in order: label and stored factor.
    struct TextSize {
        QString label;
        double scale;
    };
    static QList<TextSize> textSizes();

    WebSegmented *textSizeControl() const { return m_textSize; }
    QCheckBox *voiceProcessingControl() const { return m_voiceProcessing; }
    QComboBox *ringtoneControl() const { return m_ringtone; }
    QPushButton *doneButton() const { return m_done; }

private:
    WebSegmented *m_textSize;
    QCheckBox *m_voiceProcessing;
    QComboBox *m_ringtone;
    QPushButton *m_done;
};

} // namespace tarnel
