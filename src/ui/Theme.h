#pragma once

class QApplication;

// The program's look: dark grey panels, light grey text, green for what is active.
void applyTheme(QApplication &app);
