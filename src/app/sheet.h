#pragma once

// A sheet: a window-modal dialog over the main window, drawn with the kit rather than the toolkit's default
// look. The card colour with a hairline frame, a header of the sheet's title and its "Listo" button (the kit's
// filled text button), a hairline, then the sheet's own content. "Listo" accepts the dialog; the window that
// presents the sheet decides what closing it means.

#include <QDialog>

class QAbstractButton;
class QVBoxLayout;

namespace tarnel {

class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(const QString &title, int width, QWidget *parent = nullptr);

    // Where the sheet's own content goes, below the header.
    QVBoxLayout *content() const { return m_content; }
    QAbstractButton *doneButton() const { return m_done; }

    // The kit's text button as sheets use it: outlined, or filled for the sheet's main action; `symbol` names a glyph
    // before the title (none when empty).
    static QAbstractButton *button(
        const QString &title, bool filled, QWidget *parent, const QString &symbol = QString());

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
    QAbstractButton *m_done;
};

} // namespace tarnel
