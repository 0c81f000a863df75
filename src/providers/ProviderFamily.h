#pragma once
// Keyed, screen-owned entries (a paged list per country, the place level per place, ...): an entry is
// made when its key is first watched and released when its last watch goes. A screen holds a
// FamilyWatch, parented to the screen, so the entry dies with the screen. rebuild() makes every live
// entry afresh (a new API client), rebuild(key) one of them: watches stay and report the new entry.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace wavorly {

class FamilyWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *entry READ entry NOTIFY entryChanged)

public:
    explicit FamilyWatch(QObject *parent = nullptr) : QObject(parent) {}
    ~FamilyWatch() override
    {
        if (auto release = std::exchange(release_, {}))
            release(this);
    }

    QObject *entry() const { return entry_; }
    template <class T> T *entryAs() const { return qobject_cast<T *>(entry_.data()); }

    // For the family only.
    void bind(QObject *entry, std::function<void(FamilyWatch *)> release)
    {
        release_ = std::move(release);
        setEntry(entry);
    }
    void setEntry(QObject *entry)
    {
        if (entry_ == entry)
            return;
        entry_ = entry;
        Q_EMIT entryChanged();
    }
    void unbind() { release_ = {}; }

Q_SIGNALS:
    void entryChanged();

private:
    QPointer<QObject> entry_;
    std::function<void(FamilyWatch *)> release_;
};

template <class Key, class Entry>
class KeyedFamily
{
public:
    using Factory = std::function<Entry *(const Key &)>;

    explicit KeyedFamily(Factory factory) : factory_(std::move(factory)) {}
    KeyedFamily(const KeyedFamily &) = delete;
    KeyedFamily &operator=(const KeyedFamily &) = delete;
    ~KeyedFamily()
    {
        for (Slot &slot : slots_) {
            for (FamilyWatch *watch : std::as_const(slot.watches)) {
                watch->unbind();
                watch->setEntry(nullptr);
            }
            delete slot.entry;
        }
    }

    // A new watch of the key's entry, owned by `owner` (or by the caller when there is none).
    FamilyWatch *watch(const Key &key, QObject *owner = nullptr)
    {
        auto it = slots_.find(key);
        if (it == slots_.end())
            it = slots_.insert(key, Slot{factory_(key), {}});
        auto *watch = new FamilyWatch(owner);
        it->watches.append(watch);
        watch->bind(it->entry, [this, key](FamilyWatch *w) { release(key, w); });
        return watch;
    }

    // The live entry of the key, else null; reading never makes one.
    Entry *entry(const Key &key) const
    {
        const auto it = slots_.constFind(key);
        return it == slots_.cend() ? nullptr : it->entry;
    }
    qsizetype size() const { return slots_.size(); }

    void rebuild()
    {
        for (auto it = slots_.begin(); it != slots_.end(); ++it) {
            Entry *old = std::exchange(it->entry, factory_(it.key()));
            for (FamilyWatch *watch : std::as_const(it->watches))
                watch->setEntry(it->entry);
            retire(old);
        }
    }
    // The same for one key, when its entry is live (a Retry button).
    void rebuild(const Key &key)
    {
        auto it = slots_.find(key);
        if (it == slots_.end())
            return;
        Entry *old = std::exchange(it->entry, factory_(key));
        for (FamilyWatch *watch : std::as_const(it->watches))
            watch->setEntry(it->entry);
        retire(old);
    }

private:
    struct Slot
    {
        Entry *entry = nullptr;
        QList<FamilyWatch *> watches;
    };

    void release(const Key &key, FamilyWatch *watch)
    {
        auto it = slots_.find(key);
        if (it == slots_.end())
            return;
        it->watches.removeOne(watch);
        if (!it->watches.isEmpty())
            return;
        Entry *entry = it->entry;
        slots_.erase(it);
        retire(entry);
    }

    // Later, not now: a view may still hold the entry while its bindings follow the change.
    static void retire(Entry *entry)
    {
        if (entry)
            entry->deleteLater();
    }

    Factory factory_;
    QHash<Key, Slot> slots_;
};

} // namespace wavorly
