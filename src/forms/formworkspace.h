#pragma once

// The forms page: the attention module of the softphone page for tenants that fill the platform's forms. It
// lists the forms the user may fill, says whether the current call is linked to a platform call, opens a form
// for the current attention through the phone model, hosts the draft editor while a draft is open and the saved
// drafts sheet. It owns only two pieces of view state, the editor's module choice and whether the sheet shows.

#include "app/pbxtheme.h"
#include "models/forms/formentry.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QVBoxLayout;

namespace tarnel {

class DraftEditor;
class FieldView;
class FormRow;
class IconButton;
class IconLabel;
class PBXClient;
class PhoneModel;
class SavedDraftsView;
class ThemedLabel;
class TopButton;
class WebEmpty;

class FormWorkspace : public QWidget {
    Q_OBJECT
public:
    FormWorkspace(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);

    // The module chosen in the editor's picker; empty means all modules.
    QString module() const { return m_module; }
    void setModule(const QString &module);
    // The saved drafts sheet is shown.
    bool savedDrafts() const;
    SavedDraftsView *savedDraftsSheet() const;

    // The editor of an open draft.
    DraftEditor *capture(const FormEntry &entry);
    // The block of one field of a draft: its label, control and help.
    FieldView *fieldView(const FormField &field, const FormEntry &entry);
    // The texts a multiple-choice answer holds (a JSON array of texts), or none.
    static QStringList selections(const QString &answer);

    // Opens a web address in the default browser. Tests replace the opener.
    using URLOpener = std::function<bool(const QUrl &)>;
    static void setURLOpener(URLOpener opener);
    static bool openURL(const QUrl &url);

    // The system's red of error texts.
    static constexpr ThemeColor systemRed = ThemeColor(0xFF3B30, 0xFF453A);

    // ---- For tests ----
    enum class Body { editor, welcome, list };
    Body body() const { return m_body; }
    DraftEditor *editor() const;
    TopButton *draftsButton() const { return m_drafts; }
    IconButton *refreshButton() const { return m_refresh; }
    TopButton *connectButton() const { return m_connect; }
    QList<FormRow *> formRows() const { return m_rows; }
    QString bannerText() const;
    QString bannerIcon() const;
    bool showsListTitle() const;
    bool showsEmptyState() const;
    // The red error line and the status line as shown (empty when hidden).
    QString errorText() const;
    QString statusText() const;

private:
    void refresh();
    void showBody(Body body);
    void rebuildRows();
    void openSheet();
    QCoro::Task<> reloadForms();
    QWidget *makeWelcome();
    QWidget *makeList();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    QString m_module;
    QPointer<SavedDraftsView> m_sheet;

    TopButton *m_drafts;
    IconButton *m_refresh;
    QWidget *m_bodyHost;
    Body m_body = Body::list;
    bool m_bodyBuilt = false;
    QPointer<QWidget> m_bodyWidget;
    QPointer<DraftEditor> m_editor;
    TopButton *m_connect = nullptr;

    // The forms list.
    IconLabel *m_banner = nullptr;
    ThemedLabel *m_listTitle = nullptr;
    QVBoxLayout *m_rowColumn = nullptr;
    QList<FormRow *> m_rows;
    QStringList m_rowShape;
    WebEmpty *m_empty = nullptr;
    ThemedLabel *m_error = nullptr;
    ThemedLabel *m_status = nullptr;

    // The platform client keeps its last error; once a reload started here has succeeded without a new error,
    // that text is no longer about the list shown and is not shown with it.
    quint64 m_errorWrites = 0;
    bool m_errorStale = false;
};

} // namespace tarnel
