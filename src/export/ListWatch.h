#pragma once

// The list an export reads, watched from the moment the export began. The
// window system runs at every yield, and the list may then be gone, or have
// been refilled or cleared (the user cleared the catalogue, deleted or saved
// a movie): the export then ends as when a row it holds is gone, and never
// goes on with a list other than the one it began with.

#include "list/ListView.h"
#include "store/base/RuntimeError.h"

#include <QPointer>

class ListWatch
{
public:
    explicit ListWatch(ListView* list) : m_list(list), m_filling(list ? list->listModel()->generation() : 0) {}

    // The list as it was when the export began; fails when it is gone
    // ("Object variable or With block variable not set") or was filled
    // since ("Index out of bounds").
    ListView& operator()() const
    {
        if (!m_list)
            throw Err::objectNotSet();
        if (m_list->listModel()->generation() != m_filling)
            throw Err::indexOutOfBounds();
        return *m_list;
    }

private:
    QPointer<ListView> m_list;
    quint64 m_filling;
};
