#pragma once

// The draft editor of the forms page: the open draft's form with its module picker, the fields the rules show,
// and the actions close, save and continue in the platform's web application. It owns no data: the draft, its
// flags and status belong to the phone model, the module choice to the forms page.

#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tarnel {

class FieldView;
class FormWorkspace;
class IconLabel;
class PBXClient;
class PhoneModel;
class ThemedLabel;
class TopButton;

class DraftEditor : public QWidget {
    Q_OBJECT
public:
    DraftEditor(PhoneModel &phone, PBXClient &pbx, FormWorkspace &page, QWidget *parent = nullptr);

    // Shows the phone model's open draft as it is now.
    void refresh();

    // ---- For tests ----
    TopButton *closeButton() const { return m_close; }
    TopButton *saveButton() const { return m_save; }
    TopButton *continueButton() const { return m_continue; }
    // The question "Cerrar" asks when the draft has unsaved answers, and its two answers.
    bool asksToDiscard() const;
    TopButton *discardButton() const { return m_discard; }
    TopButton *keepButton() const { return m_keep; }
    // Present only when the draft's schema has modules.
    QComboBox *modulePicker() const { return m_picker; }
    QString title() const;
    QString linkText() const;
    QString linkIcon() const;
    QString statusText() const;
    bool showsLegalNotice() const;
    // The fields listed now, in order.
    QList<FieldView *> listedFields() const;
    FieldView *fieldView(const QString &key) const;

private:
    void rebuildFields();
    void refreshPicker(const QString &chosen);
    void continueInTarnel();
    void closeDraft();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    FormWorkspace &m_page;
    ThemedLabel *m_title;
    TopButton *m_close;
    IconLabel *m_link;
    QWidget *m_question;
    TopButton *m_discard;
    TopButton *m_keep;
    QWidget *m_pickerRow;
    QComboBox *m_picker;
    IconLabel *m_legal;
    QVBoxLayout *m_fieldColumn;
    TopButton *m_continue;
    ThemedLabel *m_status;
    TopButton *m_save;
    QList<FieldView *> m_fields;
    // What the field views were built from: rebuilt only when the draft's fields or modules change, never for an
    // answer, so a control keeps its focus and cursor while the agent types.
    QString m_shape;
    QStringList m_pickerKeys;
};

} // namespace tarnel
