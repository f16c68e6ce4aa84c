#pragma once

// The window's empty state for content that cannot be shown: a large symbol, a title and a secondary
// description, centred in the space it is given. Used by the softphone page without a workspace module and
// by pages the user may not open.

#include <QWidget>

namespace tarnel {

class ThemedLabel;

class UnavailablePanel : public QWidget {
    Q_OBJECT
public:
    // `symbol` is "building.2" or "lock"; any other name draws no symbol.
    UnavailablePanel(
        const QString &symbol, const QString &title, const QString &description, QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString title() const;
    QString description() const;
    ThemedLabel *descriptionLabel() const { return m_description; }

private:
    class Symbol;

    QString m_symbol;
    ThemedLabel *m_title;
    ThemedLabel *m_description;
};

} // namespace tarnel
