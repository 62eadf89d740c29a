#pragma once

// The main window: the movie list and the six command buttons.

#include "editor/Form2.h"

#include <QWidget>

#include <memory>

class ListView;
class PushButton;
class SkinFramework;

class Form1 : public QWidget
{
    Q_OBJECT
public:
    Form1();
    ~Form1() override;

    // The one main window, reached by name from the other modules.
    static Form1* instance();
    // Whether the main window exists, without creating it.
    static bool loaded();
    // Deletes the main window, when there is one.
    static void discard();

    ListView* ListView1;
    PushButton* PushButton1; // Delete Selected Movie
    PushButton* PushButton2; // Copy Movies To Clipboard
    PushButton* PushButton3; // Copy Database To Excel
    PushButton* PushButton4; // Add New Movie
    PushButton* PushButton5; // Edit Selected Movie
    PushButton* PushButton6; // Clear Database
    SkinFramework& SkinFramework1() { return *m_skin; }

    int MousePointer() const;
    void setMousePointer(int value);

    // Start-up and close.
    void Form_Load();
    void Form_QueryUnload();
    void Form_Unload();

    // Commands (Form1Commands.cpp).
    void PushButton1_Click(); // store
    void PushButton2_Click(); // export
    void PushButton3_Click(); // export
    void PushButton4_Click(); // editor
    void PushButton5_Click(); // editor
    void PushButton6_Click(); // store

    // What the editor works on when this window opens it: this window, the
    // connection cnDVD and the list.
    Editing editing();

    // Hover feedback.
    void Form_MouseMove();
    void ListView1_MouseMove();
    void PushButton1_MouseMove();
    void PushButton2_MouseMove();
    void PushButton3_MouseMove();
    void PushButton4_MouseMove();
    void PushButton5_MouseMove();
    void PushButton6_MouseMove();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<SkinFramework> m_skin;
};
