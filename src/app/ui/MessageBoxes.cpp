#include "app/ui/MessageBoxes.h"

#include "desk/ui/ShowBox.h"

#include <QMessageBox>

namespace vornic {

MessageBoxes::MessageBoxes(QWidget* parent) : QObject(parent), parent_(parent) {}

QString MessageBoxes::repeatLine(int times) {
    return QString("(repetida %1 vezes)").arg(times);
}

const MessageBoxes::Open* MessageBoxes::find(const Key& key) const {
    auto it = open_.find(key);
    // A closed box lingers hidden until its deferred deletion: it no longer counts as open.
    if (it == open_.end() || !it->second.box->isVisible())
        return nullptr;
    return &it->second;
}

QMessageBox* MessageBoxes::show(const QString& text, const QString& title, const QString& kind) {
    const Key key{kind, title, text};
    if (find(key)) {
        Open& open = open_[key];
        ++open.count;
        // Only the text changes: raising the box again would take the focus at every repeat.
        open.box->setText(text + "\n\n" + repeatLine(open.count));
        return open.box;
    }
    QMessageBox* box = ShowBox(parent_, text, title, kind);
    open_[key] = Open{box, 1};
    connect(box, &QObject::destroyed, this, [this, key, box] {
        auto it = open_.find(key);
        if (it != open_.end() && it->second.box == box)
            open_.erase(it);
    });
    return box;
}

int MessageBoxes::openBoxes() const {
    int n = 0;
    for (const auto& [key, open] : open_)
        n += open.box->isVisible() ? 1 : 0;
    return n;
}

int MessageBoxes::count(const QString& text, const QString& title, const QString& kind) const {
    const Open* open = find(Key{kind, title, text});
    return open ? open->count : 0;
}

} // namespace vornic
