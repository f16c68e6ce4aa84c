#pragma once

// Published properties of the observable models (the platform client, the phone model, view models).
//
// A published property is a public member `Observable<T> name;` of the model. Reading is `name.get()`
// (or `name()`); writing is `name.set(value)` for a whole value or `name.modify([](T &v) { ... })` for a
// change in place. EVERY write notifies, also when the new value equals the old one: observers redraw on
// each notice rather than compare values.
//
// Why not Q_PROPERTY: moc does not expand our macros, and a hand-written getter, setter and signal for each
// of dozens of properties is the boilerplate this helper replaces. Each property owns one tiny QObject
// (`ChangeNotifier`) whose `changed()` signal a Qt Widgets view connects to:
//
//     client.user.subscribe(this, [this] { refreshUser(); });            // one property
//     connect(client.anyChange(), &ChangeNotifier::changed, this, ...);   // any property of the model
//
// The notice is emitted right after the value is stored, so a slot always reads the new value. A model that
// must react to a property's writes itself (with the previous value at hand, like a "did set" observer) gives
// it a write hook; the hook runs after the notices, on every write.
//
// Main thread only, like the models that hold these properties. Not copyable or movable (it holds a QObject).

#include <QObject>

#include <functional>
#include <utility>

namespace tarnel {

class ChangeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

template <typename T> class Observable {
public:
    using Hook = std::function<void(const T &previous)>;

    Observable()
        : m_value()
    {
    }
    explicit Observable(T initial)
        : m_value(std::move(initial))
    {
    }
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &get() const { return m_value; }
    const T &operator()() const { return m_value; }
    const T *operator->() const { return &m_value; }

    // Replaces the value and notifies, whether or not it differs.
    void set(T value)
    {
        if (m_hook) {
            T previous = std::exchange(m_value, std::move(value));
            publish(&previous);
        } else {
            m_value = std::move(value);
            publish(nullptr);
        }
    }

    // Changes the value in place with `edit(T &)` and notifies once.
    template <typename Edit> void modify(Edit &&edit)
    {
        if (m_hook) {
            T previous = m_value;
            std::forward<Edit>(edit)(m_value);
            publish(&previous);
        } else {
            std::forward<Edit>(edit)(m_value);
            publish(nullptr);
        }
    }

    // The notifier whose changed() signal follows every write.
    const ChangeNotifier *notifier() const { return &m_notifier; }

    // Calls `slot` after every write while `context` lives.
    template <typename Slot> QMetaObject::Connection subscribe(const QObject *context, Slot &&slot) const
    {
        return QObject::connect(&m_notifier, &ChangeNotifier::changed, context, std::forward<Slot>(slot));
    }

    // For the owning model: also notify its shared "something changed" notifier on every write.
    void alsoNotify(ChangeNotifier *any) { m_any = any; }
    // For the owning model: its own reaction to every write, given the previous value.
    void setWriteHook(Hook hook) { m_hook = std::move(hook); }

private:
    void publish(const T *previous)
    {
        Q_EMIT m_notifier.changed();
        if (m_any)
            Q_EMIT m_any->changed();
        if (m_hook && previous)
            m_hook(*previous);
    }

    T m_value;
    ChangeNotifier m_notifier;
    ChangeNotifier *m_any = nullptr;
    Hook m_hook;
};

} // namespace tarnel
