#include "app/captionfont.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QList>
#include <QStringList>

#include <algorithm>

bool someFontHas(const QString& text) {
    // Fonts that say they write Chinese first; the rest after, as not every system tags them.
    QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    families += QFontDatabase::families();
    const QList<uint> characters = text.toUcs4();
    for (const QString& family : families) {
        const QFontMetrics metrics{QFont(family)};
        if (std::all_of(characters.begin(), characters.end(),
                        [&metrics](uint c) { return metrics.inFontUcs4(c); })) {
            return true;
        }
    }
    return false;
}
