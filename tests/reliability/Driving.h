#pragma once

// Driving the real windows as a user does, for the reliability tests.

#include "app/Form1.h"
#include "editor/Form2.h"
#include "list/ListView.h"
#include "controls/PushButton.h"
#include "reliability/Reliability.h"
#include "app/Globals.h"
#include "support/CatalogueSupport.h"
#include "support/EditorDriving.h"
#include "support/TestSupport.h"

#include <QLineEdit>

#include <algorithm>
#include <memory>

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

// The main window over the current catalogue, shown.
inline Form1* openMainWindow()
{
    Form1* form = loadMainWindow();
    form->show();
    return form;
}

// What a test of the windows keeps: its catalogue and the main window. The
// test class derives from this as well and calls closeAll() from cleanup().
class WindowFixture
{
protected:
    // Closes the editor and the main window, and drops the catalogue.
    void closeAll()
    {
        closeEverything();
        m_main = nullptr;
        m_cat.reset();
    }

    std::unique_ptr<Catalogue> m_cat;
    Form1* m_main = nullptr;
};

} // namespace Reliability
