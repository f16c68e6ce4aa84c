#include "app/scrollheight.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>

namespace tarnel {

namespace {

class ContentHeight : public QObject {
public:
    explicit ContentHeight(QScrollArea *area)
        : QObject(area)
        , m_area(area)
    {
        area->viewport()->installEventFilter(this);
        watchContent();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool viewResized = watched == m_area->viewport() && event->type() == QEvent::Resize;
        const bool contentChanged = watched == m_content && event->type() == QEvent::LayoutRequest;
        if (viewResized || contentChanged || event->type() == QEvent::ChildAdded) {
            watchContent();
            fit();
        }
        return false;
    }

private:
    void watchContent()
    {
        if (m_content == m_area->widget())
            return;
        if (m_content)
            m_content->removeEventFilter(this);
        m_content = m_area->widget();
        if (m_content)
            m_content->installEventFilter(this);
    }

    void fit()
    {
        if (!m_content || !m_content->layout() || !m_content->layout()->hasHeightForWidth())
            return;
        const int needed = m_content->layout()->totalHeightForWidth(m_area->viewport()->width());
        if (needed > 0 && m_content->minimumHeight() != needed)
            m_content->setMinimumHeight(needed);
    }

    QScrollArea *m_area;
    QPointer<QWidget> m_content;
};

} // namespace

void fitContentHeight(QScrollArea *area)
{
    new ContentHeight(area);
}

} // namespace tarnel
