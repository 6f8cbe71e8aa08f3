#pragma once

#include <QString>

#include <functional>

class QComboBox;

// The port and rate lists: editable, and what they show is what the commands take.
namespace choicelist {

// No inline completion (typing "3" must not show "38400" that no command would take), no
// change by the mouse wheel (a notch while scrolling past would switch the port), and Enter
// on an entry's exact text chooses that entry as a pick from the list does. Enter on other text
// calls typed, when given.
void attach(QComboBox* combo, std::function<void()> typed = {});

// The position of the entry whose text the list shows, compared exactly; -1 for none.
int shownEntry(const QComboBox* combo);

// Shows text: its entry selected when there is one, else as the list's own text.
void show(QComboBox* combo, const QString& text);

} // namespace choicelist
