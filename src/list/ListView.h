#pragma once

// The movie list: a report-style list with column headers and a check box on
// every row, addressed the way the program addresses it (ListItems,
// SubItems, Checked, SelectedItem, ColumnHeaders), 1-based throughout.
//
// Rows are kept compactly (ListRows), so a list of a million movies costs
// about what its text costs.

#include "list/ListRows.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QTreeView>

#include <cstdint>
#include <vector>

class ListView;

class ListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ListModel(QObject* parent = nullptr);
    ~ListModel() override;

    // Storage, 0-based.
    int count() const { return m_rows.count(); }
    int addRow(QByteArrayView text);
    void clearRows();
    QByteArrayView cell(int row, int column) const { return m_rows.cell(row, column); }
    void setCell(int row, int column, QByteArrayView text);
    bool checked(int row) const { return m_checked[size_t(row)] != 0; }
    void setChecked(int row, bool on);
    quint64 generation() const { return m_generation; }

    int headerCount() const { return int(m_headers.size()); }
    void addHeader(const QString& text);
    QString headerText(int column) const { return m_headers[size_t(column)]; }
    // The column that carries the rows' check boxes: the first one shown.
    void setCheckColumn(int column);
    int checkColumn() const { return m_checkColumn; }

    // Announces rows added since the last call to the views.
    void exposeRows();

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<QString> m_headers;
    ListRows m_rows;
    std::vector<uint8_t> m_checked;
    int m_exposed = 0;
    bool m_exposePending = false;
    int m_checkColumn = 0;
    quint64 m_generation = 0;
};

// A handle on one row, as returned by ListItems.Add and ListItems(i). It fails
// with "Index out of bounds" once its row is gone.
class ListItem
{
public:
    ListItem(ListModel* model, int row);
    QString Text() const;
    QByteArrayView textUtf8() const;
    QString SubItems(int index) const;
    QByteArrayView subItemUtf8(int index) const;
    void setSubItem(int index, const QString& text);
    void setSubItem(int index, QByteArrayView utf8);
    bool Checked() const;
    void setChecked(bool on);
    int Index() const { return m_row + 1; }

private:
    int row() const;
    ListModel* m_model;
    int m_row;
    quint64 m_generation;
};

class ListItems
{
public:
    explicit ListItems(ListModel* model) : m_model(model) {}
    int Count() const { return m_model->count(); }
    ListItem Add(const QString& text);
    ListItem Add(QByteArrayView utf8);
    void Clear();
    ListItem operator()(int index) const; // 1-based

private:
    ListModel* m_model;
};

class ColumnHeaders
{
public:
    explicit ColumnHeaders(ListView* view);
    int Count() const;
    void Add(const QString& text);
    QString Text(int index) const; // 1-based
    void setWidth(int index, double twips);
    double Width(int index) const;

private:
    ListView* m_view;
};

class ListView : public QTreeView
{
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);

    ListItems& listItems() { return m_items; }
    ColumnHeaders& columnHeaders() { return m_headers; }
    ListModel* listModel() const { return m_model; }
    // Fails with "Object variable or With block variable not set" when no row
    // is selected.
    ListItem SelectedItem() const;
    void selectRow(int index); // 1-based

signals:
    void mouseMoved();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    friend class ColumnHeaders;
    void fitToScreenAndTheme();
    void paintFrameEnds();
    ListModel* m_model;
    ListItems m_items;
    ColumnHeaders m_headers;
    std::vector<double> m_twips;
};
