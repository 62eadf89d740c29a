/*
 * Exposes a ListView to assistive technology as a table whose children are the cells of its shown
 * columns, with a header row first. The factory gives each ListView a Table. The Table creates
 * Cell objects on demand, registers them with QAccessible and caches their ids by row and model
 * column, and drops them all when rows or columns change. Each Cell reads its text, geometry,
 * selection and tick state live from the view and its model, so it needs only its row and model
 * column. Ticks made by any means are reported as state changes through the model's dataChanged
 * signal.
 */
#include "list/ListAccessible.h"

#include "list/ListView.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>

namespace {

// Declared ahead because Cell's columnIndex and columnHeaderCells, defined after Table, cast their
// parent to it.
class Table;

// One cell of a shown column, or (row -1) the column's header.
class Cell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleActionInterface
{
public:
    // row is the model row, or -1 for the header; column is the model column, not the position
    // among shown columns.
    Cell(ListView* view, int row, int column) : m_view(view), m_row(row), m_column(column) {}

    bool isValid() const override
    {
        // The QPointer becomes null when the view is destroyed, which makes every cell invalid. A
        // header cell (row -1) passes the row test whenever its column exists.
        return m_view && m_row < m_view->model()->rowCount() && m_column < m_view->model()->columnCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    // The cell that holds the row's check box is a check box, so that an
    // unticked row says it can be ticked.
    QAccessible::Role role() const override
    {
        if (m_row < 0)
            return QAccessible::ColumnHeader;
        return isCheckCell() ? QAccessible::CheckBox : QAccessible::Cell;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        if (m_row < 0)
            return m_view->model()->headerData(m_column, Qt::Horizontal, Qt::DisplayRole).toString();
        // Only the Name text is answered. Row cells give the model's display text.
        return index().data(Qt::DisplayRole).toString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        if (m_row < 0) {
            QHeaderView* header = m_view->header();
            // The header section's rectangle in the header's viewport, mapped to screen
            // coordinates like the row cells below.
            const QRect r(header->sectionViewportPosition(m_column), 0, header->sectionSize(m_column),
                          header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = m_view->visualRect(index());
        return QRect(m_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect shown = m_view->viewport()->rect();
        // A cell scrolled out of the viewport is marked invisible but stays valid. Header cells
        // stop here, without selectable or focus state.
        if (m_row >= 0 && !shown.intersects(m_view->visualRect(index())))
            s.invisible = true;
        if (m_row < 0)
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        // Any cell of the current row reports focus while the view has it, because only the row of
        // the current index is compared.
        s.focused = m_view->hasFocus() && m_view->currentIndex().row() == m_row;
        if (isCheckCell()) {
            s.checkable = true;
            s.checked = listModel()->checked(m_row);
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface && m_row >= 0)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override
    {
        // Selection is by whole rows, so a cell counts as selected when its row is.
        return m_row >= 0 && isValid() && m_view->selectionModel()->isRowSelected(m_row, QModelIndex());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: the check box's cell ticks and unticks;
    // every cell selects its row.
    QStringList actionNames() const override
    {
        if (isCheckCell())
            return {toggleAction(), setFocusAction()};
        return {setFocusAction()};
    }
    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        if (name == toggleAction() && isCheckCell())
            listModel()->setChecked(m_row, !listModel()->checked(m_row));
        else if (name == setFocusAction())
            m_view->selectRow(m_row + 1);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return name == toggleAction() ? QStringList{QStringLiteral("Space")} : QStringList{};
    }

private:
    QModelIndex index() const { return m_view->model()->index(m_row, m_column); }
    ListModel* listModel() const { return m_view->listModel(); }
    // Only a row cell in the model's check column counts; header cells never do.
    bool isCheckCell() const { return m_row >= 0 && isValid() && m_column == listModel()->checkColumn(); }

    QPointer<ListView> m_view;
    int m_row;
    int m_column; // the model's
};

class Table : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit Table(ListView* view) : QAccessibleWidget(view, QAccessible::Table)
    {
        // A tick or untick, however made, is told to the screen reader.
        QObject::connect(view->model(), &QAbstractItemModel::dataChanged, view,
                         [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                             // Only changes that include the check-state role are reported, and
                             // each row in the changed range is reported on its own.
                             if (roles.contains(Qt::CheckStateRole))
                                 checksChanged(first.row(), last.row());
                         });
    }
    // Destroying the table deletes every cell interface it registered.
    ~Table() override { forget(); }

    ListView* view() const { return static_cast<ListView*>(widget()); }

    // The model's columns that are shown, in order.
    QList<int> shownColumns() const
    {
        QList<int> out;
        for (int c = 0; c < view()->model()->columnCount(); ++c) {
            if (!view()->isColumnHidden(c))
                out << c;
        }
        return out;
    }

    // One header row plus the model's rows, times the shown columns: 3 rows and 4 shown columns
    // give 16 children, of which indexes 0 to 3 are headers.
    int childCount() const override { return (rowCount() + 1) * columnCount(); }

    QAccessibleInterface* child(int index) const override
    {
        const int columns = columnCount();
        if (index < 0 || columns == 0 || index >= childCount())
            return nullptr;
        // With 4 shown columns, index 9 gives row 9/4-1 = 1 and shown column 1; indexes 0 to 3
        // give row -1, the header.
        return cell(index / columns - 1, index % columns);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* c = dynamic_cast<const QAccessibleTableCellInterface*>(child);
        if (!c || child->parent() != this)
            return -1;
        // This is the inverse of child: row 1 in shown column 1, with 4 columns, gives 2*4+1 = 9.
        // A cell whose parent is another interface gives -1.
        return (c->rowIndex() + 1) * columnCount() + c->columnIndex();
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = view()->indexAt(at);
        if (!i.isValid())
            return nullptr;
        // The model column under the point becomes its position among the shown columns.
        const int column = int(shownColumns().indexOf(i.column()));
        return column < 0 ? nullptr : cell(i.row(), column);
    }

    QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The cell at a row (-1: the header) and a shown column.
    QAccessibleInterface* cell(int row, int shownColumn) const
    {
        const QList<int> columns = shownColumns();
        if (shownColumn < 0 || shownColumn >= columns.size() || row < -1 || row >= rowCount())
            return nullptr;
        const int column = columns[shownColumn];
        // The high half holds row+1, so the header (-1) becomes 0; the low half holds the model
        // column. The header of column 2 is key 2, and row 0 in column 2 is (1<<32)|2.
        const quint64 key = (quint64(quint32(row + 1)) << 32) | quint32(column);
        auto it = m_cells.constFind(key);
        // A cached cell is returned by its id, so repeated requests give the same interface.
        if (it != m_cells.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto* c = new Cell(view(), row, column);
        // QAccessible takes the registered cell; forget later deletes it by id. The cache is
        // mutable because this const lookup fills it.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(c));
        return c;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return cell(row, column); }
    // Selection is whole rows, so 2 selected rows with 4 shown columns give 8 selected cells.
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> out;
        // selectedRows(0) lists only the rows in which every column is selected.
        for (int row : selectedRows()) {
            for (int c = 0; c < columnCount(); ++c)
                out << cell(row, c);
        }
        return out;
    }
    QString columnDescription(int column) const override
    {
        // The description is the header cell's name, which is the model's horizontal header text.
        QAccessibleInterface* header = cell(-1, column);
        return header ? header->text(QAccessible::Name) : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return int(shownColumns().size()); }
    int rowCount() const override { return view()->model()->rowCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> out;
        for (const QModelIndex& i : view()->selectionModel()->selectedRows(0))
            out << i.row();
        return out;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        view()->selectRow(row + 1);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override
    {
        if (!isRowSelected(row))
            return false;
        // Unselecting any selected row clears the whole selection, not only that row.
        view()->selectionModel()->clearSelection();
        return true;
    }
    bool unselectColumn(int) override { return false; }
    // Cells are kept by row and column: rows that come or go make them new.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        // Cells keep a fixed row and column, so any change other than DataChanged drops the cache
        // and later requests build new cells. DataChanged keeps the cells because they read their
        // content live.
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            forget();
    }

private:
    void checksChanged(int first, int last)
    {
        // The check column's position among the shown columns; -1 when it is hidden. Then nothing
        // is sent, and nothing is sent either while no assistive client is active.
        const int column = int(shownColumns().indexOf(view()->listModel()->checkColumn()));
        if (!QAccessible::isActive() || column < 0)
            return;
        QAccessible::State changed;
        changed.checked = true;
        // Rows past the current row count are skipped. Each remaining row gets one event that
        // names checked as the state that changed.
        for (int row = first; row <= last && row < rowCount(); ++row) {
            QAccessibleStateChangeEvent event(cell(row, column), changed);
            QAccessible::updateAccessibility(&event);
        }
    }

    void forget()
    {
        // Deleting through the id removes the registration and deletes the Cell object itself.
        for (QAccessible::Id id : std::as_const(m_cells))
            QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    mutable QHash<quint64, QAccessible::Id> m_cells;
};

QList<QAccessibleInterface*> Cell::columnHeaderCells() const
{
    // The parent is the view's interface; when it is not a Table, the cell has no column position
    // and no header.
    auto* t = dynamic_cast<Table*>(parent());
    const int column = columnIndex();
    if (!t || column < 0 || m_row < 0)
        return {};
    // The header cell of the same shown column, taken from the table's cache.
    return {t->cell(-1, column)};
}

int Cell::columnIndex() const
{
    auto* t = dynamic_cast<Table*>(parent());
    // indexOf gives -1 once the cell's model column is hidden.
    return t ? int(t->shownColumns().indexOf(m_column)) : -1;
}

} // namespace

namespace ListAccessible {
QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Only widgets whose class name is exactly "ListView" get a Table. Returning null lets Qt ask
    // other factories or use its default interface.
    if (className == QLatin1String("ListView") && object && object->isWidgetType())
        return new Table(static_cast<ListView*>(object));
    return nullptr;
}
} // namespace ListAccessible
