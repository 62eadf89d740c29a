#pragma once

// Driving the real windows as a user does, for the reliability tests, which
// derive from EditorFixture for their catalogue and main window.

#include "reliability/Reliability.h"
#include "app/Globals.h"
#include "support/CatalogueSupport.h"
#include "support/EditorDriving.h"

#include <algorithm>

namespace Reliability {

// What the editor's boxes hold, as a movie's fields.
inline Fields boxFields(Form2* f)
{
    const QStringList texts = boxTexts(f);
    Fields out;
    std::copy(texts.begin(), texts.end(), out.begin());
    return out;
}

inline void type(Form2* f, const Fields& values)
{
    const QList<QLineEdit*> b = boxes(f);
    for (size_t i = 0; i < 8; ++i)
        b[qsizetype(i)]->setText(values[i]);
}

} // namespace Reliability
