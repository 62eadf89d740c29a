#pragma once

// The record editor: the eight fields of one movie, "Save" and "Cancel".
//
// There is one editor at a time. It is created and loaded on first use (the
// first write by loadDVD, or the showing) and discarded when it unloads, so
// every opening starts with empty boxes. mDVDID is the id of the row being
// edited; empty means a new movie.

#include "controls/TextBox.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

class QLabel;
class ListView;
class PushButton;
namespace Adodb {
class Connection;
}

// What the editor works on, handed by the window that opens it: the window
// it belongs to (every desktop keeps it in front of that window), the
// connection variable Save writes through, and the list Save refills.
struct Editing
{
    QWidget* owner = nullptr;
    const std::unique_ptr<Adodb::Connection>* connection = nullptr;
    ListView* list = nullptr;
};

class Form2 : public QDialog
{
    Q_OBJECT
public:
    // The loaded editor, created and loaded now over `editing` when there is
    // none.
    static Form2* instance(const Editing& editing);
    // The loaded editor, or none; never creates one.
    static Form2* loaded();

    ~Form2() override;

    // Shows the editor modally over the main window, and returns once it has
    // been unloaded.
    void showModal();
    // Unloads the editor: runs Form_QueryUnload, closes it and discards it.
    // The object itself goes once control is back in the event loop.
    void Unload();

    QString mDVDID;

    std::array<QLabel*, 8> Label1{};
    TextBox* Text1;
    TextBox* Text2;
    TextBox* Text3;
    TextBox* Text4;
    TextBox* Text5;
    TextBox* Text6;
    TextBox* Text7;
    TextBox* Text8;
    PushButton* PushButton1; // Save
    PushButton* PushButton2; // Cancel

    int MousePointer() const;
    void setMousePointer(int value);

    // Handlers.
    void Form_Load();
    void PushButton1_Click(); // Save
    void PushButton2_Click(); // Cancel
    void Text2_LostFocus();
    void Form_QueryUnload();

    // Hover feedback.
    void Form_MouseMove();
    void Label1_MouseMove(int index);
    void Text7_MouseMove();
    void Text8_MouseMove();
    void PushButton1_MouseMove();
    void PushButton2_MouseMove();

    // The year check's idea of a number: optional blanks around an optional
    // sign, digits with an optional decimal point, an optional exponent.
    static bool isNumeric(const QString& text);
    // A value as it stands in a statement's text literal: every apostrophe
    // doubled, nothing else changed.
    static QString quoted(const QString& value);
    // The statements Save executes.
    QString insertStatement() const;
    QString updateStatement() const;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    explicit Form2(const Editing& editing);

    const std::unique_ptr<Adodb::Connection>& connection() const;

    const std::unique_ptr<Adodb::Connection>* m_connection;
    QPointer<ListView> m_list;
    bool m_unloading = false;
};
