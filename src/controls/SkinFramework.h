#pragma once

#include <QString>

class QWidget;

// The skin component: loads a skin file (a Qt style sheet) and applies it to
// a window.
class SkinFramework
{
public:
    // Reads the skin; fails when the file cannot be read or is not text.
    void LoadSkin(const QString& path, const QString& iniFileName);
    int ApplyOptions() const { return m_applyOptions; }
    void setApplyOptions(int options) { m_applyOptions = options; }
    void setAutoApplyNewWindows(bool on) { m_autoNewWindows = on; }
    void setAutoApplyNewThreads(bool on) { m_autoNewThreads = on; }
    // Applies the loaded skin to the window and everything on it.
    void ApplyWindow(QWidget* window);

    const QString& styleSheet() const { return m_styleSheet; }

private:
    QString m_styleSheet;
    bool m_loaded = false;
    int m_applyOptions = 0;
    bool m_autoNewWindows = false;
    bool m_autoNewThreads = false;
};
