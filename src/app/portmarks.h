#pragma once

#include "serial/portlinks.h"

#include <QObject>

#include <functional>
#include <vector>

class QComboBox;

// The port list's marks: an entry whose port reaches a device now is bold, and each entry's
// tooltip in the open list names what it reaches (the adapter by its by-id name, a gateway by
// its URL). Looked at each time the list opens, as adapters come and go; the entries' texts
// stay as they are.
class PortMarks : public QObject {
public:
    // The ports first..last that reach something, as --list-ports tells them.
    using Inventory = std::function<std::vector<serial::PortReach>(int first, int last)>;
    PortMarks(QComboBox* combo, Inventory inventory);

    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QComboBox* combo_;
    QObject* view_;
    Inventory inventory_;
};
