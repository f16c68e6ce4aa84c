#pragma once

// A layout that places its items left to right at their ideal sizes and wraps them into further rows when the
// width runs out, like words in a paragraph. Rows are packed from the left and items are top-aligned in their
// row; nothing is shrunk or stretched, so an item wider than the row overflows on a row of its own. The same
// spacing separates neighbours and rows. Nothing is cached: every pass asks each item's size again.

#include <QLayout>
#include <QList>

#include <optional>

namespace tarnel {

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    explicit FlowLayout(int spacing);
    ~FlowLayout() override;

    // The width measured when none is proposed.
    static constexpr int unspecifiedWidth = 600;

    // The size wanted for a proposed width (the unspecified width when none): always that width, and the
    // height of the rows the items make in it.
    QSize sizeThatFits(std::optional<int> width) const;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    int gap() const;

    QList<QLayoutItem *> m_items;
};

} // namespace tarnel
