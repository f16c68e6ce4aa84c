#pragma once

// The saved drafts sheet ("Mis borradores"): the signed-in agent's drafts of every offered form, newest first,
// read from the platform when the sheet appears; pressing one reopens it in the draft editor through the phone
// model. The sheet keeps nothing once it closes and never changes a draft.

#include "models/forms/dynamicform.h"
#include "models/forms/formentrysummary.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>

class QLabel;
class QStackedWidget;
class QLocale;
class QTimeZone;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class PhoneModel;
class ThemedLabel;
class WebEmpty;
class FormRow;
class TopButton;

// One row of the sheet: the draft as listed and the form whose listing returned it.
struct SavedDraftItem {
    DynamicForm form;
    FormEntrySummary summary;

    // The row's title: the answer of the form's first plain text field (not filled by the platform), cut at 100
    // characters, or "Borrador de atención".
    QString preview() const;
    // "Llamada · " and the call id's last 8 characters, or "Sin llamada vinculada".
    QString callText() const;
    // The last save as day, abbreviated month, hour and minute in the order and separators of the user's own
    // locale, in their time zone; empty when the platform gave none or an unreadable one.
    QString dateText() const;
    QString dateText(const QLocale &locale, const QTimeZone &zone) const;
};

class SavedDraftsView : public QDialog {
    Q_OBJECT
public:
    SavedDraftsView(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);

    // The most drafts one listing returns; a form that fills it may have older ones.
    static constexpr qsizetype listingLimit = 1000;

    // ---- State, for tests ----
    const QList<SavedDraftItem> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }
    bool isOpening() const { return m_opening; }
    QString error() const { return m_error; }
    bool isLimited() const { return m_limited; }
    bool showsEmptyState() const;
    bool showsLimitNote() const;
    QList<FormRow *> rows() const { return m_rows; }
    TopButton *closeButton() const { return m_close; }
    TopButton *refreshButton() const { return m_refresh; }

    // Starts a load (also run once when the sheet is created); ignored while one runs.
    QCoro::Task<> load();
    // Reopens the draft of a row; ignored while an open runs.
    QCoro::Task<> open(SavedDraftItem item);

    // Closing is held off while a draft opens, as "Cerrar" is.
    void reject() override;

private:
    void render();
    void followSession();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    QString m_presentedScope;
    QList<SavedDraftItem> m_items;
    bool m_loading = false;
    bool m_opening = false;
    QString m_error;
    bool m_limited = false;

    TopButton *m_close;
    TopButton *m_refresh;
    QStackedWidget *m_content;
    ThemedLabel *m_errorLabel;
    WebEmpty *m_empty;
    QVBoxLayout *m_rowColumn;
    ThemedLabel *m_limitNote;
    QList<FormRow *> m_rows;
};

} // namespace tarnel
