/*
 * Keeps the list's text in a ListRows and one tick byte per row, and shows both as a flat table in
 * a QTreeView. Rows added during one turn of the event loop reach views as a single insert, from a
 * queued call. Handles (ListItem) carry a row index and the model's generation, so a handle taken
 * before a clear throws instead of reading another row. ColumnHeaders keeps each width in twips
 * and also sets the pixel width; the check box goes on the first column that is shown. At scales
 * that are not whole numbers the view keeps a spare pixel and redraws its frame's right and bottom
 * lines.
 */
#include "list/ListView.h"
#include "list/ListAccessible.h"
#include "controls/Layout.h"
#include "store/base/RuntimeError.h"
#include "store/base/Utf8.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

using Layout::twipsPerPixel;

constexpr bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Every row shows on one line: each line break of a value (CR LF as one)
// shows as a pilcrow. Only the list's picture changes, never the value.
QString oneLine(QString text)
{
    // A value with no line break is returned as given, with no copy built. "a\r\nb" becomes "a¶b"
    // and "a\n\nb" becomes "a¶¶b".
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return isLineBreak(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i].unicode())) {
            out += text[i];
            continue;
        }
        // Only CR followed by LF is one break, so "\n\r" still shows as two pilcrows.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        out += QChar(0x00B6);
    }
    return out;
}

} // namespace

// ---- ListModel ------------------------------------------------------------

ListModel::ListModel(QObject* parent) : QAbstractTableModel(parent) {}

ListModel::~ListModel() = default;

int ListModel::addRow(QByteArrayView text)
{
    // The tick is pushed first and popped if the append throws, so m_checked always has one entry
    // per stored row.
    m_checked.push_back(0);
    int row;
    try {
        row = m_rows.append(text);
    } catch (...) {
        m_checked.pop_back();
        throw;
    }
    // However many rows are added before the event loop runs, only one exposeRows is queued. Until
    // it runs, rowCount leaves the new rows out.
    if (!m_exposePending) {
        m_exposePending = true;
        QMetaObject::invokeMethod(this, &ListModel::exposeRows, Qt::QueuedConnection);
    }
    return row;
}

void ListModel::exposeRows()
{
    // exposeRows is also called directly (selectRow), so a queued call that comes later finds
    // nothing new and emits nothing.
    m_exposePending = false;
    const int n = count();
    if (n > m_exposed) {
        beginInsertRows(QModelIndex(), m_exposed, n - 1);
        m_exposed = n;
        endInsertRows();
    }
}

void ListModel::clearRows()
{
    // The pending flag is left as it is. A queued exposeRows after this sees count 0 and m_exposed
    // 0, and does nothing.
    beginResetModel();
    m_rows.clear();
    m_checked = {};
    m_exposed = 0;
    // ListItem handles made before this now throw from row(), even if new rows reuse their
    // indices.
    ++m_generation;
    endResetModel();
}

void ListModel::setCell(int row, int column, QByteArrayView text)
{
    m_rows.set(row, column, text);
    // Rows views do not know of yet get no dataChanged; their later insert covers them.
    if (row < m_exposed) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

void ListModel::setChecked(int row, bool on)
{
    // row must be an existing 0-based row; the vector is indexed without a check.
    m_checked[size_t(row)] = on ? 1 : 0;
    if (row < m_exposed) {
        const QModelIndex i = index(row, m_checkColumn);
        emit dataChanged(i, i, {Qt::CheckStateRole});
    }
}

void ListModel::addHeader(const QString& text)
{
    const int column = int(m_headers.size());
    beginInsertColumns(QModelIndex(), column, column);
    m_headers.push_back(text);
    // Rows made before this column get an empty cell for it.
    m_rows.setColumns(headerCount());
    endInsertColumns();
}

void ListModel::setCheckColumn(int column)
{
    if (column == m_checkColumn)
        return;
    m_checkColumn = column;
    // Every exposed cell is reported, since the old and new check columns can be any two columns.
    if (m_exposed > 0)
        emit dataChanged(index(0, 0), index(m_exposed - 1, columnCount() - 1), {Qt::CheckStateRole});
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_exposed;
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    // With no headers there is still one column, matching ListRows, which keeps at least one
    // column.
    return parent.isValid() ? 0 : std::max(1, headerCount());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_exposed || index.column() >= m_rows.columns())
        return {};
    if (role == Qt::DisplayRole) {
        const QByteArrayView c = cell(index.row(), index.column());
        return oneLine(textFromUtf8(c));
    }
    if (role == Qt::CheckStateRole && index.column() == m_checkColumn)
        return checked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Any column of an exposed row sets that row's tick. Only Qt::Checked ticks; PartiallyChecked
    // unticks.
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= m_exposed)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == m_checkColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headerCount())
        return m_headers[size_t(section)];
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- ListItem / ListItems -------------------------------------------------

ListItem::ListItem(ListModel* model, int row) : m_model(model), m_row(row), m_generation(model->generation()) {}

int ListItem::row() const
{
    // Fails when the list has been cleared since the handle was made, or when the row is out of
    // range, with Err::indexOutOfBounds.
    if (m_generation != m_model->generation() || m_row < 0 || m_row >= m_model->count())
        throw Err::indexOutOfBounds();
    return m_row;
}

QString ListItem::Text() const
{
    // Column 0 is the item's own text; sub-items are model columns 1 up to headerCount() - 1.
    const QByteArrayView c = m_model->cell(row(), 0);
    return textFromUtf8(c);
}

QByteArrayView ListItem::textUtf8() const
{
    return m_model->cell(row(), 0);
}

QByteArrayView ListItem::subItemUtf8(int index) const
{
    const int r = row();
    // Index 0 is refused because it is the item's text. With fewer than two headers every index is
    // refused.
    if (index < 1 || index >= m_model->headerCount())
        throw Err::indexOutOfBounds();
    return m_model->cell(r, index);
}

QString ListItem::SubItems(int index) const
{
    const QByteArrayView c = subItemUtf8(index);
    return textFromUtf8(c);
}

void ListItem::setSubItem(int index, QByteArrayView utf8)
{
    const int r = row();
    if (index < 1 || index >= m_model->headerCount())
        throw Err::indexOutOfBounds();
    m_model->setCell(r, index, utf8);
}

void ListItem::setSubItem(int index, const QString& text)
{
    // The temporary UTF-8 array lives to the end of the call, and its bytes are copied into
    // ListRows before the call returns.
    setSubItem(index, QByteArrayView(text.toUtf8()));
}

bool ListItem::Checked() const
{
    return m_model->checked(row());
}

void ListItem::setChecked(bool on)
{
    m_model->setChecked(row(), on);
}

ListItem ListItems::Add(QByteArrayView utf8)
{
    // The handle holds the 0-based row; Items(1) is the first row.
    return ListItem(m_model, m_model->addRow(utf8));
}

ListItem ListItems::Add(const QString& text)
{
    return Add(QByteArrayView(text.toUtf8()));
}

void ListItems::Clear()
{
    m_model->clearRows();
}

ListItem ListItems::operator()(int index) const
{
    // Takes indices from 1 to count(), and hands back the 0-based row index - 1.
    if (index < 1 || index > m_model->count())
        throw Err::indexOutOfBounds();
    return ListItem(m_model, index - 1);
}

// ---- ColumnHeaders --------------------------------------------------------

ColumnHeaders::ColumnHeaders(ListView* view) : m_view(view) {}

int ColumnHeaders::Count() const
{
    return m_view->m_model->headerCount();
}

void ColumnHeaders::Add(const QString& text)
{
    m_view->m_model->addHeader(text);
    // A new column starts at 1440 twips, and that width is stored so Width returns it as set.
    m_view->m_twips.push_back(1440);
    const int column = Count() - 1;
    m_view->setColumnWidth(column, 1440 / twipsPerPixel);
}

QString ColumnHeaders::Text(int index) const
{
    if (index < 1 || index > Count())
        throw Err::indexOutOfBounds();
    return m_view->m_model->headerText(index - 1);
}

void ColumnHeaders::setWidth(int index, double twips)
{
    if (index < 1 || index > Count())
        throw Err::indexOutOfBounds();
    const int column = index - 1;
    m_view->m_twips[size_t(column)] = twips;
    // Rounded to the nearest pixel: a width under half a pixel, or a negative one, gives 0 and
    // hides the column.
    const int pixels = int(twips / twipsPerPixel + 0.5);
    // A column of no width is held but not shown, and cannot be dragged open.
    m_view->setColumnHidden(column, pixels <= 0);
    if (pixels > 0)
        m_view->setColumnWidth(column, pixels);
    // The check box moves to the first shown column. The loop stops at the last column, so if all
    // are hidden the last one gets it.
    int first = 0;
    while (first < Count() - 1 && m_view->isColumnHidden(first))
        ++first;
    m_view->m_model->setCheckColumn(first);
}

double ColumnHeaders::Width(int index) const
{
    if (index < 1 || index > Count())
        throw Err::indexOutOfBounds();
    return m_view->m_twips[size_t(index - 1)];
}

// ---- ListView -------------------------------------------------------------

ListView::ListView(QWidget* parent)
    : QTreeView(parent), m_model(new ListModel(this)), m_items(m_model), m_headers(this)
{
    // The static is initialised only once, so the factory is installed once per process, by the
    // first ListView made.
    [[maybe_unused]] static const bool accessible = [] {
        QAccessible::installFactory(&ListAccessible::factory);
        return true;
    }();
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Uniform heights let the view place rows without measuring each one, which matters for very
    // long lists.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setTabKeyNavigation(false);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    // Without a zero minimum, the header would raise small widths set in twips to the style's
    // minimum.
    header()->setMinimumSectionSize(0);
    // Tracking is on for the view, viewport and header so that moves with no button held also
    // arrive.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    header()->setMouseTracking(true);
    // Moves over the rows and over the header both reach eventFilter, which emits mouseMoved.
    viewport()->installEventFilter(this);
    header()->installEventFilter(this);
    fitToScreenAndTheme();
}

bool ListView::event(QEvent* event)
{
    // The base class paints first, so the frame lines redrawn below lie on top.
    const bool result = QTreeView::event(event);
    if (event->type() == QEvent::Paint)
        paintFrameEnds();
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ScreenChangeInternal:
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        fitToScreenAndTheme();
        break;
    default:
        break;
    }
    return result;
}

void ListView::paintFrameEnds()
{
    // At a scale that is not a whole number the style's right and bottom
    // frame lines fall between the screen's pixels and are lost: they are
    // drawn again on the last pixels, in the colours the style gives them.
    const qreal ratio = devicePixelRatioF();
    if (frameShape() == QFrame::NoFrame || qFuzzyCompare(ratio, qreal(qRound(ratio))))
        return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The frame is drawn into an 8x8 image. Pixel (7,4) is on the middle of its right line and
    // (4,7) on the middle of its bottom line, giving each line's colour.
    option.rect = QRect(0, 0, 8, 8);
    QImage sample(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    sample.fill(Qt::transparent);
    {
        QPainter painter(&sample);
        style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, this);
    }
    // Device pixels: at ratio 1.5 and width 200, right is 299. The painter is scaled by 1/ratio so
    // these coordinates land on device pixels, and a pen of width 0 is one pixel wide.
    const int right = int(width() * ratio) - 1;
    const int bottom = int(height() * ratio) - 1;
    QPainter painter(this);
    painter.scale(1 / ratio, 1 / ratio);
    painter.setPen(QPen(sample.pixelColor(7, 4), 0));
    painter.drawLine(right, 0, right, bottom);
    painter.setPen(QPen(sample.pixelColor(4, 7), 0));
    painter.drawLine(0, bottom, right, bottom);
}

void ListView::fitToScreenAndTheme()
{
    // At a scale that is not a whole number the rows' area, rounded to the
    // screen's pixels, can cover the frame's right and bottom lines: it
    // leaves them a pixel.
    const qreal ratio = devicePixelRatioF();
    const int spare = qFuzzyCompare(ratio, qreal(qRound(ratio))) ? 0 : 1;
    // Set only when it differs, since this runs on every show, screen, palette and style change.
    if (viewportMargins() != QMargins(0, 0, spare, spare))
        setViewportMargins(0, 0, spare, spare);
    // The header's end beyond its last column takes the theme's colour, not
    // the window's own white.
    QPalette p = header()->palette();
    const QColor themed = QGuiApplication::palette().color(QPalette::Button);
    // The header's palette is likewise replaced only when its window colour differs.
    if (p.color(QPalette::Window) != themed) {
        p.setColor(QPalette::Window, themed);
        header()->setPalette(p);
    }
}

ListItem ListView::SelectedItem() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        throw Err::objectNotSet();
    // Rows are selected whole, so any selected cell gives the row. With nothing selected it throws
    // Err::objectNotSet.
    return ListItem(m_model, selected.first().row());
}

void ListView::selectRow(int index)
{
    // Rows added in this turn of the event loop are exposed first; otherwise index() would give an
    // invalid index for them. index is 1-based.
    m_model->exposeRows();
    const QModelIndex i = m_model->index(index - 1, m_model->checkColumn());
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool ListView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only noticed; it still goes on to the base class.
    if (event->type() == QEvent::MouseMove)
        emit mouseMoved();
    return QTreeView::eventFilter(watched, event);
}

void ListView::mouseMoveEvent(QMouseEvent* event)
{
    QTreeView::mouseMoveEvent(event);
    event->accept(); // the list's own; not the window's beneath
}

void ListView::keyPressEvent(QKeyEvent* event)
{
    // Space ticks or unticks the current row, whichever column has the focus.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            // Goes through setChecked so that views get dataChanged for the tick.
            m_model->setChecked(current.row(), !m_model->checked(current.row()));
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}
