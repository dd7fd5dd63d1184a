/*
 * Makes painted labels and pictures readable and pressable for assistive technology through Qt's
 * accessibility layer. Each such control carries a ControlAccess record, filled in by
 * DescribeControls, and ControlFactory wraps the control in a ControlInterface that reads the
 * record again on each query. The answers are therefore pulled live from captions, tick pictures
 * and the updater. The Announce functions work the other way and push an event when something
 * changed, so they belong after the change, since a listener may read the new value back at once.
 */
#include "ui/access.h"

#include "ui/tfrmmain.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

// "&Start" -> "Start", "&&" -> "&"; "(test)" -> "test".
QString SpokenCaption(const QString& caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Skipping the "&" copies the next character whatever it is, so "A&&B" gives "A&B". A "&"
        // at the very end has nothing to mark and is kept.
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption.at(i);
    }
    // Runs after the markers are gone, so "(&Test)" becomes "(Test)" and then "Test". A bare "()"
    // has size 2 and stays as it is.
    if (out.size() > 2 && out.front() == QLatin1Char('(') && out.back() == QLatin1Char(')'))
        out = out.mid(1, out.size() - 2);
    return out;
}

// Gives the control's own record, not a copy, or null for a null widget or one that is neither a
// label nor a picture.
const ControlAccess* AccessOf(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const TLabel*>(widget))
        return &label->access();
    if (const auto* image = qobject_cast<const TImage*>(widget))
        return &image->access();
    return nullptr;
}

// The interface of a label or a picture; its role follows what the window
// made of the control, read each time it is asked.
class ControlInterface : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ControlInterface(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        switch (Access().role) {
        case ControlAccess::Role::Button:
            return QAccessible::Button;
        case ControlAccess::Role::Link:
            return QAccessible::Link;
        case ControlAccess::Role::CheckBox:
            return QAccessible::CheckBox;
        case ControlAccess::Role::Text:
            return QAccessible::EditableText;
        case ControlAccess::Role::Default:
            break;
        }
        // ControlFactory admits only labels and pictures, so what is not a label here is a
        // picture.
        return qobject_cast<const TLabel*>(widget()) ? QAccessible::StaticText : QAccessible::Graphic;
    }

    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget itself wins, by falling through to the base class. Otherwise
        // the record's name function comes first, then the label's caption without its markers. A
        // picture with neither has an empty name.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (Access().name)
                return Access().name();
            if (const auto* label = qobject_cast<const TLabel*>(widget()))
                return SpokenCaption(label->caption());
            return {};
        }
        if (t == QAccessible::Description && !Access().description.isEmpty())
            return Access().description;
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (Access().role == ControlAccess::Role::CheckBox) {
            s.checkable = true;
            // The function is tested before the call because calling an empty std::function
            // throws.
            s.checked = Access().checked && Access().checked();
        }
        // The role reported for this control is EditableText, so the state has to say that it can
        // only be read.
        if (Access().role == ControlAccess::Role::Text) {
            s.readOnly = true;
            s.multiLine = true;
            s.editable = false;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (Access().role == ControlAccess::Role::CheckBox)
            names << toggleAction();
        else if (Access().acts())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    // As a click does, and like a click only on a control that shows.
    void doAction(const QString& action) override
    {
        // Either action name works whatever the role. Other names, and controls that do not act,
        // go on to the base class.
        if ((action == pressAction() || action == toggleAction()) && Access().acts()) {
            if (!widget()->isVisible())
                return;
            // Emitting the control's own signal runs the same handlers as a mouse click.
            if (auto* label = qobject_cast<TLabel*>(widget()))
                Q_EMIT label->clicked();
            else if (auto* image = qobject_cast<TImage*>(widget()))
                Q_EMIT image->clicked();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast matters: the text interface is the second base and lies at another address than
        // the object's start, and the caller turns the bare pointer straight back into a
        // QAccessibleTextInterface.
        if (t == QAccessible::TextInterface && Access().role == ControlAccess::Role::Text)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The read-only text: nothing to select, no caret.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    // The end offset is exclusive: for "one\ntwo", start 4 and end 7 give mid(4, 3), which is
    // "two".
    QString text(int start, int end) const override { return Text().mid(start, end - start); }
    // Counted in UTF-16 units, the same units as the offsets AnnounceText sends.
    int characterCount() const override { return static_cast<int>(Text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    // Dereferenced without a check, which relies on ControlFactory building this class only where
    // AccessOf finds a record.
    const ControlAccess& Access() const { return *AccessOf(widget()); }
    QString Text() const { return Access().text ? Access().text() : QString(); }
};

// Qt calls this with a class name and, on null, goes on to other factories and then to the parent
// class. It takes ownership of the interface returned.
QAccessibleInterface* ControlFactory(const QString& className, QObject* object)
{
    // A borderless top-level widget would read as a mere filler.
    if (className == QLatin1String("TfrmMain"))
        return new QAccessibleWidget(qobject_cast<QWidget*>(object), QAccessible::Window);
    if (className != QLatin1String("TLabel") && className != QLatin1String("TImage"))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && AccessOf(widget) ? new ControlInterface(widget) : nullptr;
}

}   // namespace

void InstallAccessibility()
{
    // The static's initialiser runs on the first call only, so later calls install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(ControlFactory);
        return true;
    }();
    (void)installed;
}

void AnnounceText(QWidget* control, bool lineAdded)
{
    if (!QAccessible::isActive())
        return;
    const ControlAccess* access = AccessOf(control);
    const QString text = access && access->text ? access->text() : QString();
    // The last line only, without the line break before it. For "a\nbcd" this is "bcd", inserted
    // at 5 - 3 = 2. If the last line is empty, the whole text is sent as an update instead.
    const QString added = text.section(QLatin1Char('\n'), -1);
    const qsizetype at = lineAdded && !added.isEmpty() ? text.size() - added.size() : -1;
    if (at >= 0) {
        QAccessibleTextInsertEvent event(control, static_cast<int>(at), added);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextUpdateEvent event(control, 0, QString(), text);
        QAccessible::updateAccessibility(&event);
    }
}

void AnnounceName(QWidget* control)
{
    if (!QAccessible::isActive())
        return;
    // The event carries no name; a listener fetches it through ControlInterface::text.
    QAccessibleEvent event(control, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void AnnounceChecked(QWidget* control)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    // This marks which state bit changed, not its new value, so it is true for a cleared box as
    // well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

void TfrmMain::DescribeControls()
{
    using Role = ControlAccess::Role;
    const auto button = [](TLabel* label, const char* name = nullptr) {
        ControlAccess access{Role::Button, {}, {}, {}, {}};
        if (name)
            access.name = [spoken = QString::fromLatin1(name)] { return spoken; };
        label->setAccess(std::move(access));
    };
    // Without a fixed name these are read by their current caption, so lblStatus turns from
    // "Start" to "Stop" along with it.
    for (TLabel* label : {lblStatus, lblUp, lblDown, lblTest, lblAdd, lblRemove, lblOK, lblCancel})
        button(label);
    button(lblOptions, "Options");
    button(lblAbout, "About");
    button(lblMinimize, "Minimise to tray");
    button(lblQuit, "Exit");
    button(lblFull, "Leave the full picture");
    button(lblPrev, "Previous name");
    button(lblNext, "Next name");
    for (TLabel* link : {lblAbout3, lblAbout4})
        link->setAccess({Role::Link, {}, {}, {}, {}});

    // Both pictures of a tick box are the one check box, named by its caption.
    struct Tick {
        TImage *box, *tick;
        TLabel* caption;
    };
    for (const Tick& t : {Tick{imgLogBox, imgLogTick, lblUseLog}, Tick{imgAutoBox, imgAutoTick, lblAutoStart},
                          Tick{imgPictBox, imgPictTick, lblPict}}) {
        // The lambdas copy the pointers out of the loop's temporary, which is gone when they run.
        // isHidden looks at the tick's own flag; isVisible would also be false under a hidden
        // parent, and a ticked box would then read as unchecked.
        const ControlAccess access{Role::CheckBox,
                                   [caption = t.caption] { return caption->caption(); },
                                   [tick = t.tick] { return !tick->isHidden(); },
                                   {},
                                   {}};
        t.box->setAccess(access);
        t.tick->setAccess(access);
    }

    // The name is the address the updater holds at the moment of asking.
    imgIP->setAccess({Role::Button,
                      [this] {
                          const std::string& ip = FUpdater->SharedIP();
                          return ip.empty() ? QStringLiteral("no address") : ToQ(ip);
                      },
                      {},
                      {},
                      {}});
    // The Text role is what makes interface_cast offer the text functions, which call ShownLines
    // anew for each query.
    imgList->setAccess(
        {Role::Text, [] { return QStringLiteral("Messages"); }, {}, [this] { return ShownLines(); }, {}});

    lblAddr->setBuddy(txtAddr);
    lblUser->setBuddy(txtUser);
    lblPass->setBuddy(txtPass);
    lblWebIP->setBuddy(txtWebIP);
}
