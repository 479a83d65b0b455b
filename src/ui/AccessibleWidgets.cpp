/*
 * Supplies screen readers with names, values and roles for the main window's own widgets through a
 * single factory that Qt consults for accessible interfaces. The factory picks an interface by the
 * class name Qt passes; knobs and the buffer gauge also expose a value interface, and display
 * texts are read together with a caption. setCaption stores a caption as a dynamic property and
 * caption reads it back, and most interfaces read it at each query, so a caption set after the
 * interface was made still reaches the reader. install registers the factory.
 */
#include "AccessibleWidgets.h"

#include "BufferGauge.h"
#include "ClockFace.h"
#include "Knob.h"
#include "LevelMeter.h"
#include "frmStatus.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Name of the dynamic property that holds a widget's caption; setCaption writes it and caption
// reads it.
const char kCaptionProperty[] = "kestruneCaption";

// "60 %" for the knobs, as their readouts show it.
class KnobAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Role Dial; the value interface below lets assistive tools read and set the knob within its
    // own minimum, maximum and step.
    explicit KnobAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Dial)
    {
    }
    Knob *knob() const { return static_cast<Knob *>(widget()); }

    // Answers a value-interface query with this object, since the base class does not provide one;
    // every other interface type goes to the base.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        // The value is read the way the readout shows it, e.g. 60 gives "60 %".
        if (t == QAccessible::Value)
            return QString::number(knob()->value()) + u" %"_s;
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return knob()->value(); }
    // Writes go through setValue, so the knob applies its own handling of the new value.
    void setCurrentValue(const QVariant &value) override { knob()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return knob()->maximum(); }
    QVariant minimumValue() const override { return knob()->minimum(); }
    QVariant minimumStepSize() const override { return knob()->singleStep(); }
};

// A piece of display text read with its caption; the text itself is the value.
class CaptionedTextAccessible : public QAccessibleWidget {
public:
    // The text comes from a function called at each query, so the reader always gets what the
    // widget shows at that moment.
    CaptionedTextAccessible(QWidget *w, std::function<QString()> text,
            QAccessible::Role role = QAccessible::StaticText)
        : QAccessibleWidget(w, role)
        , m_text(std::move(text))
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // An explicit accessible name wins; otherwise caption and shown text are joined, e.g.
            // caption "Ort" and text "Berlin" give "Ort: Berlin", and with no text only the
            // caption remains.
            if (!widget()->accessibleName().isEmpty())
                return widget()->accessibleName();
            // simplified folds line breaks and runs of spaces into single spaces for the name; the
            // Value text stays unchanged.
            const QString shown = m_text().simplified();
            const QString cap = AccessibleWidgets::caption(widget());
            return shown.isEmpty() ? cap : cap + u": "_s + shown;
        }
        if (t == QAccessible::Value)
            return m_text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Marked read-only so the reader does not offer to edit the display text.
        s.readOnly = true;
        return s;
    }

private:
    std::function<QString()> m_text;
};

class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit GaugeAccessible(BufferGauge *w)
        : QAccessibleWidget(w, QAccessible::ProgressBar)
    {
    }
    BufferGauge *gauge() const { return static_cast<BufferGauge *>(widget()); }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return AccessibleWidgets::caption(widget());
        if (t == QAccessible::Value)
            return QString::number(gauge()->value()) + u" %"_s;
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return gauge()->value(); }
    // Writes from assistive tools change nothing; the range 0..100 below matches the " %" value
    // text.
    void setCurrentValue(const QVariant &) override { }
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // Objects that are not widgets get no interface from this factory.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *w = static_cast<QWidget *>(object);
    // Qt calls the factory with the object's class name and then with its base classes' names, so
    // a subclass of a listed class matches too.
    if (className == u"frmZarAridu")
        return new QAccessibleWidget(w, QAccessible::Window); // a frame, not a filler
    if (className == u"frmStatus") {
        // The short status messages are notifications: a screen reader says them when
        // they appear, although they never take the focus.
        auto *status = static_cast<frmStatus *>(w);
        return new CaptionedTextAccessible(
                w, [status] { return status->text(); }, QAccessible::Notification);
    }
    if (className == u"Knob")
        return new KnobAccessible(w);
    if (className == u"BufferGauge")
        return new GaugeAccessible(static_cast<BufferGauge *>(w));
    // Unlike the other interfaces, the name here is fixed when the interface is made, so a caption
    // set later does not reach it.
    if (className == u"LevelMeter")
        return new QAccessibleWidget(w, QAccessible::Graphic, AccessibleWidgets::caption(w));
    if (className == u"ClockFace") {
        auto *face = static_cast<ClockFace *>(w);
        return new CaptionedTextAccessible(w, [face] { return face->text(); });
    }
    // The main window's labels, read with the caption the skin prints beside them.
    // Decided by the parent, which is known from the label's first event on, and not by
    // the caption, which is set only after Qt may have asked for the label already.
    if (auto *label = qobject_cast<QLabel *>(w);
            label && label->parentWidget() && label->parentWidget()->inherits("frmZarAridu"))
        return new CaptionedTextAccessible(w, [label] { return label->text(); });
    // Returning null lets Qt try the next base class name and then its own interfaces.
    return nullptr;
}

} // namespace

namespace AccessibleWidgets {

void install()
{
    // The flag makes repeated install calls register the factory only once.
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(factory);
    installed = true;
}

void setCaption(QWidget *widget, const QString &caption)
{
    widget->setProperty(kCaptionProperty, caption);
}

QString caption(const QWidget *widget)
{
    // A widget without the property gives an empty caption.
    return widget->property(kCaptionProperty).toString();
}

} // namespace AccessibleWidgets
