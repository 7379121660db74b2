#pragma once
// The operator's message boxes, one per distinct message. A message that comes again while its
// box is still open is counted in that box instead of opening another one: a night without
// internet leaves one "Sem acesso a internet!" box with its count, not thousands of boxes.
// Closing a box lets the next occurrence open a new one.

#include <QObject>
#include <QString>
#include <map>
#include <tuple>

class QMessageBox;
class QWidget;

namespace vornic {

class MessageBoxes : public QObject {
    Q_OBJECT
public:
    // Boxes are children of parent (centred on it, closed with it).
    explicit MessageBoxes(QWidget* parent);

    // Shows text in a new non-modal box (ShowBox's kinds), or counts it in the open box that
    // already shows the same text with the same title and kind. Returns that box.
    QMessageBox* show(const QString& text, const QString& title = "Vornic",
                      const QString& kind = "!");

    // Open boxes, and how many times the message of one of them came.
    int openBoxes() const;
    int count(const QString& text, const QString& title = "Vornic",
              const QString& kind = "!") const;

    // The line under a repeated message: "(repetida N vezes)".
    static QString repeatLine(int times);

private:
    using Key = std::tuple<QString, QString, QString>; // kind, title, text
    struct Open {
        QMessageBox* box = nullptr;
        int count = 0;
    };
    const Open* find(const Key& key) const;

    QWidget* parent_;
    std::map<Key, Open> open_;
};

} // namespace vornic
