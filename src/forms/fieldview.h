#pragma once

// One field of the open draft: its label with the required mark, the control its kind calls for, and its help
// line. The control keeps no answer of its own: it shows the text stored in the phone model's draft and writes
// every change (each keystroke, choice or tick) through `PhoneModel::setAnswer` at once, so nothing typed can
// be lost by the view.

#include "models/forms/formschema.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace tarnel {

class PhoneModel;
class ThemedLabel;

class FieldView : public QWidget {
    Q_OBJECT
public:
    // The control a field gets.
    enum class Control { platformFilled, textArea, picker, checkbox, multipleChoice, catalogue, textField, webOnly };

    FieldView(const FormField &field, PhoneModel &phone, QWidget *parent = nullptr);

    static Control controlFor(const FormField &field);
    // The placeholder of a one-line text field of this kind.
    static QString placeholderFor(const QString &kind);

    const FormField &field() const { return m_field; }
    Control control() const { return m_control; }

    // Shows the answers of the draft: the label's mark, the stored answer in the control, and whether the agent
    // may change it (`locked`: a legal draft, a legal user or a save running).
    void present(const QMap<QString, QString> &answers, bool locked);

    // ---- For tests: the parts of the block ----
    QString labelText() const;
    QString helpText() const;
    // The informative or read-only text shown in place of an input; empty for inputs.
    QString infoText() const;
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textArea() const { return m_area; }
    QComboBox *picker() const { return m_picker; }
    QCheckBox *checkbox() const { return m_check; }
    const QList<QCheckBox *> &choices() const { return m_choices; }

private:
    void write(const QString &answer);
    QString stored() const;
    void toggleChoice(const QString &option, bool ticked);
    void showInArea(const QString &answer);
    void areaEdited();

    FormField m_field;
    PhoneModel &m_phone;
    Control m_control;
    ThemedLabel *m_label;
    ThemedLabel *m_info = nullptr;
    ThemedLabel *m_help = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_area = nullptr;
    QComboBox *m_picker = nullptr;
    QCheckBox *m_check = nullptr;
    QList<QCheckBox *> m_choices;
    // The option of each box, as the platform wrote it (the box's text escapes its "&").
    QStringList m_choiceOptions;
    // The multi-line editor's answer, as stored, and as the editor shows it with where each shown character starts
    // in it: the editor cannot hold a "\r\n", so an edit is laid over the stored answer rather than read back.
    QString m_areaAnswer;
    QString m_areaShown;
    QList<qsizetype> m_areaStarts{0};
    // Set while the view itself puts a stored answer into a control, so that it is not written back.
    bool m_showing = false;
};

} // namespace tarnel
