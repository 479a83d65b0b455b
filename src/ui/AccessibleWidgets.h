#pragma once

class QString;
class QWidget;

// What screen readers read of the main window's own widgets: the window as a frame
// named by its title, the knobs as dials whose value reads "60 %", the clock faces and
// the display labels as text with the caption the skin prints beside them ("Bitrate:
// 128"), the buffer gauge as a progress bar and the level meter bars as pictures.
// Qt asks the factory installed here whenever it builds an object of the tree.
namespace AccessibleWidgets {

// Registers the interfaces with Qt; once per program, before the first window is shown.
void install();

// The caption a display widget is read with ("Uhrzeit", "Bitrate", "Titel"): the
// widget is read as "caption: text". For labels, clock faces, the gauge and the meter.
void setCaption(QWidget *widget, const QString &caption);
QString caption(const QWidget *widget);

} // namespace AccessibleWidgets
