#pragma once

// The contacts page: finds a patient (appointments allowed) or a company contact and prepares a call to
// them on the softphone page without placing it.

#include "app/picturetransition.h"

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tarnel {

class AgentWorkspace;
class CoalescedRefresh;
class PBXClient;
class PhoneModel;

class ContactsPage : public QWidget {
    Q_OBJECT
public:
    ContactsPage(PhoneModel &phone, PBXClient &pbx, AgentWorkspace &workspace, QWidget *parent = nullptr);
    ~ContactsPage() override;

    QLineEdit *searchField() const { return m_field; }
    QPushButton *searchButton() const { return m_search; }
    // Where the results show (and move), below the search field.
    QWidget *resultsArea() const { return m_resultsArea; }
    // The state block's title ("Busca un paciente", "Sin resultados") or empty.
    QString stateTitle() const { return m_stateTitle; }
    // Per card: name, detail, shown phone.
    QList<QStringList> cards() const { return m_cards; }
    // Presses "Preparar llamada" of the card at `index`; false when it is disabled.
    bool prepare(int index);

private:
    void render();
    void search();
    void showResults(const QString &text, bool patients);

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    AgentWorkspace &m_workspace;
    QLineEdit *m_field;
    QPushButton *m_search;
    QWidget *m_resultsArea;
    QVBoxLayout *m_results;
    MotionKey m_resultsKey;
    QString m_stateTitle;
    // What the results showed when last made.
    QStringList m_resultsDrawn;
    QList<QStringList> m_cards;
    QList<QPushButton *> m_prepare;
    CoalescedRefresh *m_refresh;
};

} // namespace tarnel
